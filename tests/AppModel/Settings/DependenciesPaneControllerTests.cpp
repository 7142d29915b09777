// The Dependencies pane's state over a real workspace model whose git and gh
// are stand-ins first on its search path: they log every version check, so a
// test counts the checks the pane asked for.

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Session/TranscriptModel.h"
#include "AppModel/Settings/DependenciesPaneController.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "support/KeyringLock.h"
#include "support/GitRepo.h"
#include "support/app/WorkspaceFixture.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using test::waitFor;

TEST(DevToolRowTest, EachStateShowsItsWordColourHintCommandAndButton)
{
    struct Case {
        DevToolStatus status;
        QString word;
        ColorRole role;
        QString symbol;
        std::optional<QString> hint;
        std::optional<QString> command;
        bool offersInstall;
    };
    const QString warning = u"exclamationmark.triangle.fill"_s;
    const QString ready = u"checkmark.circle.fill"_s;
    const Case cases[] = {
        {{DevTool::git, false}, u"Not installed"_s, ColorRole::orange, warning,
         u"Install Git with apt (`sudo apt install git`), then restart pellox."_s, u"sudo apt install git"_s, true},
        {{DevTool::git, true, std::nullopt, u"2.39.5"_s}, u"Ready"_s, ColorRole::green, ready, std::nullopt,
         std::nullopt, false},
        {{DevTool::gh, false}, u"Not installed"_s, ColorRole::orange, warning,
         u"Install the GitHub CLI with apt and sign in — enables creating PRs and reading merge status."_s,
         u"sudo apt install gh && gh auth login"_s, true},
        {{DevTool::gh, true, false}, u"Signed out"_s, ColorRole::orange, warning,
         u"Sign in to GitHub so pellox can create pull requests and detect when they merge."_s, u"gh auth login"_s,
         false},
        {{DevTool::gh, true, true}, u"Ready"_s, ColorRole::green, ready, std::nullopt, std::nullopt, false},
        {{DevTool::gh, true, std::nullopt}, u"Ready"_s, ColorRole::green, ready, std::nullopt, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status.id().toStdString() + " " + c.word.toStdString());
        const DevToolRowState row = DependenciesPaneController::row(c.status);
        EXPECT_EQ(row.id, c.status.id());
        EXPECT_EQ(row.title, c.status.tool == DevTool::git ? u"Git"_s : u"GitHub CLI"_s);
        EXPECT_EQ(row.version, c.status.version);
        EXPECT_EQ(row.statusWord, c.word);
        EXPECT_EQ(row.role, c.role);
        EXPECT_EQ(row.symbol, c.symbol);
        EXPECT_EQ(row.hint, c.hint);
        EXPECT_EQ(row.command, c.command);
        EXPECT_EQ(row.offersInstall, c.offersInstall);
    }
}

bool hasUserRow(const AgentViewModel &session)
{
    const QList<TranscriptItem> &rows = session.transcript()->items();
    return std::any_of(rows.begin(), rows.end(),
                       [](const TranscriptItem &row) { return row.kind == TranscriptItem::Kind::user; });
}

class DependenciesPaneTest : public test::WorkspaceFixture {
protected:
    test::TempWorkspace tools;
    QString bin = tools.mkdir(u"bin"_s);

    // git missing (it fails to run), gh installed and signed out.
    void SetUp() override
    {
        const QByteArray log = QFile::encodeName(tools.path(u"checks.log"_s));
        test::writeScript(tools, u"bin/git"_s, "echo git >> '" + log + "'\nexit 127\n");
        test::writeScript(tools, u"bin/gh"_s,
                          "case \"$1 $2\" in\n"
                          "'--version ') echo gh >> '" + log + "'; echo 'gh version 2.23.0 (2023-02-01)'; exit 0;;\n"
                          "'auth status') exit 1;;\n"
                          "esac\nexit 1\n");
        services.searchPathPrefix = {bin};
        // No key and no on-device model: an install session starts no turn.
        SessionDefaults::setDefaultModel(u"local"_s);
    }
    void TearDown() override { SettingsStore::standard().remove(QString::fromLatin1(SessionDefaults::defaultModelKey)); }

    int checks() const
    {
        return int(QString::fromUtf8(tools.read(u"checks.log"_s)).split(u'\n', Qt::SkipEmptyParts).count(u"gh"_s));
    }
    // Waits for the checks under way to end.
    bool checksSettle(int expected) { return waitFor([&] { return checks() == expected; }); }
};

