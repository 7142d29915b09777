#pragma once

#include "AppModel/SessionPane/TranscriptRows.h"
#include "AppUI/Notebook/MarkdownLayoutCache.h"
#include "AppUI/Transcript/SubagentsCardView.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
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
    // A click on a folding header (a collapsed system line, a setup card) unfolds or folds it;
    // clicks on the usage card's links and on a sub-agent lane.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // A control painted into a row that the keyboard reaches: a folding
    // header, a card's link, a running sub-agent lane. `key` names it within
    // its row; `rect` is where it lies in the view.
    struct RowControl {
        QString key;
        QRect rect;
    };
    // The row's controls in reading order, for the row at `option.rect`.
    QList<RowControl> controls(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // Acts on the control `key` of that row as a click on it does; whether it was one.
    bool activate(const QString &key, const QStyleOptionViewItem &option, const QModelIndex &index);
    // Whether the row or card identified by `id` is unfolded; kept here, never stored.
    bool isExpanded(const QUuid &id) const;
    // The clock of the sub-agents cards' motion; a card is known by its item's id (as text).
    SubagentsCardView::Motion &cardMotion() const { return m_motion; }

    // The text of a row that the user can select and copy: where it lies
    // (for a row at `rowRect`), what it says and how it is drawn.
    struct SelectableText {
        QRect rect;
        QString text;
        bool isMarkdown = false;
        QFont font;
        QColor color;
        // What was written, when `text` is only the start of it that the row shows.
        QString whole{};
        // The item whose text it is (a setup card's line belongs to one of its items).
        QUuid item{};
    };
    std::optional<SelectableText> selectableText(const QRect &rowRect, const TranscriptItem &item,
                                                 const QWidget *widget) const;
    // Every text of the row at `index` (at `rowRect`) that the user can
    // select: a setup card's unfolded lines each have one.
    QList<SelectableText> selectableTexts(const QRect &rowRect, const QModelIndex &index, const QWidget *widget) const;
    // The row whose text a lent text view shows now: its painted text is left
    // out so that only the view's shows.
    void setLentText(const QUuid &id) { m_lentText = id; }
    QUuid lentText() const { return m_lentText; }

    // A reply too long to lay out whole shows its start and, below it, a link
    // that opens the whole text in a window of its own: where the link lies
    // in a row at `rowRect`, when the row has one.
    std::optional<QRect> showAllLink(const QRect &rowRect, const TranscriptItem &item, const QWidget *widget) const;
    // What a plain message card (a question, a note) shows of its text: as
    // much as a reply's row lays out.
    static QString shownBody(const QString &body);

    // Where a user row at `rowRect` draws its attachments' tiles, in their
    // order; a paste's tile opens the whole text that was pasted.
    QList<QRect> attachmentTiles(const QRect &rowRect, const TranscriptItem &item, const QWidget *widget) const;
    // Whether an image attachment's thumbnail has been decoded for the tiles.
    bool hasDecodedThumbnail(const QUuid &attachmentID) const;

    // `MetaCard`: a run of `meta` items as one setup card, its summary on one
    // folded line or one line per item; returns the height (nothing drawn
    // without a painter). Called for each group of two or more `meta` items;
    // the group is identified by its first item, whose id keeps `expanded`.
    // `open` is how far the lines have come in while the card unfolds or
    // folds (0 folded, 1 open); without, the card stands as `expanded` has it.
    static int metaCard(QPainter *painter, const QRect &rect, const QList<const TranscriptItem *> &items,
                        bool expanded, const QWidget *widget, std::optional<qreal> open = std::nullopt,
                        const QUuid &lentBody = {});
    // The key of a setup card's unfolding on the cards' clock (`cardMotion`).
    static QString metaCardMotionKey(const QUuid &id) { return id.toString() + QStringLiteral("/setup"); }
    // Where an unfolded setup card at `rect` draws each item's body.
    static QList<SelectableText> metaCardBodies(const QRect &rect, const QList<const TranscriptItem *> &items,
                                                const QWidget *widget);
    static int metaCardHeader();
    // The group of `index` while the list shows one row per item: none for
    // anything but a run of two or more `meta` items; the run's items at its
    // first row; an empty list at its later rows, which take no room.
    static std::optional<QList<const TranscriptItem *>> metaGroup(const QModelIndex &index);
    // `expandedSystemRow` and `CollapsedSystemRow`: a plain system line, and
    // a folding one whose header shows the body on one line.
    static int expandedSystemRow(QPainter *painter, const QRect &rect, const TranscriptItem &item,
                                 const SessionPane::RoleStyle &style, const QWidget *widget, bool paintBody = true);
    // Where the body of an expanded system line at `rect` lies.
    static QRect expandedSystemRowBody(const QRect &rect, const TranscriptItem &item, const SessionPane::RoleStyle &style,
                                       const QWidget *widget);
    static int collapsedSystemRow(QPainter *painter, const QRect &rect, const TranscriptItem &item,
                                  const SessionPane::RoleStyle &style, bool expanded, const QWidget *widget,
                                  bool paintBody = true);
    // Where an unfolded collapsible line at `rect` draws its whole body.
    static QRect collapsedSystemRowBody(const QRect &rect, const TranscriptItem &item,
                                        const SessionPane::RoleStyle &style);
    static int collapsedSystemRowHeader(const SessionPane::RoleStyle &style);
    // The statistics cards' help texts.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The badge of a role style, `size` points square, at `topLeft`.
    static void paintBadge(QPainter &painter, const QPointF &topLeft, const SessionPane::RoleStyle &style, double size,
                           const QWidget *widget);
    // `argRow`: one argument as key and value, or key over a code block, in
    // `width`; returns the height used (nothing drawn without a painter).
    // `valueText`, when given, gets where the value's text lies and how it is
    // drawn; without `paintValue` all but that text is drawn (a text view
    // lent over it shows it).
    static int argRow(QPainter *painter, const QPoint &topLeft, int width, const SessionPane::ArgRow &row,
                      const QWidget *widget, SelectableText *valueText = nullptr, bool paintValue = true);
    // `codeBlock`: a capped monospaced block, wrapped at `width`; returns its
    // height. `shownText` and `paintText` as `argRow`'s.
    static int codeBlock(QPainter *painter, const QPoint &topLeft, int width, const QString &text,
                         const std::optional<QColor> &tint, const QWidget *widget, SelectableText *shownText = nullptr,
                         bool paintText = true);
    // The replies' laid-out markdown kept for painting.
    const MarkdownLayoutCache &markdownLayouts() const { return m_markdown; }

    // Room between rows and at the sides of the list; a row keeps half the
    // room between rows above it (rounded down) and the rest below it.
    static constexpr int rowSpacing = 13;
    static constexpr int sideMargin = 14;
    static constexpr int rowTop = rowSpacing / 2;
    static constexpr int rowBottom = rowSpacing - rowTop;
    // Room at the top and the bottom of the list, beyond a row's own.
    static constexpr int stackPadding = 14;
    // Where a row at `rowRect` draws its item.
    static QRect contentRect(const QRect &rowRect)
    {
        return rowRect.adjusted(sideMargin, rowTop, -sideMargin, -rowBottom);
    }

private:
    struct Measured {
        int width = 0;
        size_t key = 0;
        int height = 0;
    };
    // Draws (with a painter) or measures (without) one item in `rect`'s width.
    int draw(QPainter *painter, const QRect &rect, const TranscriptItem &item, const QWidget *widget) const;
    // What the statistics and sub-agents cards' heights depend on beyond the text.
    size_t cardKey(const TranscriptItem &item) const;
    // A click on a usage card's link or a sub-agent lane; whether it was one.
    bool cardClick(QEvent *event, const QStyleOptionViewItem &option, const QModelIndex &index);
    int messageCard(QPainter *painter, const QRect &rect, const TranscriptItem &item, const QWidget *widget) const;
    // The tiles of a row's attachments laid out from `topLeft` in `width`,
    // and the size line each shows.
    static QList<QRect> attachmentTileRects(const QPoint &topLeft, int width, const QList<Attachment> &attachments);
    static QString tileSizeText(const Attachment &attachment);
    // Opens the whole of a paste over `anchor`'s window, read off the GUI thread.
    void openPastedText(const Attachment &attachment, const QWidget *anchor);
    // The height of the folding header of the row at `index`; 0 when it has none.
    static int foldingHeader(const QModelIndex &index, const TranscriptItem &item);
    // Flips the folding header of the row at `index`: a setup card unfolds
    // and folds on the cards' clock while its view shows, a system line at once.
    void flipHeader(const TranscriptItem &item, const QModelIndex &index, const QWidget *widget);
    int drawRow(QPainter *painter, const QRect &rect, const QModelIndex &index, const TranscriptItem &item,
                const QWidget *widget) const;
    int frame(QPainter *painter, const QRect &rect, int height, const QWidget *widget) const;
    int diffView(QPainter *painter, const QRect &rect, const TranscriptItem &item, const QWidget *widget) const;
    std::shared_ptr<MarkdownLayout> markdown(const TranscriptItem &item, int width, const QWidget *widget) const;
    // The decoded thumbnail of an image attachment; a null image while it is
    // decoded off the GUI thread (the tile shows the document symbol meanwhile)
    // or when it does not decode.
    QImage thumbnail(const Attachment &attachment, const QWidget *widget) const;

    QPointer<AgentViewModel> m_model;
    mutable QHash<QUuid, Measured> m_heights;
    // The rows on screen keep their laid-out replies; the others are measured and let go.
    mutable MarkdownLayoutCache m_markdown;
    QSet<QUuid> m_expanded;
    QUuid m_lentText;
    // The expanded lanes of each sub-agents card.
    QHash<QUuid, QSet<QString>> m_expandedLanes;
    // The sub-agents cards' turning spinners and sliding detail lines.
    mutable SubagentsCardView::Motion m_motion;
    mutable QHash<QUuid, QImage> m_thumbnails;
    mutable QSet<QUuid> m_thumbnailsAsked;
};

} // namespace pellox
