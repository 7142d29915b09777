#pragma once

#include "AppModel/Shell/ResizeGhost.h"
#include "AppModel/Shell/SplitterHandleModel.h"
#include "AppModel/Transcript/DrawerSection.h"
#include "AppUI/Transcript/ActivityViews.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QScrollArea;
class QTimer;
class QVariantAnimation;

namespace pellox {

class AgentViewModel;
class DrawerButton;
class ThinkingStreamBox;

// The drawer over the bottom of the main window's sidebar for the selected
// session: a strip of two buttons (the turn's activity, the plan) and above
// it at most one expanded section, the activity section (thinking box and
// activity card) or the plan section, whose height the user drags between
// 200 and 900 points. It opens the activity section when a turn starts and
// closes it one event-loop turn after the turn ended when nothing is left
// to show; while the session runs it re-reads everything every 0.4 s. The
// expanded section is the sidebar's, reached through the binding.
class SidebarDrawer : public QWidget
{
    Q_OBJECT
public:
    struct Binding {
        std::function<std::optional<DrawerSection>()> get;
        std::function<void(std::optional<DrawerSection>)> set;
    };

    SidebarDrawer(AgentViewModel &session, Binding expanded, QWidget *parent = nullptr);
    ~SidebarDrawer() override;

    bool shows(const AgentViewModel *session) const;
    // The owner changed the expanded section.
    void readExpanded();
    double drawerHeight() const { return m_drawerHeight; }
    int heartbeat() const { return m_heartbeat; }
    ThinkingStreamBox *thinkingBox() const { return m_thinking; }
    // Over the bottom of the parent, 8 points in from its sides and bottom.
    void place();
    // The room the collapsed drawer takes at the bottom of its parent, which
    // the parent keeps free: its buttons always take clicks, so nothing the
    // sidebar lists may lie beneath them.
    int collapsedRoom() const;

    static constexpr int inset = 8;
    static constexpr int shadowMargin = 4;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void buildActivity(QWidget *content, const std::optional<ActivityFlip> &flip);
    void buildPlan(QWidget *content);
    void runningChanged();
    void setExpanded(std::optional<DrawerSection> section);
    void setDrawerHeight(double height);
    // The section at rest: its height, shown or not, no fade.
    void settleSection();
    void updateHeartbeat();
    QString signature() const;

    QPointer<AgentViewModel> m_session;
    Binding m_expanded;
    std::optional<DrawerSection> m_shown;
    QWidget *m_sectionArea = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_handleStrip = nullptr;
    QWidget *m_strip = nullptr;
    ThinkingStreamBox *m_thinking = nullptr;
    DrawerButton *m_activityButton = nullptr;
    DrawerButton *m_planButton = nullptr;
    QTimer *m_heartbeatTimer = nullptr;
    // Opens and closes the section (as "drawerSpring"), from and to these.
    QVariantAnimation *m_spring = nullptr;
    struct SectionPose {
        int height = 0;
        double opacity = 0;
    };
    SectionPose m_springFrom;
    SectionPose m_springTo;
    QGraphicsOpacityEffect *m_sectionFade = nullptr;
    ResizeGhost m_ghost;
    SplitterHandleModel m_handleModel;
    double m_drawerHeight;
    int m_heartbeat = 0;
    bool m_wasRunning = false;
    QString m_signature;
    // What the click being handled flips, for the build its change causes.
    std::optional<ActivityFlip> m_flip;
};

} // namespace pellox
