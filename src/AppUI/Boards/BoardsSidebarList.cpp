/*
 * Draws the sidebar's list of boards, lets the user reorder it by dragging and reports which board
 * was picked. The delegate takes the id from each row, looks the board up in the view model and
 * paints it through a BoardListRow made for that one paint. A drop becomes a moveBoards() call on
 * the list model, and a pick goes out as boardSelected. The selection comes back in through
 * setSelectedBoardID(), and read() puts it on the view without a signal.
 */
#include "AppUI/Boards/BoardsSidebarList.h"

#include "AppModel/Boards/BoardCanvasTexts.h"
#include "AppModel/Shell/SessionRows.h"
#include "AppModel/Sidebar/BannerPresenter.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/Shapes.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Sidebar/Banners.h"
#include "AppUI/Sidebar/GradientEmptyState.h"

#include <QDropEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

BoardListRow::BoardListRow(const PersistedBoard &board, BoardsViewModel::BoardRollup rollup, const QWidget *widget)
    : m_board(board), m_rollup(rollup), m_widget(widget)
{
}

// Lays the row out by hand in two lines, centred together with one pixel between them. In a rect
// from 0 to 240 the colour bar spans 8 to 12, the text starts at 20 and the title is elided at
// 232.
void BoardListRow::paint(QPainter &painter, const QRectF &rect) const
{
    const QWidget *w = m_widget;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = BoardCanvasTexts::boardColor(m_board, Kit::color(ColorRole::accent, w));
    const QRectF bar(rect.left() + 8, rect.center().y() - 11, 4, 22);
    Kit::paintCard(painter, bar, color, 3);

    const qreal left = bar.right() + 8;
    const qreal width = rect.right() - 8 - left;
    const QFont titleFont = Kit::font(Kit::TextStyle::body);
    const QFont detailFont = Kit::font(Kit::TextStyle::caption2);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF detailMetrics(detailFont);
    const qreal total = titleMetrics.height() + 1 + detailMetrics.height();
    const qreal top = rect.center().y() - total / 2;
    painter.setFont(titleFont);
    painter.setPen(Kit::color(ColorRole::primary, w));
    painter.drawText(QRectF(left, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(m_board.title, Qt::ElideRight, width));

    painter.setFont(detailFont);
    const QColor secondary = Kit::color(ColorRole::secondary, w);
    const qreal y = top + titleMetrics.height() + 1;
    const qreal h = detailMetrics.height();
    qreal x = left;
    // Draws one piece of the detail line at x and moves x past it, so the order of the calls below
    // is the order on screen. The box is a pixel wider than the text to leave room for rounding.
    const auto text = [&](const QString &t, const QColor &c) {
        painter.setPen(c);
        const qreal tw = detailMetrics.horizontalAdvance(t);
        painter.drawText(QRectF(x, y, tw + 1, h), Qt::AlignLeft | Qt::AlignVCenter, t);
        x += tw;
    };
    text(BoardCanvasTexts::cardCountText(m_board.cards.size()), secondary);
    // A gap of 6, a dot 5 wide, a gap of 2, then the number. From x 60 the dot is centred at 68.5
    // and the number starts at 73.
    const auto dotCount = [&](int n, ColorRole role) {
        x += 6;
        const QColor c = Kit::color(role, w);
        Kit::paintDot(painter, QPointF(x + 2.5, y + h / 2), 5, c);
        x += 5 + 2;
        text(QString::number(n), c);
    };
    // A count of zero leaves out its dot and its gap, so the next piece moves up.
    if (m_rollup.running >= 1)
        dotCount(m_rollup.running, ColorRole::green);
    if (m_rollup.needsYou >= 1)
        dotCount(m_rollup.needsYou, ColorRole::orange);
    const qsizetype skills = m_board.resolvedSkills().size();
    if (skills > 0) {
        x += 6;
        // The icon is four fifths of the line's height, rounded down, and centred in it: a height
        // of 16 gives 12, placed 2 down.
        const int size = int(h * 0.8);
        painter.drawPixmap(QPointF(x, y + (h - size) / 2),
                           Kit::icon(u"book.closed"_s, secondary, size, w ? w->devicePixelRatioF() : 1));
        x += size + 2;
        text(QString::number(skills), secondary);
    }
    painter.restore();
}

BoardListRowDelegate::BoardListRowDelegate(BoardsViewModel &boards, QObject *parent)
    : QStyledItemDelegate(parent), m_boards(boards)
{
}

void BoardListRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Tested before the lookup, which draws nothing when it fails. Only the value's validity
    // counts here; the title comes from the display role.
    if (const QVariant reason = index.data(BoardListModel::UnreadableRole); reason.isValid()) {
        paintUnreadable(*painter, option, index.data(Qt::DisplayRole).toString());
        paintKeyboardRing(*painter, option, index);
        return;
    }
    // A row whose id the view model does not know is left blank, without selection or ring.
    const PersistedBoard *board = m_boards.board(index.data(BoardListModel::IdRole).toUuid());
    if (!board)
        return;
    const QWidget *widget = option.widget;
    // Painted before the row so that it lies under the text. The base class's paint is not called,
    // so this is the only sign of selection drawn.
    if (option.state & QStyle::State_Selected) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        Kit::paintCard(*painter, QRectF(option.rect).adjusted(4, 1, -4, -1), Kit::color(ColorRole::accent, widget, 0.18),
                       6);
        painter->restore();
    }
    // The rollup is worked out at each paint, so the counts are as fresh as the row's last
    // repaint.
    BoardListRow(*board, m_boards.rollup(*board, m_boards.liveSessionsByID()), widget).paint(*painter, option.rect);
    paintKeyboardRing(*painter, option, index);
}

