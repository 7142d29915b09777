/*
 * Shows the selected board as a header above a sideways scrolling row of columns, or an empty page
 * when there is no board to show. The model is the source: boardsChanged leads to readBoard, which
 * reads the board anew and matches the column views to it by id, while runningStateChanged only
 * refreshes the views there are. The search text lives in the header's field and is passed on to
 * the columns. Cards and settings open as sheets over the canvas, one of each kind at a time.
 */
#include "AppUI/Boards/BoardCanvasView.h"

#include "AppModel/Boards/BoardCanvasTexts.h"
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Boards/ColumnPresenter.h"
#include "AppUI/Boards/AddColumnTile.h"
#include "AppUI/Boards/BoardDragAutoscroll.h"
#include "AppUI/Boards/BoardFeedbackToasts.h"
#include "AppUI/Boards/BoardSettingsSheet.h"
#include "AppUI/Boards/ColumnView.h"
#include "AppUI/CardDetail/CardDetailView.h"
#include "AppUI/Kit/FocusAfterAction.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/ReadingOrder.h"
#include "AppUI/Kit/Shapes.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Sidebar/GradientEmptyState.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Setting the colour does not repaint by itself; whoever changes it calls update() afterwards, as
// readBoard does.
class Dot : public QWidget
{
public:
    using QWidget::QWidget;
    QColor color;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Kit::paintDot(painter, QRectF(rect()).center(), 10, color);
    }
};

QToolButton *plainButton(const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setStyleSheet(u"QToolButton { border: none; background: transparent; padding: 1px; }"_s);
    return button;
}

} // namespace

// The order matters: buildBoardPage makes the scroller that the autoscroll needs, and the
// autoscroll must exist before readBoard hands it to new columns. The first readBoard has no
// selection yet and shows the empty page.
BoardCanvasView::BoardCanvasView(BoardsViewModel &boards, QWidget *parent, WorkspaceClock *clock)
    : QWidget(parent), m_boards(boards)
{
    setObjectName(u"BoardCanvasView"_s);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    stack->addWidget(m_pages);
    m_empty = new GradientEmptyState(u"rectangle.split.3x1"_s, u"Select a board"_s,
                                     u"Pick a board on the left, or create one."_s, {ColorRole::indigo, ColorRole::blue}, false, m_pages);
    m_pages->addWidget(m_empty);
    buildBoardPage();
    m_autoscroll = new BoardDragAutoscroll(m_scroller, clock, 48, 8, this);
    m_toasts = new BoardFeedbackToasts(m_boards.feedback(), this);

    connect(&m_boards, &BoardsViewModel::boardsChanged, this, &BoardCanvasView::readBoard);
    connect(&m_boards, &BoardsViewModel::runningStateChanged, this, &BoardCanvasView::readRunning);
    readBoard();
}

BoardCanvasView::~BoardCanvasView() = default;

void BoardCanvasView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        m_symbols.refresh(this);
        // The board's fallback colour and the label style sheets hold colours worked out at the
        // last read, so a new palette needs a new read.
        readBoard();
    }
}

void BoardCanvasView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The toasts are in no layout, so they are placed again whenever the canvas changes size.
    m_toasts->place();
}

