#include "AppUI/Notebook/NotebookView.h"

#include "AppUI/Kit/ElidedTextEdit.h"
#include "AppModel/Notebook/CellRuns.h"
#include "AppModel/Notebook/NotebookCellsModel.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/WorkspaceClock.h"
#include "AppModel/Transcript/ElidedCopy.h"
#include "AppModel/Transcript/SubagentsCardTexts.h"
#include "AppUI/Kit/Spinner.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Notebook/NotebookCellView.h"
#include "AppUI/Notebook/NotebookListView.h"
#include "AppUI/Files/DiffView.h"
#include "AppUI/Notebook/MarkdownText.h"
#include "AppUI/Notebook/RichOutputsWebView.h"
#include "AppUI/Sidebar/GradientEmptyState.h"
#include "AppUI/Transcript/LiveWidgetPool.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QWheelEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace pellox {

using NotebookViewLogic::ExpandAction;
using std::chrono::milliseconds;

namespace {

using TextRegion = NotebookCellView::TextRegion;

// The read-only view lent over a card's plain text (code or stream output):
// it selects and copies; code keeps its lines unwrapped and scrolls sideways.
class CellTextView : public ElidedTextEdit
{
public:
    explicit CellTextView(QWidget *parent) : ElidedTextEdit(parent)
    {
        setObjectName(u"notebookTextView"_s);
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        document()->setDocumentMargin(0);
        setBackgroundVisible(false);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        setFocusPolicy(Qt::ClickFocus);
        // The card shows the whole text: a selection dragged past its foot
        // must not scroll its first lines away.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            if (value != 0)
                verticalScrollBar()->setValue(0);
        });
    }

    void showText(const NotebookCellView::SelectableText &text)
    {
        setShownAndWhole(text.text, text.whole);
        setFont(text.font);
        QPalette colors = palette();
        colors.setColor(QPalette::Text, text.color);
        colors.setColor(QPalette::Base, Qt::transparent);
        setPalette(colors);
        setLineWrapMode(text.region == TextRegion::source ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setPlainText(text.text);
        // The highlighting as painted: a plain text's positions are the document's.
        QTextCursor cursor(document());
        for (const QTextLayout::FormatRange &range : text.formats) {
            cursor.setPosition(range.start);
            cursor.setPosition(range.start + range.length, QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(range.format);
        }
    }

};

// The workspace clock's reading as the follow tracker's time.
FollowBottomTracker::Clock trackerClock(WorkspaceClock &clock)
{
    return [&clock] {
        return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<milliseconds>(clock.now()).count(),
                                              Qt::UTC);
    };
}

// Runs `work` on the view after `delay`, unless the view went first.
QCoro::Task<> later(QPointer<NotebookView> view, WorkspaceClock *clock, milliseconds delay, CancelToken alive,
                    std::function<void(NotebookView &)> work)
{
    co_await clock->sleep(delay, alive);
    if (view && !alive.isCancelled())
        work(*view);
}

// The list of cards, with room at its two ends beyond each card's own.
class NotebookList : public NotebookListView
{
public:
    explicit NotebookList(QWidget *parent) : NotebookListView(parent)
    {
        // Kept outside the scrolled cards: which card is the first or the
        // last changes as cells arrive, and a card whose height followed that
        // would be measured again at each change.
        const int extra = NotebookCellView::stackPadding - NotebookCellView::stackMarginV;
        setViewportMargins(0, extra, 0, extra);
    }
};

} // namespace

NotebookView::NotebookView(AgentViewModel &model, QWidget *parent) : NotebookView(model, WorkspaceClock::system(), parent)
{
}

