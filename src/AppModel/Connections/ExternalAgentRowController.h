#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "ExternalAgentKit/AgentCommand.h"
#include "ExternalAgentKit/ExternalAgentEnv.h"
#include "ExternalAgentKit/ExternalAgentID.h"
#include "ExternalAgentKit/ExternalAgentRunner.h"
#include "ExternalAgentKit/ExternalAgentStatus.h"
#include "Support/CancelToken.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <chrono>
#include <memory>
#include <optional>

namespace pellox {

class AgentViewModel;
class WorkspaceViewModel;

// One external coding agent's row in the Dependencies pane: whether its
// program is installed and signed in, the install handed to an agent session
// that the row follows, and the agent's own sign-in streamed into a sheet.
// Everything here runs on the GUI thread; the agent's commands run inside
// the runners, which only hand their results back.
class ExternalAgentRowController : public QObject
{
    Q_OBJECT
public:
    struct Config {
        // Checks the status, with the short bound.
        std::shared_ptr<ExternalAgentRunner> runner;
        // Signs in: a person needs minutes to open the page and type a code,
        // far longer than a status check may take.
        std::shared_ptr<ExternalAgentRunner> loginRunner;
        QString label;
        QString installHint;
        QString installFixCommand;
        QString installVerifyCommand;
        QString connectVerb;
    };

    static constexpr std::chrono::minutes loginBound{15};

    // The two agents' rows over `env`; the bounds default to the runners' 20 s
    // for the status and loginBound for the sign-in.
    static Config codex(const ExternalAgentEnv &env = ExternalAgentEnv::live(), AgentCommandLimits statusLimits = {},
                        AgentCommandLimits loginLimits = {loginBound});
    static Config claude(const ExternalAgentEnv &env = ExternalAgentEnv::live(), AgentCommandLimits statusLimits = {},
                         AgentCommandLimits loginLimits = {loginBound});

    // What the status line shows.
    struct StatusRow {
        bool checking = true;
        // While checking: "Checking <label>…".
        QString checkingText;
        QString symbol;
        QString value;
        ColorRole valueRole = ColorRole::secondary;
        QString detail;
        // The install hint may be selected and copied.
        bool detailSelectable = false;
        // The detail is cut to this many lines.
        int detailMaxLines = 1;
    };

    // No workspace: the row offers no install.
    ExternalAgentRowController(Config config, WorkspaceViewModel *workspace, QObject *parent = nullptr);
    ~ExternalAgentRowController() override;

    const Config &config() const { return m_config; }
    // None while a check runs (none has finished since the last refresh).
    const std::optional<ExternalAgentStatus> &status() const { return m_status; }
    StatusRow statusRow() const;
    bool offersInstall() const;
    bool offersConnect() const;
    QString installHelp() const;
    QString connectTitle() const { return m_config.connectVerb + QStringLiteral("…"); }

    // The live session the row's install started, while it is open.
    AgentViewModel *installSession() const;
    std::optional<QUuid> installSessionID() const { return m_installSessionID; }

    bool showLogin() const { return m_showLogin; }
    const QStringList &loginLines() const { return m_loginLines; }
    bool loginRunning() const { return m_loginRunning; }
    QString loginTitle() const { return m_config.connectVerb + QLatin1Char(' ') + m_config.label; }
    QString loginExplanation() const;

    // A new check; an earlier one still running also assigns its result.
    void refresh();
    void install();
    void startLogin();
    // The sheet's button and every other way of closing it: any running
    // sign-in is stopped and the status checked again.
    void closeLogin();

Q_SIGNALS:
    // The status, the install session or its state changed.
    void changed();
    // A check began (the status line shows the checking state).
    void checkStarted();
    // The sheet opened or closed.
    void showLoginChanged();
    // The sign-in's lines or running state changed.
    void loginChanged();

private:
    static QCoro::Task<> check(QPointer<ExternalAgentRowController> self, std::shared_ptr<ExternalAgentRunner> runner);
    static QCoro::Task<> signIn(QPointer<ExternalAgentRowController> self, std::shared_ptr<ExternalAgentRunner> runner,
                                CancelToken cancel, int generation);
    void watchInstallSession();
    void appendLoginLine(int generation, const QString &line);
    void loginEnded(int generation, bool connected);

    Config m_config;
    QPointer<WorkspaceViewModel> m_workspace;
    std::optional<ExternalAgentStatus> m_status;
    bool m_showLogin = false;
    QStringList m_loginLines;
    bool m_loginRunning = false;
    std::optional<CancelToken> m_loginCancel;
    // Counts sign-ins, so that one stopped earlier adds nothing to the next one's lines.
    int m_loginGeneration = 0;
    std::optional<QUuid> m_installSessionID;
    // The install session's running flag as last seen; none without a live one.
    std::optional<bool> m_installRunning;
    QPointer<AgentViewModel> m_followed;
};

} // namespace pellox