void BoardListRowDelegate::paintKeyboardRing(QPainter &painter, const QStyleOptionViewItem &option,
                                             const QModelIndex &index)
{
    // The keyboard's row, round the selection's shape, while the keyboard brought the focus to the list.
    const auto *list = qobject_cast<const QAbstractItemView *>(option.widget);
    // The cast also gives null when the option carries no widget, and then no ring is drawn.
    if (list && list->currentIndex() == index && Kit::hasKeyboardFocus(list))
        Kit::paintFocusRing(painter, QRectF(option.rect).adjusted(4, 1, -4, -1), list, 6);
}

// In the look of a session row whose file does not read: a red dot, the
// title, "⚠︎ Can't be read" under it in red.
void BoardListRowDelegate::paintUnreadable(QPainter &painter, const QStyleOptionViewItem &option, const QString &title)
{
    const QWidget *w = option.widget;
    // Taken as a QRectF because QRect's right() is one less than left plus width: for a row 240
    // wide it gives 239, where this gives 240.
    const QRectF rect = option.rect;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    Kit::paintDot(painter, QPointF(rect.left() + 10, rect.center().y()), 8, Kit::color(ColorRole::red, w));
    // The same 20 at which BoardListRow starts its text (8 + 4 + 8), so readable and unreadable
    // titles line up.
    const qreal left = rect.left() + 20;
    const qreal width = rect.right() - 8 - left;
    const QFont titleFont = Kit::font(Kit::TextStyle::body);
    const QFont detailFont = Kit::font(Kit::TextStyle::caption2);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF detailMetrics(detailFont);
    const qreal top = rect.center().y() - (titleMetrics.height() + 1 + detailMetrics.height()) / 2;
    painter.setFont(titleFont);
    painter.setPen(Kit::color(ColorRole::primary, w));
    painter.drawText(QRectF(left, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(title, Qt::ElideRight, width));
    painter.setFont(detailFont);
    painter.setPen(Kit::color(ColorRole::red, w));
    painter.drawText(QRectF(left, top + titleMetrics.height() + 1, width, detailMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(SessionRows::unreadableCaption));
    painter.restore();
}

QSize BoardListRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), BoardListRow::kHeight};
}

BoardRowsView::BoardRowsView(QWidget *parent) : QListView(parent)
{
    setObjectName(u"boardRows"_s);
    setAccessibleName(u"Boards"_s);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    // The view then measures one row and uses its size for all, which holds because sizeHint()
    // gives each row the same height.
    setUniformItemSizes(true);
    viewport()->setAutoFillBackground(false);
    Kit::showsKeyboardFocus(this);
}

// Gives the gap a drop falls into, from 0 to the row count, with the dragged rows still counted.
// If row 2 covered y 80 to 119, a drop at 90 would give 2 and one at 105 would give 3. A point on
// no row, such as below the last, means the end.
int BoardRowsView::destinationAt(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return model() ? model()->rowCount() : 0;
    const QRect rect = visualRect(index);
    return position.y() < rect.center().y() ? index.row() : index.row() + 1;
}

bool BoardRowsView::dropRows(const QMimeData *mime, const QPoint &position)
{
    auto *boards = qobject_cast<BoardListModel *>(model());
    // Only this list's own rows: their type is private to the application.
    if (!boards || !mime || !mime->hasFormat(boards->mimeTypes().first()))
        return false;
    // The payload is the dragged row numbers with commas between: "2,5" becomes 2 and 5.
    QList<int> rows;
    for (const QByteArray &part : mime->data(boards->mimeTypes().first()).split(','))
        rows << part.toInt();
    boards->moveBoards(rows, destinationAt(position));
    return true;
}

