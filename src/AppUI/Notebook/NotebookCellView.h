#pragma once

#include "AppUI/Notebook/MarkdownLayoutCache.h"
#include "NotebookKit/Cell.h"
#include "ToolKit/LineDiff.h"

#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QUuid>

#include <functional>
#include <memory>
#include <utility>

namespace pellox {

class MarkdownLayout;
class NotebookCellsModel;

// One notebook cell drawn as a rounded card: a header (toggle with the cell's
// look, run and expand buttons) and, unless collapsed, the body for its kind
// (highlighted source with its outputs, markdown, a diff, the sub-agent
// lanes, or outputs alone). A painting delegate: cards hold no widget; the
// rich outputs region is left free for the web view the notebook view lends
// while the card is on screen. Clicks go to the callbacks.
class NotebookCellView : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The inputs of a card besides its cell, filled by the notebook view.
    struct Inputs {
        bool collapsed = false;
        bool hasExpand = false;
        bool hasRun = false;
        bool running = false;
        bool errored = false;
        bool hasRunAbove = false;
    };
    using InputsOf = std::function<Inputs(const Cell &)>;

    enum class Control { toggle, run, expand, runAbove };
    using OnControl = std::function<void(const Cell &, Control)>;

    // Where things lie in a card `width` wide, its top left at 0,0.
    struct Geometry {
        int height = 0;
        QRect header, toggle, run, expand;
        QRect source, web, stream, markdown, diff, lanes, rawText, cta, ctaButton;
    };

    NotebookCellView(NotebookCellsModel &cells, InputsOf inputs, OnControl onControl, QObject *parent = nullptr);
    ~NotebookCellView() override;

    Geometry geometry(const Cell &cell, int width) const;
    // The card's rectangle within a row's rectangle (the stack's margins and width cap).
    static QRect cardRect(const QRect &row);

    // Whether rows were measured while the list was hidden (with their last
    // heights, laying nothing out) since the last call: the list lays out
    // again when it shows.
    bool takeMeasuredHidden() const { return std::exchange(m_measuredHidden, false); }
    // The markdown layouts kept for painting.
    const MarkdownLayoutCache &markdownLayouts() const { return m_markdown; }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

Q_SIGNALS:
    // A diff finished computing: the row needs measuring again.
    void rowChanged(const QUuid &cell);

private:
    const LineDiff::CachedDiff *diffFor(const Cell &cell) const;

    NotebookCellsModel &m_cells;
    InputsOf m_inputs;
    OnControl m_onControl;
    // Conversation cells' markdown: the rows on screen keep their layouts.
    mutable MarkdownLayoutCache m_markdown{48, true};
    mutable QHash<QUuid, int> m_rowHeights;
    mutable bool m_measuredHidden = false;
    mutable QHash<QUuid, std::shared_ptr<const LineDiff::CachedDiff>> m_diffs;
    mutable QSet<QUuid> m_diffsAsked;
};

} // namespace pellox
