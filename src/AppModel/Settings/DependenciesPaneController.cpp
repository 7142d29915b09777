/*
 * Turns the workspace's developer-tool statuses into display rows and starts agent sessions that
 * install missing tools. The workspace owns the statuses and the live sessions; this class keeps
 * only session ids per tool and the marks of copied commands. startInstall launches a session,
 * records its id and follows it, and the end of a turn asks the workspace for a new check. The
 * workspace's change signals are passed on as changed, so the pane listens to one signal.
 */
#include "AppModel/Settings/DependenciesPaneController.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace pellox {

DependenciesPaneController::DependenciesPaneController(WorkspaceViewModel &workspace, QObject *parent)
    : QObject(parent), m_workspace(workspace)
{
    connect(&m_workspace, &WorkspaceViewModel::devToolStatusesChanged, this, &DependenciesPaneController::changed);
    connect(&m_workspace, &WorkspaceViewModel::liveChanged, this, &DependenciesPaneController::changed);
}

// Builds the row from the status alone, without controller state. An absent tool reads "Not
// installed" whatever its sign-in state, because that test comes first. Colour and symbol follow
// ok() instead of the status word.
DevToolRowState DependenciesPaneController::row(const DevToolStatus &status)
{
    DevToolRowState state;
    state.id = status.id();
    state.title = displayName(status.tool);
    state.purpose = purpose(status.tool);
    state.version = status.version;
    if (!status.installed)
        state.statusWord = u"Not installed"_s;
    else if (status.authenticated == false)
        state.statusWord = u"Signed out"_s;
    else
        state.statusWord = u"Ready"_s;
    const bool ok = status.ok();
    state.role = ok ? ColorRole::green : ColorRole::orange;
    state.symbol = ok ? u"checkmark.circle.fill"_s : u"exclamationmark.triangle.fill"_s;
    state.hint = status.fixHint();
    state.command = status.fixCommand();
    state.offersInstall = !status.installed;
    return state;
}

QString DependenciesPaneController::caption()
{
    return u"pellox shells out to these for git and GitHub work. A missing or signed-out tool degrades gracefully — "
           "features that need it are skipped — but installing it unlocks them."_s;
}

QString DependenciesPaneController::checkingText()
{
    return u"Checking…"_s;
}

QString DependenciesPaneController::installHelp()
{
    return u"Launches an agent session that installs this tool. It runs unsandboxed (installers write to system "
           "locations), and you approve every command it runs."_s;
}

QString DependenciesPaneController::installLine(const AgentViewModel &session)
{
    if (session.isRunning())
        return u"Installing — follow along (and approve commands) in the “"_s + session.sessionTitle()
               + u"” session…"_s;
    return u"Install session finished — status re-checked. Details are in the session transcript."_s;
}

const QList<DevToolStatus> &DependenciesPaneController::statuses() const
{
    return m_workspace.devToolStatuses();
}

// Looks the session up by id among the live ones on each call, so a closed session gives null
// instead of a dangling pointer. The caller does not own the result.
AgentViewModel *DependenciesPaneController::installSession(const QString &toolID) const
{
    const auto entry = m_installSessions.constFind(toolID);
    if (entry == m_installSessions.constEnd())
        return nullptr;
    for (AgentViewModel *session : m_workspace.live()) {
        if (session->id() == *entry)
            return session;
    }
    return nullptr;
}

void DependenciesPaneController::paneShown()
{
    // Marks of copied commands last only until the pane is shown again.
    m_copied.clear();
    m_workspace.refreshDevTools();
    Q_EMIT changed();
}

void DependenciesPaneController::recheck()
{
    m_workspace.refreshDevTools();
}

// The third argument is the tool's version command: an id of "git" gives "git --version". When no
// session starts, nothing is recorded or announced.
void DependenciesPaneController::startInstall(const DevToolStatus &status)
{
    const DevToolRowState state = row(status);
    AgentViewModel *session =
        m_workspace.launchInstallSession(state.title, state.command, state.id + u" --version"_s);
    if (!session)
        return;
    // The id must be recorded, since the handler in follow finds the tool through this map. A
    // second install of the same tool replaces the entry.
    m_installSessions.insert(state.id, session->id());
    follow(session);
    Q_EMIT changed();
}

void DependenciesPaneController::follow(AgentViewModel *session)
{
    // Every end of a turn of the install session asks for a new check; its
    // closing (the session leaves `live`) asks for none.
    QPointer<AgentViewModel> tracked(session);
    connect(session, &AgentViewModel::isRunningChanged, this, [this, tracked] {
        if (!tracked)
            return;
        // Looks up the tool from the session id, then checks that this session is still live and
        // current. For a session replaced by a newer install, key() finds no tool, so its end asks
        // for no check.
        if (!tracked->isRunning() && installSession(m_installSessions.key(tracked->id())) == tracked)
            m_workspace.refreshDevTools();
        Q_EMIT changed();
    });
    // installLine quotes the title, so a renamed session must redraw the pane.
    connect(session, &AgentViewModel::sessionTitleChanged, this, &DependenciesPaneController::changed);
}

void DependenciesPaneController::copy(const QString &toolID, const QString &command)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(command);
    }
    m_copied.insert(toolID);
    Q_EMIT changed();
}

} // namespace pellox
