/*
 * Drives the row of one external command-line agent: whether it is installed and signed in, a
 * session that installs it, and its sign-in. refresh() clears the status and starts check(), which
 * fills it again; the end of an install run, a successful sign-in and closing the sign-in view all
 * lead back to refresh(). The coroutines hold a guarded pointer to the row, since it can be
 * destroyed while they wait. A generation number ties the output of a sign-in to the attempt that
 * started it.
 */
#include "AppModel/Connections/ExternalAgentRowController.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "ExternalAgentKit/ClaudeCodeRunner.h"
#include "ExternalAgentKit/CodexRunner.h"

#include <QMetaObject>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Makes two runners of the same type that differ only in their limits: check() uses the first and
// startLogin() the second, so a sign-in that waits for the user need not share the limits of a
// status query.
template <typename Runner>
ExternalAgentRowController::Config configOf(ExternalAgentID id, const ExternalAgentEnv &env,
                                            AgentCommandLimits statusLimits, AgentCommandLimits loginLimits)
{
    const QString label = toString(id);
    return {.runner = std::make_shared<Runner>(env, statusLimits),
            .loginRunner = std::make_shared<Runner>(env, loginLimits),
            .label = label,
            .installHint = u"Install:  "_s + installHint(id),
            .installFixCommand = installCommand(id),
            .installVerifyCommand = label + u" --version"_s,
            .connectVerb = u"Connect"_s};
}

} // namespace

ExternalAgentRowController::Config ExternalAgentRowController::codex(const ExternalAgentEnv &env,
                                                                     AgentCommandLimits statusLimits,
                                                                     AgentCommandLimits loginLimits)
{
    return configOf<CodexRunner>(ExternalAgentID::codex, env, statusLimits, loginLimits);
}

ExternalAgentRowController::Config ExternalAgentRowController::claude(const ExternalAgentEnv &env,
                                                                      AgentCommandLimits statusLimits,
                                                                      AgentCommandLimits loginLimits)
{
    return configOf<ClaudeCodeRunner>(ExternalAgentID::claude, env, statusLimits, loginLimits);
}