TEST_F(DependenciesPaneTest, ShowsTheWorkspacesStatusesAndAsksForACheckEachShowing)
{
    WorkspaceViewModel &ws = make();
    DependenciesPaneController pane(ws);
    ASSERT_EQ(pane.statuses().size(), 2);
    EXPECT_EQ(DependenciesPaneController::row(pane.statuses()[0]).statusWord, u"Not installed"_s);
    const DevToolRowState gh = DependenciesPaneController::row(pane.statuses()[1]);
    EXPECT_EQ(gh.statusWord, u"Signed out"_s);
    EXPECT_EQ(gh.version, u"2.23.0"_s);
    EXPECT_FALSE(gh.offersInstall);

    ASSERT_TRUE(checksSettle(1));
    pane.paneShown();
    ASSERT_TRUE(checksSettle(2));
    pane.recheck();
    ASSERT_TRUE(checksSettle(3));
}

TEST_F(DependenciesPaneTest, CopyPutsTheCommandOnTheClipboardUntilThePaneIsShownAgain)
{
    WorkspaceViewModel &ws = make();
    DependenciesPaneController pane(ws);
    EXPECT_FALSE(pane.copied(u"gh"_s));
    pane.copy(u"gh"_s, u"gh auth login"_s);
    pane.copy(u"gh"_s, u"gh auth login"_s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"gh auth login"_s);
    EXPECT_TRUE(pane.copied(u"gh"_s));
    EXPECT_FALSE(pane.copied(u"git"_s));
    pane.paneShown();
    EXPECT_FALSE(pane.copied(u"gh"_s));
}

TEST_F(DependenciesPaneTest, AnInstallSessionIsFollowedAndEachTurnsEndAsksForACheck)
{
    // Tests beside this one store model keys for a while: one seen here would
    // send the install turn to a real model service.
    const test::KeyringLock keyringLock;
    WorkspaceViewModel &ws = make();
    DependenciesPaneController pane(ws);
    ASSERT_TRUE(checksSettle(1));
    const DevToolStatus git = pane.statuses()[0];

    pane.startInstall(git);
    AgentViewModel *session = pane.installSession(u"git"_s);
    ASSERT_TRUE(session);
    // Each end of a turn asks for one check; counted from the start, before
    // the event loop runs, so none is missed.
    int turnEnds = 0;
    QObject::connect(session, &AgentViewModel::isRunningChanged, session, [&] {
        if (!session->isRunning())
            ++turnEnds;
    });
    EXPECT_EQ(pane.installSessions().value(u"git"_s), session->id());
    EXPECT_EQ(ws.selectedID(), session->id());
    EXPECT_TRUE(session->sandboxDisabled());
    // The first turn starts only once the key has been looked up off the GUI
    // thread: wait for its message and then its end, and for the checks its
    // end asked for to land.
    ASSERT_TRUE(waitFor([&] { return hasUserRow(*session) && !session->isRunning(); }));
    const int afterFirst = 1 + turnEnds;
    ASSERT_TRUE(checksSettle(afterFirst));

    // A later turn: the running line names the session, its end re-checks.
    session->setSessionTitle(u"Install Git"_s);
    session->setIsRunning(true);
    EXPECT_EQ(DependenciesPaneController::installLine(*session),
              u"Installing — follow along (and approve commands) in the “Install Git” session…"_s);
    session->setIsRunning(false);
    EXPECT_EQ(DependenciesPaneController::installLine(*session),
              u"Install session finished — status re-checked. Details are in the session transcript."_s);
    ASSERT_TRUE(checksSettle(afterFirst + 1));

    // Closing it: the row offers the button again, and no check starts.
    int changes = 0;
    QObject::connect(&pane, &DependenciesPaneController::changed, [&] { ++changes; });
    ws.close(session->id());
    EXPECT_GT(changes, 0);
    EXPECT_EQ(pane.installSession(u"git"_s), nullptr);
    EXPECT_TRUE(DependenciesPaneController::row(pane.statuses()[0]).offersInstall);
    pane.recheck();
    ASSERT_TRUE(checksSettle(afterFirst + 2));

    // A new session for the same tool replaces the entry.
    pane.startInstall(git);
    AgentViewModel *second = pane.installSession(u"git"_s);
    ASSERT_TRUE(second);
    EXPECT_EQ(pane.installSessions().value(u"git"_s), second->id());
    EXPECT_EQ(pane.installSessions().size(), 1);
    ASSERT_TRUE(waitFor([&] { return !second->isRunning(); }));
}

} // namespace
} // namespace pellox
