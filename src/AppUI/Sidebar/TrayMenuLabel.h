#pragma once

#include "AppModel/Shell/ColorScheme.h"

#include <QIcon>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

namespace pellox {

class WorkspaceViewModel;

// What sits in the tray: the tray icon and, while one or more open sessions
// wait for the user, their number. Trays show no text beside an icon, so the
// number is painted on the icon as a badge and repeated in the tooltip.
// Follows the workspace's open sessions and says when the label changed.
class TrayMenuLabel : public QObject
{
    Q_OBJECT
public:
    explicit TrayMenuLabel(WorkspaceViewModel &workspace, QObject *parent = nullptr);

    // Open sessions whose approval or question waits.
    int needsYouCount() const;
    QIcon icon(ColorScheme scheme) const;
    QString toolTip() const;

Q_SIGNALS:
    void changed();

private:
    void watch();

    WorkspaceViewModel &m_workspace;
    QList<QMetaObject::Connection> m_sessionConnections;
};

} // namespace pellox
