#include "AppUI/Notebook/NotebookView.h"

#include "AppModel/Notebook/CellRuns.h"
#include "AppModel/Notebook/NotebookCellsModel.h"
#include "AppModel/Notebook/NotebookFollow.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Transcript/TranscriptFollow.h"
#include "AppModel/Workspace/WorkspaceClock.h"
#include "AppUI/Notebook/NotebookCellView.h"
#include "AppUI/Notebook/RichOutputsWebView.h"
#include "AppUI/Sidebar/GradientEmptyState.h"

#include <QEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace pellox {

using NotebookViewLogic::ExpandAction;

RichOutputsWebView *WebViewLender::borrow(const QUuid &cell)
{
    if (const auto found = m_lent.constFind(cell); found != m_lent.constEnd() && *found)
        return *found;
    QSet<RichOutputsWebView *> busy;
    for (const QPointer<RichOutputsWebView> &view : std::as_const(m_lent))
        busy.insert(view);
    for (const QPointer<RichOutputsWebView> &view : std::as_const(m_views)) {
        if (view && !busy.contains(view)) {
            m_lent.insert(cell, view);
            return view;
        }
    }
    if (m_views.size() >= capacity)
        return nullptr;
    auto *made = new RichOutputsWebView(m_host);
    made->setObjectName(u"notebookWebView"_s);
    m_views << made;
    m_lent.insert(cell, made);
    return made;
}

void WebViewLender::returnAllBut(const QSet<QUuid> &keep)
{
    for (auto it = m_lent.begin(); it != m_lent.end();) {
        if (keep.contains(it.key())) {
            ++it;
            continue;
        }
        // Back in the set: the empty page, so that the card's frames (a chart's
        // library among them) leave the renderer's memory until the view is lent again.
        if (*it) {
            (*it)->hide();
            (*it)->setOutputs({});
        }
        it = m_lent.erase(it);
    }
}

NotebookView::NotebookView(AgentViewModel &model, QWidget *parent) : NotebookView(model, WorkspaceClock::system(), parent)
{
}

NotebookView::NotebookView(AgentViewModel &model, WorkspaceClock &clock, QWidget *parent)
    : QWidget(parent), m_model(&model)
{
    setObjectName(u"NotebookView"_s);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_empty = new GradientEmptyState(u"book"_s, u"Empty notebook"_s,
                                     u"The agent's code and outputs — and this conversation — will appear here."_s,
                                     {ColorRole::indigo, ColorRole::blue}, true, this);
    m_empty->setMinimumHeight(320);
    m_list = new QListView(this);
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
    connect(m_cells, &NotebookCellView::rowChanged, this, [this] { m_list->doItemsLayout(); });
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_list);
    m_lender = std::make_unique<WebViewLender>(m_list->viewport());

    m_follow = new NotebookFollow(clock, this);
    connect(m_follow, &NotebookFollow::scrollToBottom, this, &NotebookView::scrollToBottom);
    // The counter's parity toggles a 1-point trailing padding: the cards lay out afresh.
    connect(m_follow, &NotebookFollow::layoutKicksChanged, this,
            [this](int kicks) { m_list->setContentsMargins(0, 0, kicks % 2, 0); });

    // Web views follow the cards on screen.
    const auto place = [this] {
        if (m_placing)
            return;
        m_placing = true;
        QTimer::singleShot(0, this, [this] {
            m_placing = false;
            placeWebViews();
        });
    };
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, place](int value) {
        place();
        if (m_programmaticScroll)
            return;
        const double visibleBottom = value + m_list->viewport()->height();
        const double contentHeight = m_list->verticalScrollBar()->maximum() + m_list->viewport()->height();
        m_follow->setFollowing(TranscriptFollow::nearBottom(visibleBottom, contentHeight));
    });
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, place);
    connect(m_rows, &QAbstractItemModel::dataChanged, this, place);
    connect(m_rows, &QAbstractItemModel::rowsInserted, this, place);
    connect(m_rows, &QAbstractItemModel::modelReset, this, place);
    m_list->viewport()->installEventFilter(this);

    m_cellCount = model.notebook().cells.size();
    m_scrollKey = NotebookViewLogic::scrollKey(model.notebook());
    m_wasRunning = model.isRunning();
    connect(&model, &AgentViewModel::notebookChanged, this, &NotebookView::notebookChanged);
    connect(&model, &AgentViewModel::isRunningChanged, this, [this] {
        const bool was = std::exchange(m_wasRunning, m_model->isRunning());
        if (was != m_wasRunning)
            m_follow->isRunningChanged(was);
    });
    m_stack->setCurrentWidget(m_cellCount == 0 ? static_cast<QWidget *>(m_empty) : m_list);
}

NotebookView::~NotebookView() = default;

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
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &NotebookView::placeWebViews);
    return QWidget::eventFilter(watched, event);
}

void NotebookView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_follow->appeared();
    QTimer::singleShot(0, this, &NotebookView::placeWebViews);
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
    const qsizetype count = notebook.cells.size();
    const qint64 key = NotebookViewLogic::scrollKey(notebook);
    const bool wasEmpty = m_cellCount == 0;
    const qsizetype previousCount = std::exchange(m_cellCount, count);
    const qint64 previousKey = std::exchange(m_scrollKey, key);
    m_stack->setCurrentWidget(count == 0 ? static_cast<QWidget *>(m_empty) : m_list);
    if (key != previousKey)
        m_follow->scrollKeyChanged();
    if (count != previousCount)
        m_follow->cellCountChanged();
    if (wasEmpty != (count == 0))
        m_follow->emptinessChanged(count == 0);
}

void NotebookView::scrollToBottom()
{
    if (m_rows->rowCount() == 0)
        return;
    m_programmaticScroll = true;
    m_list->scrollToBottom();
    m_programmaticScroll = false;
}

void NotebookView::placeWebViews()
{
    if (!m_model || !m_list->isVisible()) {
        m_lender->returnAllBut({});
        return;
    }
    const QRect visible = m_list->viewport()->rect();
    QSet<QUuid> shown;
    const Notebook &notebook = m_model->notebook();
    for (int row = 0; row < notebook.cells.size(); ++row) {
        const QRect rowRect = m_list->visualRect(m_rows->index(row));
        if (!rowRect.intersects(visible))
            continue;
        const Cell &cell = notebook.cells.at(row);
        const QRect card = NotebookCellView::cardRect(rowRect);
        const NotebookCellView::Geometry g = m_cells->geometry(cell, card.width());
        if (g.web.isEmpty())
            continue;
        shown.insert(cell.id);
    }
    m_lender->returnAllBut(shown);
    for (int row = 0; row < notebook.cells.size(); ++row) {
        const Cell &cell = notebook.cells.at(row);
        if (!shown.contains(cell.id))
            continue;
        RichOutputsWebView *view = m_lender->borrow(cell.id);
        if (!view)
            continue; // more cards than views on screen: the card's placeholder shows
        const QRect card = NotebookCellView::cardRect(m_list->visualRect(m_rows->index(row)));
        const QRect web = m_cells->geometry(cell, card.width()).web.translated(card.topLeft());
        view->setGeometry(web);
        view->setOutputs(NotebookCellLogic::richSelection(cell.outputs));
        view->show();
    }
}

} // namespace pellox
