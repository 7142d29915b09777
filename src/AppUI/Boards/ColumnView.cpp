/*
 * Shows one board column: a header with its controls, a field for a new card, a filter row and the
 * list of painted card chips. Input becomes either a call on the boards model or a signal, and the
 * view changes when setBoard brings a new board. readPresenter then rebuilds the presenter from
 * the board, the search and the filter, fills the card model, and has readHeader set every control
 * from the presenter and the renaming, adding and filtering flags. Drops and keyboard moves share
 * one path: ColumnDrop decides, and only an accepted decision is applied.
 */
#include "AppUI/Boards/ColumnView.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppUI/Boards/BoardDragAutoscroll.h"
#include "AppUI/Boards/CardChip.h"
#include "AppUI/Boards/CardListAccessible.h"
#include "AppUI/CardDetail/ColumnActionEditor.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/Pulse.h"
#include "AppUI/Kit/Shapes.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QAccessible>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

constexpr int kWidth = 300;
constexpr int kSymbol = 12;

// Escape in a field runs `onEscape` instead of reaching the window.
class EscapeFilter : public QObject
{
public:
    // `onEscape` must not be empty: calling an empty std::function throws.
    EscapeFilter(std::function<void()> onEscape, QObject *parent) : QObject(parent), m_onEscape(std::move(onEscape)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            m_onEscape();
            // True stops the key here. Otherwise Escape would travel on from the field and could
            // close or cancel something further out.
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_onEscape;
};

void onEscape(QLineEdit *field, std::function<void()> action)
{
    // The field is the filter's parent, so the filter lives exactly as long as the field it
    // watches.
    field->installEventFilter(new EscapeFilter(std::move(action), field));
}

// A redraw that keeps a name tells a screen reader nothing.
void setNameIfChanged(QWidget *widget, const QString &name)
{
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

// Keeps "no text at all" apart from an empty text: the first gives nullopt, the second an empty
// string.
std::optional<QString> droppedText(const QMimeData *mime)
{
    if (!mime || !mime->hasText())
        return std::nullopt;
    return mime->text();
}

} // namespace

// The header row: the whole row, gaps included, drags the column; a double
// click on the title starts renaming.
class ColumnHeader : public QWidget
{
public:
    ColumnHeader(ColumnView *column) : QWidget(column), m_column(column) {}
    // Set by buildHeader once the label exists, and null until then, which is why the double click
    // checks it.
    QLabel *title = nullptr;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_pressedAt = event->position().toPoint();
        QWidget::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // A drag needs the left button held, a press that began on this header, and enough travel.
        // The distance is the sum of both axes: with a start distance of 10, 6 across and 4 down
        // is enough, 6 and 3 is not.
        if (!(event->buttons() & Qt::LeftButton) || !m_pressedAt
            || (event->position().toPoint() - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
            return;
        // Forgotten before exec, which runs its own event loop until the drop: a move arriving
        // late must not start a second drag from the same press.
        m_pressedAt.reset();
        auto *drag = new QDrag(this);
        auto *mime = new QMimeData;
        mime->setText(ColumnDrop::columnPayload(m_column->columnID()));
        drag->setMimeData(mime);
        drag->setPixmap(grab());
        drag->exec(Qt::MoveAction);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        m_pressedAt.reset();
        QWidget::mouseReleaseEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // The title is hidden while renaming, so a double click then does not start over and
        // overwrite what has been typed.
        if (title && title->isVisible() && title->geometry().contains(event->position().toPoint()))
            m_column->startRename();
    }

private:
    ColumnView *m_column;
    std::optional<QPoint> m_pressedAt;
};

CardListView::CardListView(QWidget *parent) : QListView(parent)
{
    // Comes with the first list made, so the factory is in place before anyone can ask for a
    // list's interface.
    installCardListAccessibility();
    setObjectName(u"cardList"_s);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::MoveAction);
    // Drops go to the column, which decides them for the card under the pointer.
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    // The column's tint shows through; no style sheet, which would also
    // take the palette the chips read their scheme from.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setMouseTracking(true);
    Kit::showsKeyboardFocus(this);
}

CardChipDelegate *CardListView::chips() const
{
    // Null while the view has some other delegate, such as Qt's default one before the column sets
    // its own; callers check for that.
    return qobject_cast<CardChipDelegate *>(itemDelegate());
}

// Remembers where the press fell for the three steps that may follow: the move that turns it into
// a drag, the drag itself, and the release that turns it into a click. Only a left press on a chip
// arms a drag.
void CardListView::mousePressEvent(QMouseEvent *event)
{
    m_pressedAt = event->position().toPoint();
    m_dragArmed = event->button() == Qt::LeftButton && indexAt(m_pressedAt).isValid();
    QListView::mousePressEvent(event);
}

void CardListView::mouseMoveEvent(QMouseEvent *event)
{
    // The release below tests for less than the same distance, so the travel of one press makes
    // either a drag or a click, not both.
    if (m_dragArmed && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_pressedAt).manhattanLength() >= QApplication::startDragDistance()) {
        // Disarmed first, since the drag blocks until it ends and must start only once for each
        // press.
        m_dragArmed = false;
        startDrag(Qt::MoveAction);
        return;
    }
    QListView::mouseMoveEvent(event);
}

