#pragma once

#include "AppUI/Notebook/MarkdownLayoutCache.h"
#include "NotebookKit/Cell.h"
#include "NotebookKit/Notebook.h"
#include "AppUI/Transcript/SubagentsCardView.h"
#include "ToolKit/LineDiff.h"

#include <QHash>
#include <QTextLayout>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QUuid>

#include <functional>
#include <optional>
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
        // Below markdown too long to lay out whole: the link that opens it whole.
        QRect showAll;
        // The source's own width: its lines never wrap, they scroll sideways in `source`.
        int sourceWidth = 0;
    };

    // The texts of a card the user can select and copy.
    enum class TextRegion { source, stream, markdown };
    struct SelectableText {
        TextRegion region = TextRegion::source;
        QRect rect; // in card coordinates
        QString text;
        bool isMarkdown = false;
        QFont font;
        QColor color;
        QList<QTextLayout::FormatRange> formats;
        // What was written, when `text` is only the start of it that the card shows.
        QString whole{};
    };
    // The text of `region`, if the card shows one there.
    std::optional<SelectableText> selectableText(const Cell &cell, int width, TextRegion region,
                                                 const QWidget *widget) const;
    // The text under `at` (card coordinates), if any.
    std::optional<SelectableText> selectableTextAt(const Cell &cell, int width, const QPoint &at,
                                                   const QWidget *widget) const;
    // The region whose text a lent view shows now: its painted text is left out.
    void setLentText(const QUuid &cell, std::optional<TextRegion> region);
    // Whether a live diff view lies over a cell's diff: then the card leaves its box to it.
    void setHasLiveDiff(std::function<bool(const QUuid &cell)> hasLiveDiff) { m_hasLiveDiff = std::move(hasLiveDiff); }

    // How far a code card's source is scrolled sideways, and the farthest it goes.
    int codeOffset(const QUuid &cell) const { return m_codeOffsets.value(cell); }
    int maxCodeOffset(const Cell &cell, int width) const;
    // Scrolls the source sideways to `offset`, kept within its range; whether it moved.
    bool setCodeOffset(const Cell &cell, int width, int offset);

    NotebookCellView(NotebookCellsModel &cells, InputsOf inputs, OnControl onControl, QObject *parent = nullptr);

    // A diff card's box, the diff view lent over it scrolling inside.
    static constexpr int diffMaxHeight = 320;
    ~NotebookCellView() override;

    Geometry geometry(const Cell &cell, int width) const;
    // A cell that did not decode: its header, and the reason in `rawText`.
    static Geometry geometry(const UnreadableCell &cell, int width);
    // The card's rectangle within a row's rectangle (the stack's margins and width cap).
    static QRect cardRect(const QRect &row);
    // Room above and below each card: half the 12 points between cards.
    static constexpr int stackMarginV = 6;
    // Room at the top and the bottom of the stack.
    static constexpr int stackPadding = 16;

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
    // A cell that did not decode, in the look of the other unreadable rows: a
    // red dot, its name, "⚠︎ Can't be read" in red, and the reason.
    static void paintUnreadable(QPainter *painter, const QRect &card, const UnreadableCell &cell, ColorScheme scheme);
    bool lent(const Cell &cell, TextRegion region) const;
    const LineDiff::CachedDiff *diffFor(const Cell &cell) const;

public:
    // The lanes a sub-agents card has expanded.
    QSet<QString> expandedLanes(const QUuid &cell) const { return m_expandedLanes.value(cell); }
    // The clock of the lanes cards' motion; a card is known by its cell's id (as text).
    SubagentsCardView::Motion &laneMotion() const { return m_motion; }

private:

    NotebookCellsModel &m_cells;
    InputsOf m_inputs;
    OnControl m_onControl;
    // Conversation cells' markdown: the rows on screen keep their layouts.
    mutable MarkdownLayoutCache m_markdown{48, true};
    mutable QHash<QUuid, int> m_rowHeights;
    mutable bool m_measuredHidden = false;
    mutable QHash<QUuid, std::shared_ptr<const LineDiff::CachedDiff>> m_diffs;
    mutable QSet<QUuid> m_diffsAsked;
    // The lanes each sub-agents card has expanded; kept here, never stored.
    QHash<QUuid, QSet<QString>> m_expandedLanes;
    // The lanes cards' spinners, detail lines and trace lists; a card is
    // measured on it too, so that an opening trace list takes its room as it
    // fades in, and a closing one gives it back as it fades out.
    mutable SubagentsCardView::Motion m_motion;
    QHash<QUuid, int> m_codeOffsets;
    QUuid m_lentCell;
    std::function<bool(const QUuid &)> m_hasLiveDiff;
    std::optional<TextRegion> m_lentRegion;
};

} // namespace pellox
