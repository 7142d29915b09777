#pragma once

#include "AppModel/Notebook/NotebookCellLogic.h"
#include "AppModel/Transcript/FollowBottomTracker.h"
#include "AppUI/Notebook/NotebookListView.h"

#include <QDateTime>

#include "Support/CancelToken.h"

#include <QHash>
#include <QListView>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QMouseEvent;
class QStackedLayout;
class QWheelEvent;
class QTimer;

namespace pellox {

namespace Kit {
class Spinner;
}
class AgentViewModel;
class GradientEmptyState;
class NotebookCellView;
class NotebookCellsModel;
class LiveWidgetPool;
class RichOutputsWebView;
class WorkspaceClock;

// The session as its notebook: one card per cell in a list that follows the
// bottom while the agent adds cells and outputs, unless the user scrolled
// away; an empty state while there are no cells. Cards re-run code cells,
// collapse, and open a cell or its file full screen through the view model.
class NotebookView : public QWidget
{
    Q_OBJECT

public:
    explicit NotebookView(AgentViewModel &model, QWidget *parent = nullptr);
    NotebookView(AgentViewModel &model, WorkspaceClock &clock, QWidget *parent = nullptr);
    ~NotebookView() override;

    NotebookListView *listView() const { return m_list; }
    NotebookCellView *cellView() const { return m_cells; }
    FollowBottomTracker &tracker() { return m_tracker; }
    bool autoFollow() const { return m_autoFollow; }
    int layoutKicks() const { return m_layoutKicks; }
    // The web views lent to the cards on screen.
    LiveWidgetPool &pool() const { return *m_pool; }
    // The diff views lent to the diff cards on screen, and the text view lent
    // to the text a user pressed into.
    LiveWidgetPool &livePool() const { return *m_livePool; }
    static constexpr int liveViewCapacity = 4;
    // The cell whose text a lent view shows now (null when none).
    QUuid textLoan() const { return m_textLoan; }
    static constexpr int webViewCapacity = 4;
    // Turns over the run button of the cell being re-run, while it is on screen.
    Kit::Spinner *runSpinner() const { return m_runSpinner; }
    bool showsEmptyState() const;
    // The card's rectangle of a cell in the list's viewport.
    QRect cardRect(int row) const;

    // The callbacks a card gets.
    std::function<void()> expandAction(const Cell &cell);
    void runCell(const Cell &cell);
    void runAbove(const Cell &cell);

Q_SIGNALS:
    // The list was scrolled to its bottom by the follow rules.
    void scrolledToBottom();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void notebookChanged();
    void scrollToBottom();
    void readGeometry();
    void armScroll();
    void runDueScrolls();
    void kickLayout();
    // Changes whenever the cell's outputs change.
    size_t outputsStamp(const Cell &cell);
    void placeRunSpinner();
    bool lanesRunning() const;
    // Whether a lanes card's trace list is opening or closing.
    bool lanesResizing() const;
    // Pressing into a card's text lends a text view over it that selects and
    // copies; whether the press went to one.
    bool lendText(QMouseEvent *event);
    void endTextLoan();
    void forward(QMouseEvent *event);
    // A sideways wheel over a code card's source scrolls it; whether it did.
    bool scrollCode(QWheelEvent *event);
    const Cell *cellAt(const QPoint &at, int *row = nullptr) const;
    int rowOfCell(const QUuid &id) const;
    // The rows of the cells near the end whose sub-agent lanes still run.
    QList<int> runningLaneRows() const;

    QPointer<AgentViewModel> m_model;
    QStackedLayout *m_stack = nullptr;
    GradientEmptyState *m_empty = nullptr;
    NotebookListView *m_list = nullptr;
    NotebookCellsModel *m_rows = nullptr;
    NotebookCellView *m_cells = nullptr;
    WorkspaceClock &m_clock;
    // The view's states; the tracker holds them by reference.
    bool m_autoFollow = true;
    QDateTime m_lastScrollTime;
    int m_layoutKicks = 0;
    FollowBottomTracker m_tracker;
    CancelToken m_alive;
    LiveWidgetPool *m_pool = nullptr;
    LiveWidgetPool *m_livePool = nullptr;
    QUuid m_textLoan;
    int m_textRegion = 0;
    QPointer<QWidget> m_dragTarget;
    Kit::Spinner *m_runSpinner = nullptr;
    QTimer *m_lanesTick = nullptr;
    // A lanes card changed height at the last tick: laid out once more after it settles.
    bool m_lanesResized = false;
    // A lanes card began to move since the last tick.
    bool m_laneMotionStarted = false;
    int m_lastMaximum = 0;
    std::optional<QDateTime> m_armedFor;
    QHash<QUuid, std::pair<QList<Output>, size_t>> m_stamps;
    size_t m_lastStamp = 0;
    qint64 m_scrollKey = 0;
    qsizetype m_cellCount = 0;
    bool m_wasRunning = false;
};

} // namespace pellox