// Replaces the base version, which drags the selected rows: this list selects nothing, so that one
// would find nothing to drag. The row under the press is taken instead, not the one the pointer
// has reached since.
void CardListView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndex index = indexAt(m_pressedAt);
    if (!index.isValid())
        return;
    QMimeData *mime = model()->mimeData({index});
    if (!mime)
        return;
    const QRect chip = visualRect(index);
    auto *drag = new QDrag(this);
    // The drag takes ownership of the mime data, and Qt disposes of the drag itself once it has
    // finished.
    drag->setMimeData(mime);
    drag->setPixmap(viewport()->grab(chip));
    // Keeps the picture under the pointer where it was grabbed: a press at (30, 130) on a chip
    // whose corner is (4, 120) gives a hot spot of (26, 10).
    drag->setHotSpot(m_pressedAt - chip.topLeft());
    // The board model moves the card on the drop; nothing is removed here.
    drag->exec(supportedActions, Qt::MoveAction);
}

void CardListView::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragArmed = false;
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    const bool click = event->button() == Qt::LeftButton && index.isValid()
                       && (at - m_pressedAt).manhattanLength() < QApplication::startDragDistance();
    QListView::mouseReleaseEvent(event);
    if (!click)
        return;
    // Read into a copy before the signal goes out, since a receiver may change the cards and leave
    // the index stale.
    const QUuid id = index.data(ColumnCardsModel::IdRole).toUuid();
    // The toggle is only painted, so the click is sorted by position: inside its area it completes
    // the card, anywhere else on the chip it opens it.
    if (CardChip::toggleRect(visualRect(index)).contains(at))
        Q_EMIT toggleRequested(id);
    else
        Q_EMIT openRequested(id);
}

void CardListView::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        requestMenuOfCurrent();
        return;
    }
    // Delivered from the viewport, in its coordinates.
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) {
        // Ignored, the event goes on to the column, which opens its own menu for the empty space.
        event->ignore();
        return;
    }
    Q_EMIT menuRequested(index.data(ColumnCardsModel::IdRole).toUuid(), event->globalPos());
}

void CardListView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Arrows on the number pad carry the keypad modifier; without this mask they would not count
    // as plain.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    const QModelIndex current = currentIndex();
    // Accepted even when no card is current, so the combination does nothing here rather than
    // falling through to the list's own key handling.
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)
        && (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down)) {
        if (current.isValid())
            Q_EMIT moveRequested(current.data(ColumnCardsModel::IdRole).toUuid(), Qt::Key(key));
        event->accept();
        return;
    }
    if (plain && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        const int rows = model() ? model()->rowCount() : 0;
        if (rows > 0) {
            // From no card yet, either arrow starts at the first one.
            const int row = !current.isValid() ? 0 : std::clamp(current.row() + (key == Qt::Key_Down ? 1 : -1), 0, rows - 1);
            const QModelIndex next = model()->index(row, 0);
            // NoUpdate moves the current card and leaves the selection alone; this list marks its
            // place by the current index only.
            selectionModel()->setCurrentIndex(next, QItemSelectionModel::NoUpdate);
            scrollTo(next);
            viewport()->update();
        }
        event->accept();
        return;
    }
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        if (current.isValid())
            Q_EMIT openRequested(current.data(ColumnCardsModel::IdRole).toUuid());
        event->accept();
        return;
    }
    // The Menu key comes as a keyboard context-menu event; Shift+F10 does not.
    if (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        requestMenuOfCurrent();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void CardListView::requestMenuOfCurrent()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    // Scrolls first, because the chip's rectangle is read next and the menu is placed by it: for a
    // card out of view the menu would otherwise open away from the list.
    scrollTo(current);
    const QRect chip = visualRect(current);
    Q_EMIT menuRequested(current.data(ColumnCardsModel::IdRole).toUuid(),
                         viewport()->mapToGlobal(QPoint(chip.left() + 24, chip.center().y())));
}

void CardListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // The chips' heights follow the width.
    scheduleDelayedItemsLayout();
}

void CardListView::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // Heights were measured with the old font or style; they have to go before the new layout
        // asks for them, or it would reuse them.
        if (CardChipDelegate *delegate = chips())
            delegate->forgetHeights();
        scheduleDelayedItemsLayout();
    }
}

