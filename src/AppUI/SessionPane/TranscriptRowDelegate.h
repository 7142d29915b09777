#pragma once

#include "AppModel/SessionPane/TranscriptRows.h"

#include <QHash>
#include <QSet>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QUuid>
#include <memory>

class QPainter;

namespace pellox {

class AgentViewModel;
class MarkdownLayout;

// The session pane's `row(_:)`: paints every transcript item by its kind
// (message card, system line, output and diff frames, statistics cards)
// straight into the list's rows; no row owns a widget. Heights are kept per
// item and width, so a row is measured again only when it changed.
class TranscriptRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TranscriptRowDelegate(AgentViewModel &model, QObject *parent = nullptr);
    ~TranscriptRowDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Clicks on the usage card's links and on a running sub-agent lane.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // The statistics cards' help texts.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The badge of a role style, `size` points square, at `topLeft`.
    static void paintBadge(QPainter &painter, const QPointF &topLeft, const SessionPane::RoleStyle &style, double size,
                           const QWidget *widget);
    // `argRow`: one argument as key and value, or key over a code block, in
    // `width`; returns the height used (nothing drawn without a painter).
    static int argRow(QPainter *painter, const QPoint &topLeft, int width, const SessionPane::ArgRow &row,
                      const QWidget *widget);
    // `codeBlock`: a capped monospaced block, wrapped at `width`; returns its height.
    static int codeBlock(QPainter *painter, const QPoint &topLeft, int width, const QString &text,
                         const std::optional<QColor> &tint, const QWidget *widget);

    // Rows between rows and at the sides of the list.
    static constexpr int rowSpacing = 8;
    static constexpr int sideMargin = 16;

private:
    struct Measured {
        int width = 0;
        size_t key = 0;
        int height = 0;
    };
    // Draws (with a painter) or measures (without) one item in `rect`'s width.
    int draw(QPainter *painter, const QRect &rect, const TranscriptItem &item, const QWidget *widget) const;
    // A run of two or more meta items.
    size_t cardKey(const TranscriptItem &item) const;
    int metaCard(QPainter *painter, const QRect &rect, const QList<const TranscriptItem *> &items,
                 const QWidget *widget) const;
    int messageCard(QPainter *painter, const QRect &rect, const TranscriptItem &item, const QWidget *widget) const;
    int systemRow(QPainter *painter, const QRect &rect, const TranscriptItem &item, bool collapsed,
                  const QWidget *widget) const;
    int frame(QPainter *painter, const QRect &rect, int height, const QString &name, const QWidget *widget) const;
    int diffView(QPainter *painter, const QRect &rect, const TranscriptItem &item, const QWidget *widget) const;
    MarkdownLayout &markdown(const TranscriptItem &item, int width, const QWidget *widget) const;

    QPointer<AgentViewModel> m_model;
    mutable QHash<QUuid, Measured> m_heights;
    mutable QHash<QUuid, std::shared_ptr<MarkdownLayout>> m_markdown;
    // The expanded lanes of each sub-agents card.
    QHash<QUuid, QSet<QString>> m_expandedLanes;
};

} // namespace pellox
