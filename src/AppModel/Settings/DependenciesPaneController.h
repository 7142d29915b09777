#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "Sandbox/DevToolStatus.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace pellox {

class AgentViewModel;
class WorkspaceViewModel;

// What one tool's row shows, from its status alone.
struct DevToolRowState {
    QString id;
    QString title;
    QString purpose;
    std::optional<QString> version;
    QString statusWord;
    ColorRole role = ColorRole::orange;
    QString symbol;
    std::optional<QString> hint;
    std::optional<QString> command;
    bool offersInstall = false;

    bool operator==(const DevToolRowState &) const = default;
};

// The Dependencies pane's state over the workspace model: the tool rows, the
// install sessions started from the pane, and each row's copy mark. The
// statuses themselves live in the workspace; this asks it for new checks.
class DependenciesPaneController : public QObject
{
    Q_OBJECT
public:
    explicit DependenciesPaneController(WorkspaceViewModel &workspace, QObject *parent = nullptr);

    static DevToolRowState row(const DevToolStatus &status);
    static QString caption();
    static QString checkingText();
    static QString installHelp();
    // The install line of a row whose install session is open.
    static QString installLine(const AgentViewModel &session);

    WorkspaceViewModel &workspace() const { return m_workspace; }
    const QList<DevToolStatus> &statuses() const;
    // Tool identifier → the id of the session started for it; never shrinks.
    const QHash<QString, QUuid> &installSessions() const { return m_installSessions; }
    // The open session recorded for the tool, or none once it was closed.
    AgentViewModel *installSession(const QString &toolID) const;

    // Each showing of the pane: rows are built anew (copy marks reset) and
    // the tools are checked again.
    void paneShown();
    void recheck();
    // Opens an agent session that installs the status's tool and follows it.
    void startInstall(const DevToolStatus &status);
    // Puts the command on the clipboard and marks the row "Copied".
    void copy(const QString &toolID, const QString &command);
    bool copied(const QString &toolID) const { return m_copied.contains(toolID); }

Q_SIGNALS:
    // Statuses, open sessions, a tracked session's state or a copy mark changed.
    void changed();

private:
    void follow(AgentViewModel *session);

    WorkspaceViewModel &m_workspace;
    QHash<QString, QUuid> m_installSessions;
    QSet<QString> m_copied;
};

} // namespace pellox