// Builds the widgets from top to bottom and fills them at the end. `boards` is kept by reference
// and must outlive the column, while `board` is copied; `autoscroll` may be null, and the drag
// handlers check for it.
ColumnView::ColumnView(BoardsViewModel &boards, const PersistedBoard &board, const QUuid &columnID,
                       BoardDragAutoscroll *autoscroll, QWidget *parent)
    : QFrame(parent), m_boards(boards), m_board(board), m_columnID(columnID), m_autoscroll(autoscroll)
{
    setObjectName(u"ColumnView"_s);
    setFixedWidth(kWidth);
    setAcceptDrops(true);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(8);

    buildHeader();
    stack->addWidget(m_header);

    m_newCardField = new QLineEdit(this);
    m_newCardField->setObjectName(u"newCardField"_s);
    m_newCardField->setPlaceholderText(u"Card title"_s);
    m_newCardField->setFont(Kit::font(Kit::TextStyle::caption));
    m_newCardField->hide();
    connect(m_newCardField, &QLineEdit::returnPressed, this, &ColumnView::commitNewCard);
    onEscape(m_newCardField, [this] { cancelNewCard(); });
    stack->addWidget(m_newCardField);

    m_filterRow = new Kit::CapsuleBackground(this);
    m_filterRow->setObjectName(u"columnFilterRow"_s);
    auto *filter = new QHBoxLayout(m_filterRow);
    filter->setContentsMargins(6, 3, 6, 3);
    filter->setSpacing(4);
    auto *glass = new QLabel(m_filterRow);
    m_symbols.set(glass, u"line.3.horizontal.decrease"_s, ColorRole::secondary, 10);
    filter->addWidget(glass);
    m_filterField = new QLineEdit(m_filterRow);
    m_filterField->setObjectName(u"columnFilterField"_s);
    m_filterField->setPlaceholderText(u"Filter this column"_s);
    m_filterField->setFont(Kit::font(Kit::TextStyle::caption));
    m_filterField->setFrame(false);
    m_filterField->setStyleSheet(u"QLineEdit { background: transparent; }"_s);
    filter->addWidget(m_filterField, 1);
    m_clearFilter = symbolButton(u"clearColumnFilter"_s, u"xmark.circle.fill"_s, ColorRole::secondary, m_filterRow);
    filter->addWidget(m_clearFilter);
    m_filterRow->hide();
    connect(m_filterField, &QLineEdit::textChanged, this, [this] { readPresenter(); });
    connect(m_clearFilter, &QToolButton::clicked, this, [this] { m_filterField->clear(); });
    // toggleFilter flips the state, so the check makes sure that Escape can only close the filter,
    // never open it.
    onEscape(m_filterField, [this] {
        if (m_filteringColumn)
            toggleFilter();
    });
    stack->addWidget(m_filterRow);

    m_noMatches = new QLabel(u"No matches"_s, this);
    m_noMatches->setObjectName(u"noMatches"_s);
    m_noMatches->setAlignment(Qt::AlignCenter);
    m_noMatches->setFont(Kit::font(Kit::TextStyle::caption));
    m_noMatches->setContentsMargins(0, 8, 0, 8);
    m_noMatches->hide();
    stack->addWidget(m_noMatches);

    m_list = new CardListView(this);
    m_list->setModel(&m_cards);
    // setItemDelegate does not take ownership; the list as parent does. The delegate asks the
    // boards model through this callback whether a card is running, so the list itself needs no
    // link to that model.
    auto *chips = new CardChipDelegate([this](const QUuid &id) { return m_boards.isCardRunning(id); }, m_list);
    m_list->setItemDelegate(chips);
    m_pulse = new Kit::Pulse(m_list->viewport());
    connect(m_pulse, &Kit::Pulse::opacityChanged, chips, &CardChipDelegate::setPulse);
    connect(m_list, &CardListView::toggleRequested, this, [this](const QUuid &id) { m_boards.toggleCardCompleted(id); });
    connect(m_list, &CardListView::openRequested, this, &ColumnView::openCard);
    connect(m_list, &CardListView::moveRequested, this, &ColumnView::moveCardByKey);
    connect(m_list, &CardListView::menuRequested, this, [this](const QUuid &id, const QPoint &at) {
        // The menu is built for one popup and deletes itself on closing, since popup returns at
        // once and nothing here keeps the pointer.
        QMenu *menu = cardMenu(id, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    stack->addWidget(m_list, 1);

    // Drags over the fields are the column's: a card's id is never typed into them.
    for (QLineEdit *field : {m_renameField, m_newCardField, m_filterField})
        field->setAcceptDrops(false);
    // Must stay last: it reads the filter field and sets the list, the header and the rows, so all
    // of them have to exist. It also makes the first presenter, which painting and the other
    // methods use without a null check.
    readPresenter();
}

ColumnView::~ColumnView() = default;

QToolButton *ColumnView::symbolButton(const QString &name, const QString &symbol, ColorRole role, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIconSize(QSize(kSymbol, kSymbol));
    button->setCursor(Qt::ArrowCursor);
    button->setStyleSheet(u"QToolButton { border: none; background: transparent; padding: 1px; }"_s);
    // Set through m_symbols so that changeEvent can redraw the symbol in the new colours when the
    // palette changes.
    m_symbols.set(button, symbol, role);
    return button;
}

void ColumnView::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        m_symbols.refresh(this);
        // The labels carry their colours in style sheets written out as fixed values, so a new
        // palette reaches them only when readHeader writes them again.
        readHeader();
    }
}

void ColumnView::buildHeader()
{
    m_header = new ColumnHeader(this);
    m_header->setObjectName(u"columnHeader"_s);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    m_title = new QLabel(m_header);
    m_title->setObjectName(u"columnTitle"_s);
    m_title->setFont(Kit::font(Kit::TextStyle::subheadline, QFont::DemiBold));
    m_title->setTextFormat(Qt::PlainText);
    // Gives the header the label it needs to tell a double click on the title from one elsewhere
    // in the row.
    m_header->title = m_title;
    row->addWidget(m_title);

    m_renameField = new QLineEdit(m_header);
    m_renameField->setObjectName(u"renameField"_s);
    m_renameField->setPlaceholderText(u"Column name"_s);
    m_renameField->setFont(Kit::font(Kit::TextStyle::subheadline));
    m_renameField->hide();
    connect(m_renameField, &QLineEdit::returnPressed, this, &ColumnView::commitRename);
    onEscape(m_renameField, [this] { cancelRename(); });
    row->addWidget(m_renameField, 1);

    m_count = new QLabel(m_header);
    m_count->setObjectName(u"cardCount"_s);
    m_count->setFont(Kit::font(Kit::TextStyle::caption2));
    row->addWidget(m_count);
    m_done = new QLabel(m_header);
    m_done->setObjectName(u"hiddenDone"_s);
    m_done->setFont(Kit::font(Kit::TextStyle::caption2));
    row->addWidget(m_done);

    m_gear = symbolButton(u"actionGear"_s, u"gearshape.fill"_s, ColorRole::orange, m_header);
    connect(m_gear, &QToolButton::clicked, this, &ColumnView::presentActionEditor);
    row->addWidget(m_gear);
    m_run = symbolButton(u"actionRun"_s, u"play.circle.fill"_s, ColorRole::indigo, m_header);
    connect(m_run, &QToolButton::clicked, this, [this] { m_boards.runColumnAction(m_board.id, m_columnID); });
    row->addWidget(m_run);
    m_runningMark = new QLabel(m_header);
    m_runningMark->setObjectName(u"batchRunning"_s);
    m_symbols.set(m_runningMark, u"circle.hexagongrid.fill"_s, ColorRole::indigo, kSymbol);
    m_runningMark->setToolTip(u"Batch action running"_s);
    m_runningPulse = new Kit::Pulse(m_runningMark);
    // The mark is a plain label: it takes the pulse's opacity through an
    // effect that lives only while the opacity is below full.
    connect(m_runningPulse, &Kit::Pulse::opacityChanged, m_runningMark, [mark = m_runningMark](qreal opacity) {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(mark->graphicsEffect());
        if (opacity >= 1.0) {
            if (effect)
                mark->setGraphicsEffect(nullptr);
            return;
        }
        if (!effect) {
            effect = new QGraphicsOpacityEffect(mark);
            mark->setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
    });
    row->addWidget(m_runningMark);

    m_eye = symbolButton(u"hideCompletedToggle"_s, u"eye"_s, ColorRole::secondary, m_header);
    connect(m_eye, &QToolButton::clicked, this,
            [this] { m_boards.toggleColumnHideCompleted(m_board.id, m_columnID); });
    row->addWidget(m_eye);
    m_filterToggle = symbolButton(u"columnFilterToggle"_s, u"magnifyingglass"_s, ColorRole::secondary, m_header);
    connect(m_filterToggle, &QToolButton::clicked, this, &ColumnView::toggleFilter);
    row->addWidget(m_filterToggle);
    row->addStretch(1);

    m_confirmRename = symbolButton(u"confirmRename"_s, u"checkmark.circle.fill"_s, ColorRole::green, m_header);
    connect(m_confirmRename, &QToolButton::clicked, this, &ColumnView::commitRename);
    row->addWidget(m_confirmRename);
    m_cancelRename = symbolButton(u"cancelRename"_s, u"xmark.circle.fill"_s, ColorRole::secondary, m_header);
    connect(m_cancelRename, &QToolButton::clicked, this, &ColumnView::cancelRename);
    row->addWidget(m_cancelRename);
    m_add = symbolButton(u"addCard"_s, u"plus"_s, ColorRole::secondary, m_header);
    m_add->setToolTip(u"Add a card"_s);
    connect(m_add, &QToolButton::clicked, this, &ColumnView::startNewCard);
    row->addWidget(m_add);
}

void ColumnView::setBoard(const PersistedBoard &board)
{
    m_board = board;
    readPresenter();
}

void ColumnView::setSearchQuery(const QString &query)
{
    // An unchanged query would rebuild the presenter and reset the card model for nothing.
    if (query == m_searchQuery)
        return;
    m_searchQuery = query;
    readPresenter();
}

void ColumnView::refreshRunning()
{
    readHeader();
    // Running is not part of the cards' data, so the model sees no change of its own and the chips
    // have to be told to paint again.
    m_cards.repaintAll();
}

// The one place where the presenter is made. It must run after any change to the board, the search
// or the filter; a change to the renaming or adding flag alone needs only readHeader. The old
// presenter is destroyed here, so a reference taken from it, such as its cards, must not be used
// afterwards.
void ColumnView::readPresenter()
{
    const Column *column = nullptr;
    for (const Column &c : m_board.columns) {
        if (c.id == m_columnID)
            column = &c;
    }
    // A board that no longer has this column gives an empty one with the same id, so the presenter
    // is there in any case and nothing else has to handle a missing column.
    const Column shown = column ? *column : Column{.id = m_columnID};
    m_presenter = std::make_unique<ColumnPresenter>(
        m_board, shown, ColumnPresenter::Filter{m_searchQuery, m_filteringColumn, m_filterField->text()},
        m_boards.isColumnActionRunning(m_columnID));
    m_cards.setColumnTitle(m_presenter->column().title);
    m_cards.setCards(m_presenter->cards());
    // An empty list is no Tab stop: it would show the keyboard nothing.
    m_list->setFocusPolicy(m_cards.rowCount() > 0 ? Qt::StrongFocus : Qt::NoFocus);
    readHeader();
    // Comes after setCards, because the followed card can be found only among the new rows.
    takeFollowedCard();
}

// Turns an arrow into the drop that would have the same effect, so keys and mouse follow the same
// rules. A move across columns is only signalled, since this view knows no neighbours. Any
// direction other than Left, Right or Up counts as Down.
void ColumnView::moveCardByKey(const QUuid &cardID, Qt::Key direction)
{
    const int row = m_cards.rowOf(cardID);
    // The card may have been filtered out or removed since the key was pressed.
    if (row < 0)
        return;
    if (direction == Qt::Key_Left || direction == Qt::Key_Right) {
        Q_EMIT moveCardAcross(cardID, direction == Qt::Key_Left ? -1 : 1);
        return;
    }
    const QList<Card> &shown = m_presenter->cards();
    const QString payload = ColumnDrop::cardPayload(cardID);
    ColumnDrop::Decision decision;
    if (direction == Qt::Key_Up) {
        if (row == 0)
            return;
        // Dropped on the card above, it takes that card's place.
        decision = ColumnDrop::onCard(m_board, m_columnID, shown, row - 1, payload);
    } else {
        // With four cards A, B, C, D: B is row 1, 1 + 2 = 3 is a row, so it drops on D and gives
        // A, C, B, D. C is row 2, 2 + 2 = 4 is past the end, so it drops on the column. D has
        // nothing below it and stays.
        if (row + 1 >= int(shown.size()))
            return;
        // Dropped on the card after next it lands above that one; past the
        // last card, on the column, which puts it at the end.
        decision = row + 2 < int(shown.size())
                       ? ColumnDrop::onCard(m_board, m_columnID, shown, row + 2, payload)
                       : ColumnDrop::onColumn(m_board, m_columnID, m_presenter->columnIndex(), payload);
    }
    if (!decision.accepted())
        return;
    // Set before apply, so that a redraw that happens inside that call already knows which card to
    // follow.
    m_followedCard = cardID;
    // The keyboard follows the card once the board's redraw shows it moved.
    ColumnDrop::apply(m_boards, m_board.id, m_columnID, decision);
}

QWidget *ColumnView::firstControl() const
{
    for (QWidget *control : findChildren<QWidget *>()) {
        // isVisibleTo asks whether the control would show if the column did, so this works before
        // the column is on the screen. An empty list has no Tab focus and is passed over; null
        // means that nothing here can take the focus.
        if ((control->focusPolicy() & Qt::TabFocus) && control->isVisibleTo(this) && control->isEnabled())
            return control;
    }
    return nullptr;
}

// The receiving end of a move across columns: the card is treated as if it had been dropped on the
// column itself, not on one of its cards. A refused move changes nothing, and no card is followed.
void ColumnView::receiveCard(const QUuid &cardID)
{
    const ColumnDrop::Decision decision = ColumnDrop::onColumn(m_board, m_columnID, m_presenter->columnIndex(),
                                                               ColumnDrop::cardPayload(cardID));
    if (!decision.accepted())
        return;
    m_followedCard = cardID;
    ColumnDrop::apply(m_boards, m_board.id, m_columnID, decision);
}

void ColumnView::takeFollowedCard()
{
    if (!m_followedCard)
        return;
    const int row = m_cards.rowOf(*m_followedCard);
    // Not shown yet, so the id is kept and the next redraw tries again. This is the usual case for
    // a card coming from another column until the new board arrives.
    if (row < 0)
        return;
    // Cleared once the card is found, so later redraws leave the focus and the scroll position
    // where the user has put them.
    m_followedCard.reset();
    const QModelIndex index = m_cards.index(row);
    // The keyboard moved it: the ring goes with it.
    if (!m_list->hasFocus())
        m_list->setFocus(Qt::ShortcutFocusReason);
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    m_list->scrollTo(index);
    m_list->viewport()->update();
    // Announces the row rather than the list: the child number is the row, as the list's
    // accessible interface counts its children. The description is what changed, because it says
    // where the card stands.
    QAccessibleEvent moved(m_list, QAccessible::DescriptionChanged);
    moved.setChild(row);
    QAccessible::updateAccessibility(&moved);
}

// Sets every control from the presenter and the flags, whatever was shown before, so it can run at
// any time after the first readPresenter and as often as needed. It does not rebuild the
// presenter.
void ColumnView::readHeader()
{
    const ColumnPresenter &p = *m_presenter;
    const QColor secondary = Kit::color(ColorRole::secondary, this);
    m_title->setText(p.column().title);
    m_list->setAccessibleName(p.cardListName());
    m_title->setVisible(!m_renaming);
    m_renameField->setVisible(m_renaming);
    m_count->setText(p.countText());
    // HexArgb writes the alpha as well; the plain form would drop it and turn a translucent colour
    // solid.
    m_count->setStyleSheet(u"color: %1;"_s.arg(secondary.name(QColor::HexArgb)));
    const std::optional<QString> done = p.hiddenDoneText();
    m_done->setVisible(done.has_value());
    m_done->setText(done.value_or(QString()));
    m_done->setStyleSheet(u"color: %1;"_s.arg(Kit::color(ColorRole::tertiary, this).name(QColor::HexArgb)));

    const bool automated = p.column().isAutomated();
    m_gear->setVisible(automated);
    m_gear->setToolTip(p.actionGearHelp());
    const ColumnPresenter::RunControl control = p.runControl();
    m_run->setVisible(control == ColumnPresenter::RunControl::run);
    m_run->setToolTip(p.actionRunHelp());
    m_runningMark->setVisible(control == ColumnPresenter::RunControl::running);
    m_runningPulse->setRunning(control == ColumnPresenter::RunControl::running);

    m_eye->setVisible(p.showsHideCompletedToggle());
    m_symbols.set(m_eye, p.hideCompletedSymbol(), ColorRole::secondary, this);
    m_eye->setToolTip(p.hideCompletedHelp());
    setNameIfChanged(m_eye, p.hideCompletedName());
    m_symbols.set(m_filterToggle, u"magnifyingglass"_s,
                  m_filteringColumn ? ColorRole::accent : ColorRole::secondary, this);
    m_filterToggle->setToolTip(p.filterToggleHelp());
    setNameIfChanged(m_filterToggle, p.filterToggleName());
    setNameIfChanged(m_add, p.addCardName());

    m_confirmRename->setVisible(m_renaming);
    m_cancelRename->setVisible(m_renaming);
    m_add->setVisible(!m_renaming);
    m_newCardField->setVisible(m_addingCard);
    m_filterRow->setVisible(m_filteringColumn);
    m_clearFilter->setVisible(!m_filterField->text().isEmpty());
    m_noMatches->setVisible(p.showsNoMatches());
    m_noMatches->setStyleSheet(u"color: %1;"_s.arg(Kit::color(ColorRole::tertiary, this).name(QColor::HexArgb)));

    // The chips pulse while at least one card shown here is running. A card without a session is
    // passed over before the model is asked, and a running card that is filtered out does not keep
    // the pulse going.
    bool running = false;
    for (const Card &card : p.cards()) {
        if (card.sessionID && m_boards.isCardRunning(card.id)) {
            running = true;
            break;
        }
    }
    m_pulse->setRunning(running);
    // The column's own tint comes from the presenter as well, so the frame is painted again along
    // with its controls.
    update();
}

// Fills the field with the present title before showing it, so that pressing Return at once keeps
// the name.
void ColumnView::startRename()
{
    m_renameField->setText(m_presenter->column().title);
    m_renaming = true;
    readHeader();
}

void ColumnView::commitRename()
{
    const QString title = m_renameField->text().trimmed();
    // Leaves the renaming state before the model is called, so a redraw inside that call already
    // shows the title again. A name of nothing but spaces is trimmed to empty and the old title
    // stays.
    m_renaming = false;
    if (!title.isEmpty())
        m_boards.renameColumn(m_board.id, m_columnID, title);
    readHeader();
}

void ColumnView::cancelRename()
{
    m_renaming = false;
    readHeader();
}

void ColumnView::startNewCard()
{
    m_newCardField->clear();
    m_addingCard = true;
    readHeader();
    m_newCardField->setFocus();
}

void ColumnView::commitNewCard()
{
    // Taken before the field is cleared; the state is reset before the model is called, so a
    // redraw from addCard does not bring the field back.
    const QString title = m_newCardField->text();
    m_newCardField->clear();
    m_addingCard = false;
    m_boards.addCard(m_board.id, m_columnID, title, std::nullopt);
    readHeader();
}

void ColumnView::cancelNewCard()
{
    m_addingCard = false;
    m_newCardField->clear();
    readHeader();
}

void ColumnView::toggleFilter()
{
    m_filteringColumn = !m_filteringColumn;
    if (!m_filteringColumn) {
        // Clearing would send textChanged and run readPresenter once for that and again below.
        // With the signal blocked, the closed filter and the empty text take effect together, in
        // one pass.
        const QSignalBlocker quiet(m_filterField);
        m_filterField->clear();
    }
    readPresenter();
    if (m_filteringColumn)
        m_filterField->setFocus();
}

// Counts among the cards shown, which a filter can make fewer than the cards the column holds; the
// shown cards are passed along so the position can be found in the full list.
qsizetype ColumnView::fullIndex(qsizetype visible) const
{
    return ColumnDrop::fullIndex(m_board, m_columnID, m_presenter->cards(), visible);
}

// Opens the editor and returns at once. The window is its parent and it deletes itself on closing,
// so a caller should not keep the returned pointer for longer than that.
ColumnActionEditor *ColumnView::presentActionEditor()
{
    m_editingAction = true;
    Q_EMIT editActionRequested();
    // An editor still open is replaced. The guarded pointer is null once an editor has deleted
    // itself, and deleting null does nothing.
    delete m_actionEditor.data();
    // Each opening starts from the column as stored now.
    auto *editor = new ColumnActionEditor(m_boards, m_board, m_presenter->column(), window());
    editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor, &QDialog::finished, this, [this] { m_editingAction = false; });
    m_actionEditor = editor;
    editor->open();
    return editor;
}

ColumnActionEditor *ColumnView::actionEditor() const
{
    return m_actionEditor;
}

// Builds a new menu on each call from the presenter's entries as they are now. The caller decides
// when it goes: by its parent, or by having it delete itself on closing as contextMenuEvent does.
QMenu *ColumnView::columnMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const QColor secondary = Kit::color(ColorRole::secondary, this);
    for (const ColumnPresenter::MenuEntry &entry : m_presenter->menu()) {
        if (entry.separator) {
            menu->addSeparator();
            continue;
        }
        if (entry.action == ColumnPresenter::MenuAction::sort) {
            QMenu *sort = menu->addMenu(Kit::symbolIcon(entry.symbol, secondary), entry.text);
            auto *group = new QActionGroup(sort);
            group->setExclusive(true);
            const std::optional<CardSortKey> current = m_presenter->sortSelection();
            for (const ColumnPresenter::SortChoice &choice : ColumnPresenter::sortChoices()) {
                QAction *action = sort->addAction(choice.text);
                action->setCheckable(true);
                // Both sides may be empty: a column without a sort key can match only a choice
                // that has none either.
                action->setChecked(choice.key == current);
                group->addAction(action);
                // Copied for the lambda, which runs long after the loop's reference to the choice
                // has ended.
                const std::optional<CardSortKey> key = choice.key;
                connect(action, &QAction::triggered, this,
                        [this, key] { m_boards.sortColumn(m_board.id, m_columnID, key); });
            }
            continue;
        }
        QAction *action = menu->addAction(
            Kit::symbolIcon(entry.symbol, entry.destructive ? Kit::color(ColorRole::red, this) : secondary),
            entry.text);
        action->setEnabled(entry.enabled);
        switch (entry.action) {
        case ColumnPresenter::MenuAction::rename:
            connect(action, &QAction::triggered, this, &ColumnView::startRename);
            break;
        case ColumnPresenter::MenuAction::editAction:
            connect(action, &QAction::triggered, this, &ColumnView::presentActionEditor);
            break;
        case ColumnPresenter::MenuAction::moveLeft:
            // The column only asks to be moved, -1 for left and 1 for right; its place on the
            // board is not its own to change.
            connect(action, &QAction::triggered, this, [this] { Q_EMIT moveColumn(-1); });
            break;
        case ColumnPresenter::MenuAction::moveRight:
            connect(action, &QAction::triggered, this, [this] { Q_EMIT moveColumn(1); });
            break;
        case ColumnPresenter::MenuAction::toggleHideCompleted:
            connect(action, &QAction::triggered, this,
                    [this] { m_boards.toggleColumnHideCompleted(m_board.id, m_columnID); });
            break;
        case ColumnPresenter::MenuAction::deleteColumn:
            connect(action, &QAction::triggered, this, [this] { confirmDelete(); });
            break;
        // Handled above, before the common action is made; listed so that the switch covers this
        // value too.
        case ColumnPresenter::MenuAction::sort:
            break;
        }
    }
    return menu;
}