NotebookView::NotebookView(AgentViewModel &model, WorkspaceClock &clock, QWidget *parent)
    : QWidget(parent), m_model(&model), m_clock(clock), m_tracker(m_autoFollow, m_lastScrollTime, trackerClock(clock))
{
    setObjectName(u"NotebookView"_s);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_empty = new GradientEmptyState(u"book"_s, u"Empty notebook"_s,
                                     u"The agent's code and outputs — and this conversation — will appear here."_s,
                                     {ColorRole::indigo, ColorRole::blue}, true, this);
    m_empty->setMinimumHeight(320);
    // Measures only the cells that arrive or change: a long notebook's newest
    // cell costs the turn's end no more than a short one's.
    m_list = new NotebookList(this);
    m_list->setObjectName(u"notebookList"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setMouseTracking(true);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setUniformItemSizes(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    m_rows = new NotebookCellsModel(model, this);
    m_list->setModel(m_rows);
    m_cells = new NotebookCellView(
        *m_rows,
        [this](const Cell &cell) {
            NotebookCellView::Inputs in;
            in.collapsed = NotebookCellLogic::isCollapsed(cell);
            in.hasExpand = expandAction(cell) != nullptr;
            in.hasRun = NotebookViewLogic::canRun(cell);
            in.hasRunAbove = in.hasRun;
            in.running = m_model && m_model->rerunningCell() == cell.id;
            in.errored = m_model && m_model->runErrored().contains(cell.id);
            return in;
        },
        [this](const Cell &cell, NotebookCellView::Control control) {
            switch (control) {
            case NotebookCellView::Control::toggle:
                if (m_model)
                    m_model->toggleCellCollapsed(cell.id);
                break;
            case NotebookCellView::Control::run:
                runCell(cell);
                break;
            case NotebookCellView::Control::runAbove:
                runAbove(cell);
                break;
            case NotebookCellView::Control::expand:
                if (const auto action = expandAction(cell))
                    action();
                break;
            }
        },
        this);
    m_list->setItemDelegate(m_cells);
    connect(m_cells, &NotebookCellView::rowChanged, this, [this] {
        m_list->doItemsLayout();
        // A card changed height: the views lent to it and below it move.
        m_pool->schedulePlace();
        m_livePool->schedulePlace();
    });
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_list);

    // Visible cards with rich outputs borrow a web view from the bounded pool.
    m_pool = new LiveWidgetPool(
        *m_list, webViewCapacity, NotebookCellsModel::IdRole,
        [this](const QModelIndex &index, const QRect &rowRect) -> std::optional<LiveWidgetPool::Need> {
            const Cell *cell = m_rows->cell(index.row());
            if (!cell || !m_list->isVisible())
                return std::nullopt;
            const QRect card = NotebookCellView::cardRect(rowRect);
            const QRect web = m_cells->geometry(*cell, card.width()).web;
            if (web.isEmpty())
                return std::nullopt;
            QList<Output> rich = NotebookCellLogic::richSelection(cell->outputs);
            return LiveWidgetPool::Need{u"richOutputs"_s, web.translated(card.topLeft()), outputsStamp(*cell),
                                        [rich](QWidget &widget) {
                                            static_cast<RichOutputsWebView &>(widget).setOutputs(rich);
                                        }};
        },
        [](const QString &, QWidget *parent) -> QWidget * {
            auto *made = new RichOutputsWebView(parent);
            made->setObjectName(u"notebookWebView"_s);
            return made;
        });
    // Back in the pool: the empty page, so that the card's frames (a chart's
    // library among them) leave the renderer's memory until the view is lent again.
    m_pool->onGiveBack = [](QWidget &widget) { static_cast<RichOutputsWebView &>(widget).setOutputs({}); };
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_rows, signal, m_pool, &LiveWidgetPool::schedulePlace);
    connect(m_rows, &QAbstractItemModel::dataChanged, m_pool, &LiveWidgetPool::schedulePlace);
    connect(m_rows, &QAbstractItemModel::modelReset, m_pool, &LiveWidgetPool::schedulePlace);

    // Diff cards on screen borrow a diff view, so that a long change reads
    // whole inside its 320 points; the text a user pressed into borrows a text
    // view that selects and copies.
    m_livePool = new LiveWidgetPool(
        *m_list, liveViewCapacity, NotebookCellsModel::IdRole,
        [this](const QModelIndex &index, const QRect &rowRect) -> std::optional<LiveWidgetPool::Need> {
            const Cell *cell = m_rows->cell(index.row());
            if (!cell || !m_list->isVisible())
                return std::nullopt;
            const QRect card = NotebookCellView::cardRect(rowRect);
            if (!m_textLoan.isNull() && cell->id == m_textLoan) {
                const std::optional<NotebookCellView::SelectableText> text = m_cells->selectableText(
                    *cell, card.width(), TextRegion(m_textRegion), m_list->viewport());
                if (!text)
                    return std::nullopt;
                const NotebookCellView::SelectableText shown = *text;
                const QRect rect = shown.rect.translated(card.topLeft());
                const int offset = m_cells->codeOffset(cell->id);
                if (shown.isMarkdown)
                    return LiveWidgetPool::Need{u"markdownText"_s, rect, qHash(shown.text), [shown](QWidget &widget) {
                                                    auto &view = static_cast<MarkdownText &>(widget);
                                                    view.setFont(shown.font);
                                                    // A fresh layout: no selection is left from an earlier loan.
                                                    view.setMarkdown(QString());
                                                    view.setMarkdown(shown.text);
                                                }};
                // A little room below so that the view never cuts its last line; unwrapped
                // code gets a whole line of the view's own spacing for each of its lines.
                QRect room = rect.adjusted(0, 0, 0, 4);
                if (shown.region == TextRegion::source)
                    room.setHeight(std::max(room.height(), int(shown.text.count(u'\n') + 1)
                                                              * QFontMetrics(shown.font).lineSpacing() + 4));
                return LiveWidgetPool::Need{u"plainText"_s, room,
                                            qHash(shown.text) ^ size_t(shown.region), [shown, offset](QWidget &widget) {
                                                auto &view = static_cast<CellTextView &>(widget);
                                                view.showText(shown);
                                                view.horizontalScrollBar()->setValue(offset);
                                            }};
            }
            const QRect diff = m_cells->geometry(*cell, card.width()).diff;
            const std::optional<ChangePreview> preview = NotebookCellLogic::changePreview(*cell);
            if (diff.isEmpty() || !preview)
                return std::nullopt;
            return LiveWidgetPool::Need{u"diffView"_s, diff.translated(card.topLeft()),
                                        qHash(preview->path) ^ qHash(preview->before) ^ qHash(preview->after),
                                        [preview](QWidget &widget) { static_cast<DiffView &>(widget).setPreview(*preview); }};
        },
        [this](const QString &kind, QWidget *parent) -> QWidget * {
            if (kind == u"diffView"_s) {
                auto *diff = new DiffView(ChangePreview(), NotebookCellView::diffMaxHeight, nullptr, parent);
                diff->setObjectName(u"notebookDiffView"_s);
                return diff;
            }
            if (kind == u"markdownText"_s) {
                auto *text = new MarkdownText(parent);
                text->setObjectName(u"notebookMarkdownView"_s);
                // Over a card, whose layout is bounded.
                text->setBounded(true);
                return text;
            }
            auto *text = new CellTextView(parent);
            // A selection dragged past the edge scrolls the code; the card follows.
            connect(text->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
                const int row = rowOfCell(m_textLoan);
                const Cell *cell = row >= 0 ? m_rows->cell(row) : nullptr;
                if (cell && TextRegion(m_textRegion) == TextRegion::source)
                    m_cells->setCodeOffset(*cell, cardRect(row).width(), value);
            });
            return text;
        });
    m_cells->setHasLiveDiff([this](const QUuid &cell) {
        return qobject_cast<DiffView *>(m_livePool->lentTo(cell)) != nullptr;
    });
    // Loans change hands: the cards that gained or lost a live view paint again.
    connect(m_livePool, &LiveWidgetPool::placed, m_list->viewport(), qOverload<>(&QWidget::update));
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_rows, signal, m_livePool, &LiveWidgetPool::schedulePlace);
    connect(m_rows, &QAbstractItemModel::dataChanged, m_livePool, &LiveWidgetPool::schedulePlace);
    connect(m_rows, &QAbstractItemModel::modelReset, m_livePool, &LiveWidgetPool::schedulePlace);
    // The lent text view goes back when its card leaves the viewport or the view loses the focus.
    connect(m_livePool, &LiveWidgetPool::placed, this, [this] {
        if (!m_textLoan.isNull() && !m_livePool->lentTo(m_textLoan))
            endTextLoan();
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        QWidget *lent = m_textLoan.isNull() ? nullptr : m_livePool->lentTo(m_textLoan);
        const auto inside = [lent](const QWidget *widget) {
            return lent && widget && (widget == lent || lent->isAncestorOf(widget));
        };
        if (inside(old) && !inside(now))
            endTextLoan();
    });

    // The one cell being re-run shows a turning spinner over its run button.
    m_runSpinner = new Kit::Spinner(m_list->viewport(), 12, ColorRole::secondary);
    m_runSpinner->setObjectName(u"notebookRunSpinner"_s);
    m_runSpinner->hide();
    connect(m_pool, &LiveWidgetPool::placed, this, &NotebookView::placeRunSpinner);
    connect(&model, &AgentViewModel::rerunningCellChanged, m_pool, &LiveWidgetPool::schedulePlace);

    // Running sub-agent lanes turn their spinners, slide their detail lines
    // and show their elapsed time: their cards are repainted at the pace of an
    // animation (once a second with animations off) while a cell near the end
    // has one running. A card whose trace list opens or closes is laid out
    // again at each step, and once more when it has settled.
    m_lanesTick = new QTimer(this);
    m_lanesTick->setInterval(Kit::animationsEnabled() ? 40 : 1000);
    connect(m_lanesTick, &QTimer::timeout, this, [this] {
        const QList<int> rows = runningLaneRows();
        for (const int row : rows)
            m_list->viewport()->update(m_list->visualRect(m_rows->index(row)));
        const bool resizing = lanesResizing();
        // A change that started and ended between two ticks is laid out at its end too.
        const bool resized = std::exchange(m_lanesResized, resizing) || std::exchange(m_laneMotionStarted, false);
        if (resizing || resized) {
            m_list->doItemsLayout();
            m_list->viewport()->update();
            m_pool->schedulePlace();
            m_livePool->schedulePlace();
        }
        if (rows.isEmpty() && !resizing && !resized)
            m_lanesTick->stop();
        m_lanesTick->setInterval(Kit::animationsEnabled() ? 40 : 1000);
    });
    m_cells->laneMotion().started = [self = QPointer<NotebookView>(this)] {
        if (!self)
            return;
        self->m_laneMotionStarted = true;
        if (!self->m_lanesTick->isActive()) {
            self->m_lanesTick->setInterval(Kit::animationsEnabled() ? 40 : 1000);
            self->m_lanesTick->start();
        }
    };

    m_tracker.onScheduled = [this] { armScroll(); };
    QScrollBar *bar = m_list->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        readGeometry();
        // Lent views move with their cards at once, and change hands after.
        m_pool->place(false);
        m_livePool->place(false);
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this](int, int max) {
        // The bottom is the scroll anchor: a following list resting at its
        // end stays there while content grows below it.
        QScrollBar *bar = m_list->verticalScrollBar();
        const int previous = std::exchange(m_lastMaximum, max);
        if (bar->value() >= previous && m_autoFollow)
            bar->setValue(max);
        readGeometry();
        m_pool->schedulePlace();
        m_livePool->schedulePlace();
    });
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);

    m_cellCount = model.notebook().cells.size() + model.notebook().unreadableCells.size();
    m_scrollKey = NotebookViewLogic::scrollKey(model.notebook());
    m_wasRunning = model.isRunning();
    connect(&model, &AgentViewModel::notebookChanged, this, &NotebookView::notebookChanged);
    connect(&model, &AgentViewModel::isRunningChanged, this, [this] {
        const bool was = std::exchange(m_wasRunning, m_model->isRunning());
        if (was != m_wasRunning)
            m_tracker.runningChanged(m_wasRunning);
    });
    m_stack->setCurrentWidget(m_cellCount == 0 ? static_cast<QWidget *>(m_empty) : m_list);
}

