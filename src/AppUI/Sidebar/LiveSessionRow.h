#pragma once

#include "AppModel/Shell/SessionRows.h"
#include "AppModel/Sidebar/SidebarRowPresenter.h"

#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>

class QPainter;
class QWidget;

namespace pellox {

class AgentViewModel;

// The sidebar row of one open session, as a painter the session list's
// delegate calls (no widget per row): the status dot (glowing while running
// or while the pull-request dot shows), the title with its tag chips, the
// activity line, and on the right the archive button while hovered, else the
// pull-request or artifact badge. The delegate hit-tests the archive button
// and asks for tooltips by position.
class LiveSessionRow {
public:
    LiveSessionRow(const AgentViewModel &session, bool showFolder, bool hovering, const QWidget *view,
                   QDateTime now = QDateTime::currentDateTimeUtc());

    // The row's height: two lines, three with the folder line.
    static int height(bool showFolder);

    void paint(QPainter &painter, const QRect &row) const;
    // The archive button while hovered; empty otherwise.
    QRect archiveButtonRect(const QRect &row) const;
    // The tooltip of what lies at `position`: the dot, the badges, the archive
    // button, the folder and worktree symbols.
    std::optional<QString> toolTipAt(const QRect &row, const QPoint &position) const;

    const LiveSessionRowPresenter::StatusDot &dot() const { return m_dot; }
    const SessionRows::Accessory &trailingItem() const { return m_trailing; }
    const QString &activityLine() const { return m_activityLine; }

private:
    struct Layout;
    Layout layout(const QRect &row) const;

    const AgentViewModel &m_session;
    bool m_showFolder;
    bool m_hovering;
    const QWidget *m_view;
    QDateTime m_now;
    LiveSessionRowPresenter::StatusDot m_dot;
    SessionRows::Accessory m_trailing;
    QString m_activityLine;
};

} // namespace pellox