QMenu *ColumnView::cardMenu(const QUuid &cardID, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const int row = m_cards.rowOf(cardID);
    // A card that is no longer shown has no row and is offered as not completed, instead of
    // reading the model at -1.
    const bool completed = row >= 0 && m_cards.cardAt(row).resolvedCompleted();
    const QColor secondary = Kit::color(ColorRole::secondary, this);
    QAction *toggle = menu->addAction(Kit::symbolIcon(completed ? u"circle"_s : u"checkmark.circle"_s, secondary),
                                      completed ? u"Mark Incomplete"_s : u"Mark Complete"_s);
    // Keeps the id and not the row, so if the cards shift while the menu is open, the action still
    // reaches the card it was opened for.
    connect(toggle, &QAction::triggered, this, [this, cardID] { m_boards.toggleCardCompleted(cardID); });
    menu->addSeparator();
    QAction *remove = menu->addAction(Kit::symbolIcon(u"trash"_s, Kit::color(ColorRole::red, this)), u"Delete Card"_s);
    connect(remove, &QAction::triggered, this, [this, cardID] { m_boards.deleteCard(cardID); });
    return menu;
}

QMessageBox *ColumnView::confirmDelete()
{
    auto *box = new QMessageBox(QMessageBox::Warning, m_presenter->deleteTitle(), m_presenter->deleteMessage(),
                                QMessageBox::NoButton, window());
    box->setObjectName(u"deleteColumnConfirmation"_s);
    // Column names are the user's text; as plain text, a name with angle brackets is shown as
    // typed instead of being read as markup.
    box->setTextFormat(Qt::PlainText);
    // Replaces the message passed to the constructor, so the question stands as the main text with
    // the explanation below it.
    box->setText(m_presenter->deleteTitle());
    box->setInformativeText(m_presenter->deleteMessage());
    QPushButton *remove = box->addButton(u"Delete"_s, QMessageBox::DestructiveRole);
    box->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const QUuid boardID = m_board.id;
    const QUuid columnID = m_columnID;
    // The box belongs to the window and may outlive this column, for instance when a redraw drops
    // it. So the handler hangs on the box, holds copies of both ids and a guarded pointer to the
    // model, and never uses the column.
    QPointer<BoardsViewModel> boards(&m_boards);
    connect(box, &QMessageBox::buttonClicked, box, [boards, remove, boardID, columnID](QAbstractButton *button) {
        if (button == remove && boards)
            boards->deleteColumn(boardID, columnID);
    });
    box->open();
    return box;
}