NotebookView::~NotebookView()
{
    m_alive.cancel();
    m_tracker.onScheduled = {};
    // QWidget's destructor hands the focus on, which the application tells;
    // by then this view is no more.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

bool NotebookView::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

QRect NotebookView::cardRect(int row) const
{
    return NotebookCellView::cardRect(m_list->visualRect(m_rows->index(row)));
}

bool NotebookView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::Show && m_cells->takeMeasuredHidden()) {
        // Measured while hidden with stand-in heights: measure the cards now, before they paint.
        m_list->doItemsLayout();
    }
    if (watched != m_list->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
        readGeometry();
        m_pool->schedulePlace();
        m_livePool->schedulePlace();
        break;
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && lendText(mouse))
            return true;
        endTextLoan();
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_dragTarget && (mouse->buttons() & Qt::LeftButton)) {
            forward(mouse);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_dragTarget && mouse->button() == Qt::LeftButton) {
            forward(mouse);
            m_dragTarget = nullptr;
            return true;
        }
        break;
    }
    case QEvent::Wheel:
        if (scrollCode(static_cast<QWheelEvent *>(event)))
            return true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

int NotebookView::rowOfCell(const QUuid &id) const
{
    return m_rows->rowOf(id);
}

const Cell *NotebookView::cellAt(const QPoint &at, int *row) const
{
    const QModelIndex index = m_list->indexAt(at);
    const Cell *cell = index.isValid() ? m_rows->cell(index.row()) : nullptr;
    if (row)
        *row = index.isValid() ? index.row() : -1;
    return cell;
}

