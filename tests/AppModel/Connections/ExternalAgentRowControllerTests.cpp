// An external agent's row over stand-in codex and claude programs, the only
// ones on the runners' search path: their status checks, the sign-in
// streamed into the sheet, and the install handed to a real workspace's
// agent session.
#include "AppModel/Connections/ExternalAgentRowController.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "support/Processes.h"
#include "support/app/WorkspaceFixture.h"
#include "support/external/AgentStandIns.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pellox {
namespace {

using Row = ExternalAgentRowController;
using test::waitFor;

bool settled(const Row &row)
{
    return waitFor([&] { return row.status().has_value(); }, 20s);
}

class ExternalAgentRowTest : public ::testing::Test {
protected:
    test::AgentStandIns agents;

    // The codex stand-in: its status check is logged; it is signed in once
    // its sign-in has run `signInBody` to a zero exit.
    void writeCodex(const QByteArray &signInBody)
    {
        const QByteArray recorded = agents.recorded();
        agents.write(u"codex"_s, "if [ \"$1 $2\" = 'login status' ]; then\n"
                                 "  echo check >> '" + recorded + "/checks'\n"
                                 "  if [ -f '" + recorded + "/signed-in' ]; then echo 'Logged in using ChatGPT'; exit 0; fi\n"
                                 "  echo 'Not logged in'; exit 1\n"
                                 "fi\n"
                                 "if [ \"$1 $2\" = 'login --device-auth' ]; then\n"
                                 + signInBody + "\n  touch '" + recorded + "/signed-in'; exit 0\nfi\nexit 2\n");
    }
    int checks() const
    {
        return int(QString::fromUtf8(agents.read(u"checks"_s)).split(u'\n', Qt::SkipEmptyParts).size());
    }
};

TEST_F(ExternalAgentRowTest, TheStatusLineShowsEachStateOfTheAgent)
{
    struct Case {
        const char *what;
        ExternalAgentID agent;
        QByteArray script; // none: not installed
        QString symbol, value;
        ColorRole role;
        QString detail; // "<bin>" stands for the program's path
        bool offersConnect;
    };
    const Case cases[] = {
        {"codex not installed", ExternalAgentID::codex, {}, u"circle.dashed"_s, u"not installed"_s,
         ColorRole::secondary, u"Install:  npm install -g --prefix ~/.local @openai/codex"_s, false},
        {"claude not installed", ExternalAgentID::claude, {}, u"circle.dashed"_s, u"not installed"_s,
         ColorRole::secondary,
         u"Install:  npm install -g --prefix ~/.local @anthropic-ai/claude-code  ·  "
         "docs.anthropic.com/en/docs/claude-code/setup"_s,
         false},
        {"codex signed out", ExternalAgentID::codex, "echo 'Not logged in'; exit 1\n", u"exclamationmark.circle"_s,
         u"installed, not connected"_s, ColorRole::orange, u"<bin> — Not logged in"_s, true},
        {"codex ready with its account", ExternalAgentID::codex, "echo 'Logged in using ChatGPT'\n",
         u"checkmark.circle.fill"_s, u"Logged in using ChatGPT"_s, ColorRole::green, u"<bin>"_s, false},
        {"claude ready naming nothing", ExternalAgentID::claude, "echo '{\"loggedIn\":true,\"authMethod\":\"none\"}'\n",
         u"checkmark.circle.fill"_s, u"connected"_s, ColorRole::green, u"<bin>"_s, false},
        {"claude ready with method and provider", ExternalAgentID::claude,
         "echo '{\"loggedIn\":true,\"authMethod\":\"claude.ai\",\"apiProvider\":\"firstParty\"}'\n",
         u"checkmark.circle.fill"_s, u"claude.ai · firstParty"_s, ColorRole::green, u"<bin>"_s, false},
        {"claude signed out", ExternalAgentID::claude, "echo '{\"loggedIn\":false}'\n", u"exclamationmark.circle"_s,
         u"installed, not connected"_s, ColorRole::orange, u"<bin> — {\"loggedIn\":false}"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const test::AgentStandIns standIns;
        if (!c.script.isEmpty())
            standIns.write(toString(c.agent), c.script);
        Row row(c.agent == ExternalAgentID::codex ? Row::codex(standIns.env()) : Row::claude(standIns.env()), nullptr);
        EXPECT_FALSE(row.status());
        EXPECT_TRUE(row.statusRow().checking);
        EXPECT_EQ(row.statusRow().checkingText, u"Checking "_s + toString(c.agent) + u"…"_s);
        row.refresh();
        ASSERT_TRUE(settled(row));
        const Row::StatusRow line = row.statusRow();
        EXPECT_FALSE(line.checking);
        EXPECT_EQ(line.symbol, c.symbol);
        EXPECT_EQ(line.value, c.value);
        EXPECT_EQ(line.valueRole, c.role);
        const QString bin = standIns.env().searchPaths.first() + u'/' + toString(c.agent);
        EXPECT_EQ(line.detail, QString(c.detail).replace(u"<bin>"_s, bin));
        EXPECT_EQ(line.detailSelectable, c.script.isEmpty()) << "only the hint";
        EXPECT_EQ(line.detailMaxLines, c.offersConnect ? 2 : 1);
        EXPECT_EQ(row.offersConnect(), c.offersConnect);
        EXPECT_FALSE(row.offersInstall()) << "no workspace to install with";
    }
}

TEST_F(ExternalAgentRowTest, AStatusThatHangsEndsAtItsBoundAndARecheckShowsCheckingAtOnce)
{
    agents.write(u"codex"_s, "sleep 30\n");
    Row row(Row::codex(agents.env(), {.timeout = 1s}), nullptr);
    EXPECT_EQ(Row::codex(agents.env()).connectVerb, u"Connect"_s);
    QSignalSpy started(&row, &Row::checkStarted);
    row.refresh();
    ASSERT_TRUE(settled(row));
    EXPECT_EQ(row.statusRow().detail, agents.env().searchPaths.first() + u"/codex — login status failed: timed out"_s);
    EXPECT_TRUE(row.offersConnect());
    EXPECT_EQ(row.connectTitle(), u"Connect…"_s);
    row.refresh();
    EXPECT_TRUE(row.statusRow().checking);
    EXPECT_EQ(started.count(), 2);
    ASSERT_TRUE(settled(row));
}

TEST_F(ExternalAgentRowTest, ASuccessfulSignInStreamsItsLinesEndsConnectedAndChecksAgain)
{
    writeCodex("  echo 'Open https://auth.example.test/device'\n  echo ''\n  printf '\\t Enter code: ABCD-1234 \\n'\n");
    Row row(Row::codex(agents.env()), nullptr);
    row.refresh();
    ASSERT_TRUE(settled(row));
    ASSERT_TRUE(row.offersConnect());
    EXPECT_EQ(checks(), 1);

    // Whether the status had cleared when the check after the success began;
    // read then, as a wait may return after that check is already done.
    std::optional<bool> clearedAtCheck;
    QObject::connect(&row, &Row::checkStarted, &row, [&] {
        if (!clearedAtCheck && !row.loginRunning() && row.loginLines().contains(u"✓ Connected."_s))
            clearedAtCheck = !row.status().has_value();
    });
    QSignalSpy sheet(&row, &Row::showLoginChanged);
    row.startLogin();
    EXPECT_TRUE(row.showLogin());
    EXPECT_EQ(sheet.count(), 1);
    EXPECT_TRUE(row.loginRunning());
    EXPECT_EQ(row.loginLines(), QStringList{u"Starting codex login…"_s});
    EXPECT_EQ(row.loginTitle(), u"Connect codex"_s);
    EXPECT_TRUE(row.loginExplanation().contains(u"This signs codex into YOUR account; pellox only launches the login."_s));
    ASSERT_TRUE(waitFor([&] { return !row.loginRunning(); }));
    EXPECT_EQ(row.loginLines(), (QStringList{u"Starting codex login…"_s, u"Open https://auth.example.test/device"_s,
                                             u"Enter code: ABCD-1234"_s, u"✓ Connected."_s}));
    // Checked at once after the success.
    EXPECT_EQ(clearedAtCheck, true);
    ASSERT_TRUE(settled(row));
    EXPECT_EQ(row.statusRow().value, u"Logged in using ChatGPT"_s);
    EXPECT_EQ(checks(), 2);
    EXPECT_TRUE(row.showLogin()) << "the sheet stays open with Done";

    row.closeLogin();
    EXPECT_FALSE(row.showLogin());
    ASSERT_TRUE(settled(row));
    EXPECT_EQ(checks(), 3) << "closing the sheet checks once more";
    row.closeLogin();
    EXPECT_EQ(checks(), 3) << "a closed sheet closes once";
}

TEST_F(ExternalAgentRowTest, CancelStopsTheSignInProgramAndChecksAgain)
{
    const QSet<qint64> before = test::descendantsOf(QCoreApplication::applicationPid());
    writeCodex("  echo 'Waiting for you to sign in'\n  sleep 60\n");
    Row row(Row::codex(agents.env()), nullptr);
    row.refresh();
    ASSERT_TRUE(settled(row));
    row.startLogin();
    ASSERT_TRUE(waitFor([&] { return row.loginLines().size() == 2; }));
    EXPECT_EQ(row.loginLines().last(), u"Waiting for you to sign in"_s);
    row.closeLogin();
    EXPECT_FALSE(row.showLogin());
    ASSERT_TRUE(waitFor([&] { return !row.loginRunning(); }));
    EXPECT_EQ(row.loginLines().last(), u"✗ Login did not complete."_s);
    ASSERT_TRUE(settled(row));
    EXPECT_EQ(row.statusRow().value, u"installed, not connected"_s);
    EXPECT_TRUE(waitFor([&] { return (test::descendantsOf(QCoreApplication::applicationPid()) - before).isEmpty(); }))
        << "the sign-in program and its sleep are gone";
    EXPECT_FALSE(QFile::exists(agents.recordedPath(u"signed-in"_s)));

    // A new sign-in starts from the single starting line.
    row.startLogin();
    EXPECT_EQ(row.loginLines(), QStringList{u"Starting codex login…"_s});
    row.closeLogin();
    ASSERT_TRUE(waitFor([&] { return !row.loginRunning(); }));
    ASSERT_TRUE(settled(row));
}

TEST_F(ExternalAgentRowTest, ASignInOutlastingTheStatusBoundStillSucceeds)
{
    writeCodex("  echo 'Enter code: WXYZ'\n  sleep 3\n");
    Row row(Row::codex(agents.env(), {.timeout = 1s}), nullptr);
    row.refresh();
    ASSERT_TRUE(settled(row));
    row.startLogin();
    ASSERT_TRUE(waitFor([&] { return !row.loginRunning(); }, 30s));
    EXPECT_EQ(row.loginLines().last(), u"✓ Connected."_s);
    ASSERT_TRUE(settled(row));
    EXPECT_TRUE(row.status()->isReady());
    row.closeLogin();
    ASSERT_TRUE(settled(row));
}

TEST_F(ExternalAgentRowTest, ASignInWhoseProgramVanishedShowsOnlyTheFailure)
{
    agents.write(u"claude"_s, "echo '{\"loggedIn\":false}'\n");
    Row row(Row::claude(agents.env()), nullptr);
    row.refresh();
    ASSERT_TRUE(settled(row));
    ASSERT_TRUE(row.offersConnect());
    ASSERT_TRUE(QFile::remove(agents.env().searchPaths.first() + u"/claude"_s));
    row.startLogin();
    ASSERT_TRUE(waitFor([&] { return !row.loginRunning(); }));
    EXPECT_EQ(row.loginLines(), (QStringList{u"Starting claude login…"_s, u"✗ Login did not complete."_s}));
    EXPECT_TRUE(row.status()) << "a failure does not check until the sheet closes";
    row.closeLogin();
    ASSERT_TRUE(settled(row));
    EXPECT_EQ(row.statusRow().value, u"not installed"_s);
}

class ExternalAgentInstallTest : public test::WorkspaceFixture {
protected:
    test::AgentStandIns agents;

    // No key and no on-device model: the install session starts no turn.
    void SetUp() override { SessionDefaults::setDefaultModel(u"local"_s); }
    void TearDown() override { SettingsStore::standard().remove(QString::fromLatin1(SessionDefaults::defaultModelKey)); }
};

TEST_F(ExternalAgentInstallTest, InstallOpensAnUnsandboxedSessionFollowsItAndItsClosingBringsTheButtonBack)
{
    WorkspaceViewModel &ws = make();
    Row row(Row::codex(agents.env()), &ws);
    row.refresh();
    ASSERT_TRUE(settled(row));
    ASSERT_TRUE(row.offersInstall());
    EXPECT_EQ(row.installHelp(), u"Launches an agent session that installs codex. It runs unsandboxed (installers write "
                                 "to system locations), and you approve every command it runs."_s);
    EXPECT_EQ(row.config().installFixCommand, u"npm install -g --prefix ~/.local @openai/codex"_s);
    EXPECT_EQ(row.config().installVerifyCommand, u"codex --version"_s);
    EXPECT_EQ(Row::claude(agents.env()).installVerifyCommand, u"claude --version"_s);

    QSignalSpy started(&row, &Row::checkStarted);
    row.install();
    AgentViewModel *session = row.installSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(row.installSessionID(), session->id());
    EXPECT_EQ(ws.selectedID(), session->id());
    EXPECT_TRUE(session->sandboxDisabled());
    EXPECT_FALSE(session->isRunning()) << "no usable model: no turn";
    EXPECT_EQ(started.count(), 1) << "found idle at once: one check";
    ASSERT_TRUE(settled(row));
    EXPECT_FALSE(row.offersInstall()) << "the install session is live";

    // A later turn: its start checks nothing, its end checks once.
    session->setSessionTitle(u"Install codex"_s);
    session->setIsRunning(true);
    EXPECT_EQ(started.count(), 1);
    session->setIsRunning(false);
    EXPECT_EQ(started.count(), 2);
    ASSERT_TRUE(settled(row));

    // Closing the session: the button is back, and nothing is checked.
    ws.close(session->id());
    EXPECT_EQ(row.installSession(), nullptr);
    EXPECT_TRUE(row.offersInstall());
    EXPECT_EQ(started.count(), 2);
}

} // namespace
} // namespace pellox