// Runs once, from the constructor, and fills the members that the other methods use without a null
// check. What depends on a board stays blank here and is filled in by readBoard.
void BoardCanvasView::buildBoardPage()
{
    m_boardPage = new QWidget(m_pages);
    m_boardPage->setObjectName(u"boardPage"_s);
    auto *page = new QVBoxLayout(m_boardPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *header = new QWidget(m_boardPage);
    header->setObjectName(u"boardHeader"_s);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    auto *dot = new Dot(header);
    dot->setFixedSize(10, 10);
    m_dot = dot;
    row->addWidget(m_dot);
    m_title = new QLabel(header);
    m_title->setObjectName(u"boardTitle"_s);
    // Board titles are free text; as plain text, markup in one shows as typed instead of being
    // rendered.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Kit::font(Kit::TextStyle::title3, QFont::DemiBold));
    row->addWidget(m_title);
    row->addStretch(1);

    auto *capsule = new Kit::CapsuleBackground(header);
    capsule->setObjectName(u"boardSearch"_s);
    auto *search = new QHBoxLayout(capsule);
    search->setContentsMargins(8, 3, 8, 3);
    search->setSpacing(4);
    auto *glass = new QLabel(capsule);
    m_symbols.set(glass, u"magnifyingglass"_s, ColorRole::secondary, 11);
    search->addWidget(glass);
    m_search = new QLineEdit(capsule);
    m_search->setObjectName(u"boardSearchField"_s);
    m_search->setPlaceholderText(u"Search cards"_s);
    m_search->setFont(Kit::font(Kit::TextStyle::callout));
    m_search->setFrame(false);
    m_search->setFixedWidth(150);
    m_search->setStyleSheet(u"QLineEdit { background: transparent; }"_s);
    search->addWidget(m_search);
    m_searchCount = new QLabel(capsule);
    m_searchCount->setObjectName(u"searchCount"_s);
    m_searchCount->setFont(Kit::font(Kit::TextStyle::caption2));
    search->addWidget(m_searchCount);
    m_clearSearch = plainButton(u"clearBoardSearch"_s, capsule);
    m_symbols.set(m_clearSearch, u"xmark.circle.fill"_s, ColorRole::secondary);
    m_clearSearch->setIconSize(QSize(12, 12));
    search->addWidget(m_clearSearch);
    row->addWidget(capsule);
    // The one path by which a query reaches existing columns. Typing, setSearchQuery and the clear
    // button all change the field, so filter and count move together.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        for (ColumnView *column : std::as_const(m_columns))
            column->setSearchQuery(text);
        readSearchCount();
    });
    connect(m_clearSearch, &QToolButton::clicked, this, [this] { m_search->clear(); });

    m_folders = new QLabel(header);
    m_folders->setObjectName(u"linkedFolders"_s);
    m_folders->setTextFormat(Qt::PlainText);
    m_folders->setFont(Kit::font(Kit::TextStyle::caption));
    row->addWidget(m_folders);
    m_skills = plainButton(u"skillsIndicator"_s, header);
    m_skills->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_skills->setFont(Kit::font(Kit::TextStyle::caption));
    m_symbols.set(m_skills, u"book.closed"_s, ColorRole::secondary);
    m_skills->setIconSize(QSize(11, 11));
    connect(m_skills, &QToolButton::clicked, this, &BoardCanvasView::presentSettings);
    row->addWidget(m_skills);
    m_settings = plainButton(u"boardSettings"_s, header);
    m_symbols.set(m_settings, u"gearshape"_s, ColorRole::secondary);
    m_settings->setIconSize(QSize(14, 14));
    m_settings->setToolTip(u"Board settings"_s);
    connect(m_settings, &QToolButton::clicked, this, &BoardCanvasView::presentSettings);
    row->addWidget(m_settings);
    page->addWidget(header);
    page->addWidget(new Kit::Divider(m_boardPage));

    m_scroller = new QScrollArea(m_boardPage);
    m_scroller->setObjectName(u"boardScroller"_s);
    // The columns' controls are the stops; the scroller follows them.
    m_scroller->setFocusPolicy(Qt::NoFocus);
    m_scroller->setFrameShape(QFrame::NoFrame);
    // Lets the row grow to the viewport's size, while columns that need more width bring up the
    // horizontal bar. The vertical bar is off, so the board itself offers no bar for scrolling
    // down.
    m_scroller->setWidgetResizable(true);
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller->viewport()->setAutoFillBackground(false);
    m_row = new QWidget(m_scroller);
    m_row->setObjectName(u"columnsRow"_s);
    m_row->setAutoFillBackground(false);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(16, 16, 16, 16);
    m_rowLayout->setSpacing(12);
    // Made without a board; readBoard gives it the id of the board on show.
    m_tile = new AddColumnTile(m_boards, {}, m_row);
    // The keyboard goes to the column just added, which the board's redraw made.
    connect(m_tile, &AddColumnTile::columnAdded, this, [this](const QUuid &columnID) {
        // Null if the redraw made no view for this id; the focus then stays where it is.
        if (ColumnView *added = column(columnID))
            Kit::focusAfterAction(added->firstControl());
    });
    m_rowLayout->addWidget(m_tile, 0, Qt::AlignTop);
    // The stretch takes the spare width and keeps the columns to the left. Columns are inserted
    // from index 0 up, so tile and stretch stay behind them.
    m_rowLayout->addStretch(1);
    m_scroller->setWidget(m_row);
    // A control of the columns that takes the focus, however it came there, is scrolled into sight.
    Kit::keepsFocusInSight(m_scroller, 16, 0);
    // m_autoscroll is made only after this page is built, hence the check in the callback.
    m_scout = new ClipViewScout([this](QScrollBar *bar) {
        if (m_autoscroll)
            m_autoscroll->setClipView(bar);
    }, m_row);
    page->addWidget(m_scroller, 1);
    m_pages->addWidget(m_boardPage);
}