bool NotebookView::lendText(QMouseEvent *event)
{
    int row = -1;
    const Cell *cell = cellAt(event->position().toPoint(), &row);
    if (!cell)
        return false;
    const QRect card = cardRect(row);
    const std::optional<NotebookCellView::SelectableText> text =
        m_cells->selectableTextAt(*cell, card.width(), event->position().toPoint() - card.topLeft(), m_list->viewport());
    if (!text)
        return false;
    if (m_textLoan != cell->id || m_textRegion != int(text->region)) {
        endTextLoan();
        m_textLoan = cell->id;
        m_textRegion = int(text->region);
        m_cells->setLentText(cell->id, text->region);
    }
    m_livePool->place();
    QWidget *widget = m_livePool->lentTo(cell->id);
    if (!widget) {
        // The pool is spent: the card keeps its painted text.
        endTextLoan();
        return false;
    }
    m_list->viewport()->update(m_list->visualRect(m_rows->index(row)));
    widget->setFocus(Qt::MouseFocusReason);
    auto *plain = qobject_cast<QPlainTextEdit *>(widget);
    m_dragTarget = plain ? plain->viewport() : widget;
    forward(event);
    return true;
}

void NotebookView::endTextLoan()
{
    if (m_textLoan.isNull())
        return;
    m_textLoan = {};
    m_dragTarget = nullptr;
    m_cells->setLentText({}, std::nullopt);
    m_list->viewport()->update();
    m_livePool->schedulePlace();
}

