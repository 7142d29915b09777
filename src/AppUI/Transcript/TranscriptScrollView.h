#pragma once

#include "AppModel/Transcript/FollowBottomTracker.h"

#include <QDateTime>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <functional>
#include <optional>

class QTimer;
class QVariantAnimation;

namespace pellox {

class AgentViewModel;
class LiveWidgetPool;
class TranscriptGroupsModel;
class TranscriptRowDelegate;
struct TranscriptItem;

// The transcript scroller: one list view over the groups of the session's
// transcript (the window of the last 40 items, meta runs folded), its rows
// painted by the row delegate the pane hands in, never a widget per row.
// Following the bottom, its throttle and delayed scrolls are the
// FollowBottomTracker's; this view feeds it the scroll geometry and the
// transcript's and turn's changes and runs the scrolls it asks for.
class TranscriptScrollView : public QListView
{
    Q_OBJECT
public:
    // `autoFollow` and `lastScrollTime` are the pane's, lent two-way so that
    // they outlive every rebuild of the scroller.
    TranscriptScrollView(AgentViewModel &model, bool &autoFollow, QDateTime &lastScrollTime, QWidget *parent = nullptr);
    ~TranscriptScrollView() override;

    // The pane's `row(_:)`: paints the rows of groups. The welcome header and
    // the show-earlier button are this view's own.
    void setRowDelegate(QAbstractItemDelegate *delegate);
    // Called when the user asks for the earlier history.
    void setShowEarlier(std::function<void()> showEarlier) { m_showEarlier = std::move(showEarlier); }
    void setShowAllHistory(bool showAll);

    // Lays the rows out again when the epoch changed.
    void setLayoutEpoch(int epoch);
    int layoutKicks() const { return m_layoutKicks; }
    // Measures every row again (a row's drawing changed without its data).
    void relayoutRows() { scheduleDelayedItemsLayout(); }
    // How many times the rows were laid out again as a whole.
    int layoutPasses() const { return m_layoutPasses; }
    bool contentReady() const;

    TranscriptGroupsModel &groups() { return *m_groups; }
    FollowBottomTracker &tracker() { return m_tracker; }
    // The live widgets lent to visible result rows.
    LiveWidgetPool &pool() { return *m_pool; }
    static constexpr int livePoolCapacity = 4;
    // The row whose text the user pressed into and a lent text view now
    // shows for selecting and copying; null when none.
    QUuid textLoan() const { return m_textLoan; }
    // How far the row of `key` has faded in (1 once it has, and always with
    // animations off): rows that arrive while the list shows fade in.
    qreal rowOpacity(const QUuid &key) const;
    static constexpr int fadeInMs = 350;
    // Rows that leave while the list shows fade out where they were, over
    // the same time: a picture of each, taken as it goes.
    bool rowsLeaving() const { return !m_leaving.isEmpty(); }

    void doItemsLayout() override;

    // The control of a row that the keyboard is on: past the view itself,
    // Tab walks the controls of the rows on screen (Shift+Tab back), and
    // Return or Space acts on the one it is on. `row` is the item of its row
    // (null for the show-earlier button); `key` names it within the row.
    struct KeyStop {
        QUuid row;
        QString key;
        friend bool operator==(const KeyStop &, const KeyStop &) = default;
    };
    std::optional<KeyStop> keyStop() const { return m_keyStop; }
    // Where the control the keyboard is on lies in the viewport; empty when none.
    QRect keyStopRect() const;
    // The controls of the rows on screen, in reading order, with where they lie.
    QList<std::pair<KeyStop, QRect>> keyStops() const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;

private:
    void transcriptChanged();
    void readGeometry();
    void rangeChanged(int min, int max);
    void armScrollTimer();
    void runDueScrolls();
    void nudge();
    void trace(const QString &text) const;
    TranscriptRowDelegate *rowDelegate() const;
    // The item whose selectable text lies under `at` (viewport coordinates).
    // A text under the pointer that a press lends a view to: its row, and the item it belongs to.
    struct TextSpot {
        QPersistentModelIndex index;
        QUuid owner;
    };
    std::optional<TextSpot> textAt(const QPoint &at) const;
    bool lendText(QMouseEvent *event);
    void endTextLoan();
    void forward(QMouseEvent *event);
    void rowsArrived(int first, int last);
    void fadeStep();
    // The transcript's rows `first` to `last` are about to go: pictures of those on screen.
    void itemsLeaving(int first, int last);
    // Moves the keyboard to the next (or previous) control; false past the last (or first).
    bool stepKeyStop(bool next);
    void setKeyStop(std::optional<KeyStop> stop);
    bool activateKeyStop();

    QPointer<AgentViewModel> m_model;
    TranscriptGroupsModel *m_groups = nullptr;
    LiveWidgetPool *m_pool = nullptr;
    QTimer *m_lanesTick = nullptr;
    // The sub-agents cards whose height changed at the last tick: measured once more after it settles.
    QSet<QUuid> m_resizingCards;
    // A card began to move since the last tick.
    bool m_cardMotionStarted = false;
    FollowBottomTracker m_tracker;
    QTimer *m_scrollTimer = nullptr;
    std::function<void()> m_showEarlier;
    qint64 m_scrollKey = 0;
    qsizetype m_itemCount = 0;
    bool m_wasRunning = false;
    int m_lastMaximum = 0;
    int m_layoutEpoch = 0;
    int m_layoutKicks = 0;
    int m_layoutPasses = 0;
    bool m_appeared = false;
    QUuid m_textLoan;
    // Whose text the lent view shows: the row's own item, or one of a setup card's.
    QUuid m_textOwner;
    std::optional<KeyStop> m_keyStop;
    // The rows fading in, by key, with when they arrived.
    QHash<QUuid, qint64> m_fading;
    QTimer *m_fadeTick = nullptr;
    // The pictures of rows that left, where they lay in the content, fading out on `m_leaveFade`.
    struct Leaving {
        QPixmap picture;
        QRect rect;
    };
    QList<Leaving> m_leaving;
    QVariantAnimation *m_leaveFade = nullptr;
    // The lent text view a press went to: the drag that follows goes there too.
    QPointer<QWidget> m_dragTarget;
};

} // namespace pellox