void ColumnView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A column without a colour of its own takes the accent colour.
    const QColor base = m_presenter->color().value_or(Kit::color(ColorRole::accent, this));
    QColor fill = base;
    fill.setAlphaF(m_dropTargeted ? 0.16 : 0.06);
    // Half of the 1.5 wide outline lies on each side of its path, so an inset of 0.75 keeps it
    // inside the widget instead of cutting off its outer half.
    const QRectF frame = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    Kit::paintCard(painter, frame, fill, 10);
    if (m_dropTargeted) {
        QPen pen(Kit::color(ColorRole::accent, this, 0.6));
        pen.setWidthF(1.5);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame, 10, 10);
    }
}

void ColumnView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = columnMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

std::optional<int> ColumnView::cardRowAt(const QPoint &position) const
{
    const QPoint inList = m_list->viewport()->mapFrom(this, position);
    // Checked first, because a point over the header or the fields maps to a position outside the
    // viewport and is no card's. Nullopt stands for the column itself, which also covers the gaps
    // between chips.
    if (!m_list->viewport()->rect().contains(inList))
        return std::nullopt;
    const QModelIndex index = m_list->indexAt(inList);
    if (!index.isValid())
        return std::nullopt;
    return index.row();
}

// Holds the whole hover state of a drag. During a drag either a row or the column is the target,
// never both; nullopt with false clears the two when the drag leaves or drops.
void ColumnView::hover(std::optional<int> row, bool overColumn, const QPointF &position)
{
    // Worked out before the fields are overwritten. From row 2 to row 3 counts as entering, moving
    // about within row 3 does not, and neither does clearing, which the test further down leaves
    // out.
    const bool entered = row != m_dropCardIndex || overColumn != m_dropTargeted;
    m_dropCardIndex = row;
    m_dropTargeted = overColumn;
    // Moves come in many times a second; the chips are painted again only when the marked row
    // changes.
    if (CardChipDelegate *chips = m_list->chips(); chips && chips->dropRow() != row) {
        chips->setDropRow(row);
        m_list->viewport()->update();
    }
    update();
    if (!m_autoscroll)
        return;
    m_autoscroll->dragMoved(this, position);
    if (entered && (row || overColumn))
        m_autoscroll->dragEntered();
}