void NotebookView::forward(QMouseEvent *event)
{
    QWidget *target = m_dragTarget;
    if (!target)
        return;
    QMouseEvent moved(event->type(), target->mapFrom(m_list->viewport(), event->position()), event->scenePosition(),
                      event->globalPosition(), event->button(), event->buttons(), event->modifiers());
    QCoreApplication::sendEvent(target, &moved);
}

bool NotebookView::scrollCode(QWheelEvent *event)
{
    // Sideways from a trackpad or a tilting wheel, or Shift with the wheel.
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() / 4 : event->pixelDelta();
    const int dx = delta.x() != 0 ? delta.x() : (event->modifiers() & Qt::ShiftModifier ? delta.y() : 0);
    if (dx == 0)
        return false;
    int row = -1;
    const Cell *cell = cellAt(event->position().toPoint(), &row);
    if (!cell)
        return false;
    const QRect card = cardRect(row);
    const NotebookCellView::Geometry g = m_cells->geometry(*cell, card.width());
    const QRect band(card.left(), card.top() + g.source.top() - 11, card.width(), g.source.height() + 22);
    if (g.source.isEmpty() || !band.contains(event->position().toPoint()))
        return false;
    if (m_cells->setCodeOffset(*cell, card.width(), m_cells->codeOffset(cell->id) - dx)) {
        if (QWidget *lent = m_textLoan == cell->id ? m_livePool->lentTo(cell->id) : nullptr) {
            if (auto *plain = qobject_cast<QPlainTextEdit *>(lent))
                plain->horizontalScrollBar()->setValue(m_cells->codeOffset(cell->id));
        }
        m_list->viewport()->update(m_list->visualRect(m_rows->index(row)));
    }
    return true;
}