ExternalAgentRowController::ExternalAgentRowController(Config config, WorkspaceViewModel *workspace, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_workspace(workspace)
{
    // The workspace may be null. The row then still checks and signs in, but offersInstall() stays
    // false and install() does nothing.
    if (m_workspace) {
        connect(m_workspace, &WorkspaceViewModel::liveChanged, this, [this] {
            watchInstallSession();
            Q_EMIT changed();
        });
    }
}

ExternalAgentRowController::~ExternalAgentRowController()
{
    // A sign-in never outlives its row.
    if (m_loginCancel)
        m_loginCancel->cancel();
}

ExternalAgentRowController::StatusRow ExternalAgentRowController::statusRow() const
{
    StatusRow row;
    // No status means a check is under way, because refresh() empties it first; the early return
    // leaves the other fields at their defaults.
    if (!m_status) {
        row.checkingText = u"Checking "_s + m_config.label + u"…"_s;
        return row;
    }
    row.checking = false;
    if (std::holds_alternative<ExternalAgentStatus::NotInstalled>(m_status->value)) {
        row.symbol = u"circle.dashed"_s;
        row.value = u"not installed"_s;
        row.valueRole = ColorRole::secondary;
        row.detail = m_config.installHint;
        row.detailSelectable = true;
    } else if (const auto *signedOut = std::get_if<ExternalAgentStatus::InstalledNotAuthed>(&m_status->value)) {
        row.symbol = u"exclamationmark.circle"_s;
        row.value = u"installed, not connected"_s;
        row.valueRole = ColorRole::orange;
        row.detail = signedOut->binary + u" — "_s + signedOut->detail;
        row.detailMaxLines = 2;
    } else if (const auto *ready = std::get_if<ExternalAgentStatus::Ready>(&m_status->value)) {
        row.symbol = u"checkmark.circle.fill"_s;
        row.value = ready->account.value_or(u"connected"_s);
        row.valueRole = ColorRole::green;
        row.detail = ready->binary;
    }
    return row;
}

// An open install session withdraws the offer, so a second one cannot be started beside it. Once
// that session is closed, the offer returns if the agent is still not installed.
bool ExternalAgentRowController::offersInstall() const
{
    return m_workspace && m_status && std::holds_alternative<ExternalAgentStatus::NotInstalled>(m_status->value)
           && !installSession();
}

bool ExternalAgentRowController::offersConnect() const
{
    return m_status && std::holds_alternative<ExternalAgentStatus::InstalledNotAuthed>(m_status->value);
}

QString ExternalAgentRowController::installHelp() const
{
    return u"Launches an agent session that installs "_s + m_config.label
           + u". It runs unsandboxed (installers write to system locations), and you approve every command it runs."_s;
}

QString ExternalAgentRowController::loginExplanation() const
{
    return u"Follow the instructions below — open the URL and enter the code, or complete the browser sign-in. This "
           "signs "_s
           + m_config.label + u" into YOUR account; pellox only launches the login."_s;
}

// Looks the session up by id on each call instead of trusting a kept pointer, so a session that
// has left the live list gives null.
AgentViewModel *ExternalAgentRowController::installSession() const
{
    if (!m_installSessionID || !m_workspace)
        return nullptr;
    for (AgentViewModel *session : m_workspace->live()) {
        if (session->id() == *m_installSessionID)
            return session;
    }
    return nullptr;
}

// Static, with its arguments taken by value: the runner stays alive while the coroutine waits,
// even if the row does not. After the wait, the row may be used only once `self` has been tested.
QCoro::Task<> ExternalAgentRowController::check(QPointer<ExternalAgentRowController> self,
                                                std::shared_ptr<ExternalAgentRunner> runner)
{
    const ExternalAgentStatus status = co_await runner->status();
    if (!self)
        co_return;
    // Every check that ends assigns: the last to end decides what is shown.
    self->m_status = status;
    Q_EMIT self->changed();
}

void ExternalAgentRowController::refresh()
{
    // Cleared and announced before the check starts. A QCoro task runs at once, so a check that
    // ended without waiting would otherwise have its result wiped by the reset. Dropping the
    // returned task does not stop it.
    m_status.reset();
    Q_EMIT checkStarted();
    Q_EMIT changed();
    check(QPointer(this), m_config.runner);
}

void ExternalAgentRowController::install()
{
    if (!offersInstall())
        return;
    AgentViewModel *session = m_workspace->launchInstallSession(m_config.label, m_config.installFixCommand,
                                                                m_config.installVerifyCommand);
    if (!session)
        return;
    // Must be set before watchInstallSession() below, which finds the session through this id.
    m_installSessionID = session->id();
    // Cuts the earlier session's connections to this row, so its signals no longer lead here.
    if (m_followed)
        disconnect(m_followed, nullptr, this, nullptr);
    m_followed = session;
    connect(session, &AgentViewModel::isRunningChanged, this, [this] {
        watchInstallSession();
        Q_EMIT changed();
    });
    connect(session, &AgentViewModel::sessionTitleChanged, this, &ExternalAgentRowController::changed);
    watchInstallSession();
    Q_EMIT changed();
}

void ExternalAgentRowController::watchInstallSession()
{
    // The install session's running flag as an optional (none once closed):
    // each change to "not running" asks for a check; a closing asks for none.
    AgentViewModel *session = installSession();
    const std::optional<bool> running = session ? std::optional(session->isRunning()) : std::nullopt;
    // The workspace signal also fires for other sessions. Without this test, each one would start
    // another check while the install session sits idle.
    if (running == m_installRunning)
        return;
    // Stored before refresh(), whose signals could lead back here. A usual run goes none, true,
    // false, none, and the step from true to false is the one that checks.
    m_installRunning = running;
    // Compares with false on purpose: an empty optional is not equal to false, whereas `!running`
    // would also be true for a closed session.
    if (running == false)
        refresh();
}

QCoro::Task<> ExternalAgentRowController::signIn(QPointer<ExternalAgentRowController> self,
                                                 std::shared_ptr<ExternalAgentRunner> runner, CancelToken cancel,
                                                 int generation)
{
    bool connected = false;
    try {
        connected = co_await runner->deviceLogin(
            [self, generation](QString line) {
                // Lines may come from any thread; each is added on the row's, in order.
                if (ExternalAgentRowController *row = self.data()) {
                    QMetaObject::invokeMethod(row, [self, generation, line] {
                        if (self)
                            self->appendLoginLine(generation, line);
                    });
                }
            },
            cancel);
    } catch (...) {
        // A missing program or one that cannot start: only the outcome is shown.
        connected = false;
    }
    // Queued, not called directly, so lines already posted to the row are added before the closing
    // line.
    if (self)
        QMetaObject::invokeMethod(self.data(), [self, generation, connected] {
            if (self)
                self->loginEnded(generation, connected);
        }, Qt::QueuedConnection);
}

// A new attempt replaces a running one. If attempt 1 is cancelled here and ends later, its lines
// and its outcome carry generation 1 while the row is at 2, so they are dropped and cannot clear
// the new token or mark the new attempt as ended.
void ExternalAgentRowController::startLogin()
{
    if (m_loginCancel)
        m_loginCancel->cancel();
    m_loginLines = {u"Starting "_s + m_config.label + u" login…"_s};
    m_loginRunning = true;
    m_showLogin = true;
    const int generation = ++m_loginGeneration;
    m_loginCancel = CancelToken();
    Q_EMIT loginChanged();
    Q_EMIT showLoginChanged();
    signIn(QPointer(this), m_config.loginRunner, *m_loginCancel, generation);
}

void ExternalAgentRowController::appendLoginLine(int generation, const QString &line)
{
    if (generation != m_loginGeneration)
        return;
    m_loginLines.append(line);
    Q_EMIT loginChanged();
}

void ExternalAgentRowController::loginEnded(int generation, bool connected)
{
    if (generation != m_loginGeneration)
        return;
    m_loginCancel.reset();
    m_loginRunning = false;
    m_loginLines.append(connected ? u"✓ Connected."_s : u"✗ Login did not complete."_s);
    Q_EMIT loginChanged();
    if (connected)
        refresh();
}

void ExternalAgentRowController::closeLogin()
{
    if (!m_showLogin)
        return;
    // The generation stays the same, so loginEnded() still accepts the end of this attempt and
    // clears the token and the running flag.
    if (m_loginCancel)
        m_loginCancel->cancel();
    m_showLogin = false;
    Q_EMIT showLoginChanged();
    // Checked whatever the outcome, so the row shows the agent's present state and not the one
    // from before the sign-in.
    refresh();
}

} // namespace pellox