void ColumnView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // Accepts whatever carries text, since that is all that can be told here; ColumnDrop judges
    // the content when it is dropped.
    event->acceptProposedAction();
    const QPoint at = event->position().toPoint();
    const std::optional<int> row = cardRowAt(at);
    hover(row, !row, event->position());
}

void ColumnView::dragMoveEvent(QDragMoveEvent *event)
{
    const QPoint at = event->position().toPoint();
    const std::optional<int> row = cardRowAt(at);
    hover(row, !row, event->position());
    event->acceptProposedAction();
}

void ColumnView::dragLeaveEvent(QDragLeaveEvent *)
{
    hover(std::nullopt, false, {});
    // Comes after hover, which itself reports a move to the autoscroll; the other way round, that
    // report would follow the leave.
    if (m_autoscroll)
        m_autoscroll->dragLeft();
}

void ColumnView::dropEvent(QDropEvent *event)
{
    const std::optional<QString> text = droppedText(event->mimeData());
    const std::optional<int> row = cardRowAt(event->position().toPoint());
    const ColumnDrop::Decision decision =
        row ? ColumnDrop::onCard(m_board, m_columnID, m_presenter->cards(), *row, text)
            : ColumnDrop::onColumn(m_board, m_columnID, m_presenter->columnIndex(), text);
    // Qt sends no leave event after a drop, so the marks have to be cleared here, for a refused
    // drop as well as an accepted one.
    hover(std::nullopt, false, {});
    if (!decision.accepted()) {
        // Tells the drag's source that nothing was moved.
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    // The card list removes no row for a move: its model has none to remove,
    // and the board model moves the card.
    event->acceptProposedAction();
    ColumnDrop::apply(m_boards, m_board.id, m_columnID, decision);
}

} // namespace pellox