void NotebookView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_tracker.appeared();
    later(this, &m_clock, milliseconds(50), m_alive, [](NotebookView &view) { view.kickLayout(); });
    m_pool->schedulePlace();
    m_livePool->schedulePlace();
    // Lanes that were running before the view was made keep moving too.
    if (!m_lanesTick->isActive() && lanesRunning())
        m_lanesTick->start();
}

void NotebookView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    endTextLoan();
    m_pool->returnAll();
    m_livePool->returnAll();
}

std::function<void()> NotebookView::expandAction(const Cell &cell)
{
    if (!m_model)
        return nullptr;
    const ExpandAction action = NotebookViewLogic::expandAction(
        cell, [this](const Cell &c) { return m_model->fileURL(c); });
    const QPointer<AgentViewModel> model = m_model;
    switch (action.kind) {
    case ExpandAction::Kind::fullScreenFile:
        return [model, file = action.file] {
            if (model)
                model->setFullScreenFile(file);
        };
    case ExpandAction::Kind::fullScreenCell:
        return [model, id = cell.id] {
            if (model)
                model->setFullScreenCell(id);
        };
    case ExpandAction::Kind::none:
        break;
    }
    return nullptr;
}

void NotebookView::runCell(const Cell &cell)
{
    if (NotebookViewLogic::canRun(cell))
        CellRuns::rerun(m_model, cell.id, cell.source);
}

void NotebookView::runAbove(const Cell &cell)
{
    if (NotebookViewLogic::canRun(cell))
        CellRuns::rerunAbove(m_model, cell.id);
}

void NotebookView::notebookChanged()
{
    const Notebook &notebook = m_model->notebook();
    const qsizetype count = notebook.cells.size() + notebook.unreadableCells.size();
    const qint64 key = NotebookViewLogic::scrollKey(notebook);
    const bool wasEmpty = m_cellCount == 0;
    const qsizetype previousCount = std::exchange(m_cellCount, count);
    const qint64 previousKey = std::exchange(m_scrollKey, key);
    m_stack->setCurrentWidget(count == 0 ? static_cast<QWidget *>(m_empty) : m_list);
    if (key != previousKey)
        m_tracker.contentChanged();
    if (count != previousCount) {
        // A new cell always brings following back.
        m_tracker.itemCountChanged(true);
        m_tracker.scrollAfter(150);
    }
    if (wasEmpty && count > 0)
        kickLayout();
    if (!m_lanesTick->isActive() && lanesRunning())
        m_lanesTick->start();
}