// m_hasSelected tells "not set yet" from a chosen empty selection, so the first call goes through
// even with no id. That first call leaves the view state alone; later changes drop the search and
// the open sheets.
void BoardCanvasView::setSelectedBoardID(const std::optional<QUuid> &id)
{
    if (m_hasSelected && id == m_selectedBoardID)
        return;
    const bool later = m_hasSelected;
    m_hasSelected = true;
    m_selectedBoardID = id;
    // Done before readBoard, so that the new board's columns are created with an empty query.
    if (later)
        forgetViewState();
    readBoard();
    // Comes after readBoard, when the new columns are in the row to be searched.
    if (later)
        m_scout->discover();
}

// Drops the view state but keeps the selected board and its column views.
void BoardCanvasView::startAfresh()
{
    forgetViewState();
    m_scout->discover();
}

// Clearing the field also resets the columns through textChanged. Both callers let the scout look
// again afterwards, as the autoscroll is left without a clip view here. Rejecting a sheet emits
// finished, which resets the matching member.
void BoardCanvasView::forgetViewState()
{
    m_search->clear();
    m_autoscroll->setClipView(nullptr);
    if (m_cardSheet)
        m_cardSheet->reject();
    if (m_settingsSheet)
        m_settingsSheet->reject();
}

QString BoardCanvasView::searchQuery() const
{
    return m_search->text();
}

void BoardCanvasView::setSearchQuery(const QString &query)
{
    m_search->setText(query);
}

QList<ColumnView *> BoardCanvasView::columns() const
{
    QList<ColumnView *> out;
    // The views are keyed by id; their order from left to right is kept in m_columnOrder alone.
    for (const QUuid &id : m_columnOrder)
        out << m_columns.value(id);
    return out;
}

// Gives null for an id that has no view, so callers check the result.
ColumnView *BoardCanvasView::column(const QUuid &columnID) const
{
    return m_columns.value(columnID);
}

QDialog *BoardCanvasView::settingsSheet() const
{
    return m_settingsSheet;
}

void BoardCanvasView::focusHeader()
{
    Kit::focusAfterAction(m_search);
}

bool BoardCanvasView::showsEmptyState() const
{
    return m_pages->currentWidget() == m_empty;
}

// Brings the page in line with the model and can be called at any time. Views of columns that stay
// are kept, those of removed columns are deleted and new ones are made; order, tab chain and
// search count follow from that.
void BoardCanvasView::readBoard()
{
    const PersistedBoard *board = m_selectedBoardID ? m_boards.board(*m_selectedBoardID) : nullptr;
    // Reached with no selection and also when the model no longer has the selected board. The
    // selection itself is kept, so a board that comes back under that id shows again at the next
    // read.
    if (!board) {
        m_pages->setCurrentWidget(m_empty);
        for (ColumnView *column : std::as_const(m_columns))
            delete column;
        m_columns.clear();
        m_columnOrder.clear();
        return;
    }
    m_pages->setCurrentWidget(m_boardPage);
    // m_dot holds the Dot made in buildBoardPage, which makes the static cast valid.
    static_cast<Dot *>(m_dot)->color = BoardCanvasTexts::boardColor(*board, Kit::color(ColorRole::accent, this));
    m_dot->update();
    m_title->setText(board->title);

    const QStringList folders = board->linkedDirectories;
    m_folders->setVisible(!folders.isEmpty());
    m_folders->setText(BoardCanvasTexts::linkedFoldersText(folders));
    m_folders->setToolTip(BoardCanvasTexts::linkedFoldersHelp(folders));
    m_folders->setStyleSheet(u"color: %1;"_s.arg(Kit::color(ColorRole::secondary, this).name(QColor::HexArgb)));
    const QStringList skills = board->resolvedSkills();
    m_skills->setVisible(!skills.isEmpty());
    m_skills->setText(QString::number(skills.size()));
    m_skills->setToolTip(BoardCanvasTexts::skillsIndicatorHelp(skills));

    // Columns by order; a column keeps its view, and so its own state, while it stays.
    const QList<Column> ordered = orderedColumns(*board);
    QList<QUuid> order;
    for (const Column &c : ordered)
        order << c.id;
    // erase returns the next entry, so the iterator advances by itself in the other branch alone.
    // Deleting a view also takes it out of the layout.
    for (auto it = m_columns.begin(); it != m_columns.end();) {
        if (!order.contains(it.key())) {
            delete it.value();
            it = m_columns.erase(it);
        } else {
            ++it;
        }
    }
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QUuid id = order.at(i);
        ColumnView *view = m_columns.value(id);
        if (!view) {
            view = new ColumnView(m_boards, *board, id, m_autoscroll, m_row);
            // A column that appears during a search is filtered from the start.
            view->setSearchQuery(m_search->text());
            const QUuid boardID = board->id;
            connect(view, &ColumnView::openCard, this, &BoardCanvasView::presentCard);
            // The slots capture ids and ask the model when they run, since columns and board may
            // have changed by then.
            connect(view, &ColumnView::moveColumn, this, [this, boardID, id](int delta) {
                m_boards.moveColumnRelative(boardID, id, delta);
            });
            // The keyboard's move to the column beside: dropped on that column.
            connect(view, &ColumnView::moveCardAcross, this, [this, id](const QUuid &cardID, int delta) {
                // The position is looked up at the time of the move, as the columns may have been
                // reordered since the connection was made. In a row of three, from 2 with delta 1
                // gives 3, which is out of range, so the card stays.
                const qsizetype from = m_columnOrder.indexOf(id);
                const qsizetype to = from + delta;
                if (from >= 0 && to >= 0 && to < m_columnOrder.size())
                    if (ColumnView *target = m_columns.value(m_columnOrder.at(to)))
                        target->receiveCard(cardID);
            });
            m_columns.insert(id, view);
        } else {
            view->setBoard(*board);
        }
        if (m_rowLayout->indexOf(view) != int(i)) {
            m_rowLayout->removeWidget(view);
            m_rowLayout->insertWidget(int(i), view);
        }
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        view->show();
    }
    m_columnOrder = order;
    // Tab follows the board as shown: the header, each column left to right,
    // then the tile. Columns are made after the tile, which Qt's chain would
    // put first, and a moved column moves in the chain too.
    QWidget *stop = m_settings;
    // Each call returns the stop after which the next one goes, so the chain grows from left to
    // right.
    for (const QUuid &id : std::as_const(m_columnOrder))
        stop = Kit::placeInTabOrder(m_columns.value(id), stop);
    Kit::placeInTabOrder(m_tile, stop);
    m_tile->setBoardID(board->id);
    // The cards may have changed under an unchanged query, so the count is taken again.
    readSearchCount();
}

