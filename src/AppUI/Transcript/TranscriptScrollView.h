#pragma once

#include <QDateTime>
#include <QListView>
#include <QPointer>

namespace pellox {

class AgentViewModel;

// The transcript scroller: one list view over the session's transcript, its
// rows painted by the delegate the pane hands in (never a widget per row).
// While following, a change scrolls to the bottom at most once per 0.2 s;
// the user scrolling sets the follow flag to whether the bottom is in reach.
class TranscriptScrollView : public QListView
{
    Q_OBJECT
public:
    // `autoFollow` and `lastScrollTime` are the pane's, lent two-way so that
    // they outlive every rebuild of the scroller.
    TranscriptScrollView(AgentViewModel &model, bool &autoFollow, QDateTime &lastScrollTime, QWidget *parent = nullptr);

    // Lays the rows out again when the epoch changed.
    void setLayoutEpoch(int epoch);
    int layoutKicks() const { return m_layoutKicks; }
    // Measures every row again (a row's drawing changed without its data).
    void relayoutRows() { scheduleDelayedItemsLayout(); }
    // How many times the rows were laid out again as a whole.
    int layoutPasses() const { return m_layoutPasses; }

protected:
    void scrollContentsBy(int dx, int dy) override;

public:
    void doItemsLayout() override;

private:
    void transcriptChanged();

    QPointer<AgentViewModel> m_model;
    bool &m_autoFollow;
    QDateTime &m_lastScrollTime;
    int m_layoutEpoch = 0;
    int m_layoutKicks = 0;
    int m_layoutPasses = 0;
    bool m_programmaticScroll = false;
};

} // namespace pellox