bool NotebookView::lanesResizing() const
{
    if (!m_model)
        return false;
    const QList<Cell> &cells = m_model->notebook().cells;
    return std::any_of(cells.cbegin(), cells.cend(), [this](const Cell &cell) {
        return cell.kind.kind() == CellKind::Kind::subagents && m_cells->laneMotion().resizing(cell.id.toString());
    });
}

bool NotebookView::lanesRunning() const
{
    return !runningLaneRows().isEmpty();
}

QList<int> NotebookView::runningLaneRows() const
{
    QList<int> rows;
    if (!m_model)
        return rows;
    // Only the latest dispatches can still run.
    const QList<Cell> &cells = m_model->notebook().cells;
    for (qsizetype i = cells.size() - 1, seen = 0; i >= 0 && seen < 8; --i, ++seen) {
        if (cells.at(i).kind.kind() == CellKind::Kind::subagents
            && SubagentsCardTexts::isRunning(NotebookCellLogic::subagentLanes(cells.at(i))))
            rows.append(m_rows->rowOf(cells.at(i).id));
    }
    return rows;
}

void NotebookView::placeRunSpinner()
{
    const std::optional<QUuid> running = m_model ? m_model->rerunningCell() : std::nullopt;
    const QList<Cell> &cells = m_model ? m_model->notebook().cells : QList<Cell>();
    const auto found = running ? std::find_if(cells.cbegin(), cells.cend(), [&](const Cell &c) { return c.id == *running; })
                               : cells.cend();
    if (found == cells.cend() || !m_list->isVisible() || !NotebookViewLogic::canRun(*found)) {
        m_runSpinner->hide();
        return;
    }
    const QRect card = cardRect(m_rows->rowOf(found->id));
    const QRect button = m_cells->geometry(*found, card.width()).run.translated(card.topLeft());
    if (button.isEmpty() || !button.intersects(m_list->viewport()->rect())) {
        m_runSpinner->hide();
        return;
    }
    m_runSpinner->setGeometry(QRect(QPoint(), m_runSpinner->sizeHint()).translated(button.center() - QPoint(6, 6) + QPoint(1, 1)));
    m_runSpinner->show();
    m_runSpinner->raise();
}

void NotebookView::kickLayout()
{
    // The counter's parity toggles a 1-point trailing padding: the cards lay out afresh.
    ++m_layoutKicks;
    m_list->setContentsMargins(0, 0, m_layoutKicks % 2, 0);
}

void NotebookView::readGeometry()
{
    const QScrollBar *bar = m_list->verticalScrollBar();
    m_tracker.geometryChanged(
        {double(bar->value()), double(m_list->viewport()->height()), double(bar->maximum() + bar->pageStep())});
}

void NotebookView::armScroll()
{
    const std::optional<QDateTime> next = m_tracker.nextScrollAt();
    if (!next || (m_armedFor && *m_armedFor <= *next))
        return;
    m_armedFor = *next;
    const qint64 wait = std::max<qint64>(0, trackerClock(m_clock)().msecsTo(*next));
    later(this, &m_clock, milliseconds(wait), m_alive, [target = *next](NotebookView &view) {
        if (view.m_armedFor == target)
            view.m_armedFor.reset();
        view.runDueScrolls();
    });
}

void NotebookView::runDueScrolls()
{
    if (m_tracker.takeDueScrolls() > 0)
        scrollToBottom();
    armScroll();
}

size_t NotebookView::outputsStamp(const Cell &cell)
{
    // Outputs are shared between copies of a cell: an unchanged list compares at once.
    auto &[outputs, stamp] = m_stamps[cell.id];
    if (stamp == 0 || outputs != cell.outputs) {
        outputs = cell.outputs;
        stamp = ++m_lastStamp;
    }
    return stamp;
}

void NotebookView::scrollToBottom()
{
    if (m_rows->rowCount() == 0)
        return;
    m_list->scrollToBottom();
    Q_EMIT scrolledToBottom();
}

} // namespace pellox