// Takes the place of the base handling. When a drag ends as a move, the item view that began it
// removes the dragged rows, so a drop handled here is reported as a copy.
void BoardRowsView::dropEvent(QDropEvent *event)
{
    if (!dropRows(event->mimeData(), event->position().toPoint())) {
        event->ignore();
        return;
    }
    // The board model has reordered; the view removes nothing itself.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

BoardsSidebarList::BoardsSidebarList(BoardsViewModel &boards, QWidget *parent)
    : QWidget(parent), m_boards(boards), m_model(boards)
{
    setObjectName(u"BoardsSidebarList"_s);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(10, 6, 10, 6);
    m_newBoard = new QPushButton(u"New board"_s, this);
    m_symbols.set(m_newBoard, u"plus"_s, ColorRole::primary);
    m_newBoard->setObjectName(u"newBoardButton"_s);
    m_newBoard->setFlat(true);
    m_newBoard->setFont(Kit::font(Kit::TextStyle::callout));
    connect(m_newBoard, &QPushButton::clicked, this, &BoardsSidebarList::newBoardRequested);
    toolbar->addWidget(m_newBoard);
    toolbar->addStretch(1);
    stack->addLayout(toolbar);
    stack->addWidget(new Kit::Divider(this));
    m_folderBanner = new FolderProblemBanner(u"boardsFolderBanner"_s,
                                             QString::fromLatin1(BannerPresenter::boardsFolderTitle), this);
    stack->addWidget(m_folderBanner);
    // Set once by hand, since the signal below tells only of later changes.
    m_folderBanner->setProblem(m_boards.folderProblem());
    connect(&m_boards, &BoardsViewModel::folderProblemChanged, this,
            [this] { m_folderBanner->setProblem(m_boards.folderProblem()); });

    m_pages = new QStackedWidget(this);
    m_list = new BoardRowsView(m_pages);
    // Must come before the connections below: setModel() gives the view a new selection model, and
    // they need that one.
    m_list->setModel(&m_model);
    // A view does not own its delegate; having the list as parent is what deletes it.
    m_list->setItemDelegate(new BoardListRowDelegate(m_boards, m_list));
    m_empty = new GradientEmptyState(u"rectangle.split.3x1"_s, u"No boards yet"_s,
                                     u"Create a board to organize work into cards."_s, {ColorRole::indigo, ColorRole::blue}, false, m_pages);
    m_pages->addWidget(m_list);
    m_pages->addWidget(m_empty);
    stack->addWidget(m_pages, 1);
    // A board file that cannot be read is never opened.
    const auto opens = [](const QModelIndex &index) {
        return index.isValid() && !index.data(BoardListModel::UnreadableRole).isValid();
    };
    // Covers the arrow keys and a press on another row.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this, opens](const QModelIndex &index) {
        if (opens(index))
            Q_EMIT boardSelected(index.data(BoardListModel::IdRole).toUuid());
    });
    // Needed for a click on the row that is already current, which changes nothing and so sends no
    // currentChanged. A click on another row reports its board through both connections, so
    // receivers must bear the same id twice.
    connect(m_list, &QListView::clicked, this, [this, opens](const QModelIndex &index) {
        if (opens(index))
            Q_EMIT boardSelected(index.data(BoardListModel::IdRole).toUuid());
    });
    // A reset wipes the view's current row and selection, so read() sets them again from
    // m_selected.
    connect(&m_model, &QAbstractItemModel::modelReset, this, &BoardsSidebarList::read);
    read();
}

void BoardsSidebarList::setSelectedBoardID(const std::optional<QUuid> &id)
{
    // Kept even when no row has this id yet; a later reset that brings the board in then selects
    // it.
    m_selected = id;
    read();
}

void BoardsSidebarList::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        m_symbols.refresh(this);
}

bool BoardsSidebarList::showsEmptyState() const
{
    return m_pages->currentWidget() == m_empty;
}

void BoardsSidebarList::read()
{
    m_pages->setCurrentWidget(m_model.rowCount() == 0 ? static_cast<QWidget *>(m_empty) : m_list);
    // No selection and an id that is not in the list both end as a negative row and clear the
    // view.
    const int row = m_selected ? m_model.rowOf(*m_selected) : -1;
    // Without this, setting the current row would emit boardSelected and send the choice back as
    // if the user had made it.
    const QSignalBlocker quiet(m_list->selectionModel());
    if (row < 0) {
        m_list->selectionModel()->clear();
    } else {
        const QModelIndex index = m_model.index(row);
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    // The blocked signals are also what tells the view to repaint its rows, so the repaint is
    // asked for here.
    m_list->viewport()->update();
}

} // namespace pellox