// Counts in the model's board, not in the column views. Count and clear button show only with a
// board and some text; the query is not trimmed, so a single space counts as a search.
void BoardCanvasView::readSearchCount()
{
    const PersistedBoard *board = m_selectedBoardID ? m_boards.board(*m_selectedBoardID) : nullptr;
    const QString query = m_search->text();
    const bool searching = board && !query.isEmpty();
    m_searchCount->setVisible(searching);
    m_clearSearch->setVisible(searching);
    if (searching)
        m_searchCount->setText(QString::number(BoardCanvasTexts::searchCount(*board, query)));
    m_searchCount->setStyleSheet(u"color: %1;"_s.arg(Kit::color(ColorRole::tertiary, this).name(QColor::HexArgb)));
}

// Leaves the board and the layout as they are; the columns just refresh their running marks.
void BoardCanvasView::readRunning()
{
    for (ColumnView *column : std::as_const(m_columns))
        column->refreshRunning();
}

void BoardCanvasView::presentCard(const QUuid &cardID)
{
    m_openCard = CardSelection{cardID};
    // Replaces a card sheet that is still open. The guarded pointer is null once a closed sheet
    // has deleted itself, and deleting null does nothing.
    delete m_cardSheet.data();
    m_cardSheet = new CardDetailView(
        m_boards, cardID, [this](const QUuid &sessionID) { Q_EMIT openSession(sessionID); }, this);
    m_cardSheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_cardSheet, &QDialog::finished, this, [this] { m_openCard.reset(); });
    // open() returns at once, so m_openCard stays set while the sheet is up and is reset by the
    // finished slot above.
    m_cardSheet->open();
}

// Reached from both the gear and the skills button. An earlier sheet is deleted even when there is
// no board to show settings for; in that case the flag goes back to false and no new sheet opens.
void BoardCanvasView::presentSettings()
{
    m_showBoardSettings = true;
    const PersistedBoard *board = m_selectedBoardID ? m_boards.board(*m_selectedBoardID) : nullptr;
    delete m_settingsSheet.data();
    if (!board) {
        m_showBoardSettings = false;
        return;
    }
    m_settingsSheet = new BoardSettingsSheet(m_boards, *board, this);
    m_settingsSheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_settingsSheet, &QDialog::finished, this, [this] { m_showBoardSettings = false; });
    m_settingsSheet->open();
}

} // namespace pellox
