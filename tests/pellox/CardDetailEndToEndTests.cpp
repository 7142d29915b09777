// The card sheet in the real application: a card opened from the canvas is
// renamed by a double-click and Return, and "@pel", Tab and an instruction
// sent from its composer run in the card's own worktree session against a
// loopback server speaking OpenRouter's stream format; the answer shows in
// the open sheet's comments and the session's to-dos as its live plan, while
// a draft typed in the sheet stays. A card's pull request is created from
// the sheet's header, for its open session and for its closed one, against a
// bare "origin" and a scripted gh. Each state is saved in both schemes.
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Boards/BoardCanvasView.h"
#include "AppUI/Boards/BoardsSidebarList.h"
#include "AppUI/Boards/ColumnView.h"
#include "AppUI/CardDetail/CardDetailSections.h"
#include "AppUI/CardDetail/CardDescriptionSection.h"
#include "AppUI/CardDetail/CardDetailView.h"
#include "AppUI/Notebook/MarkdownEditorController.h"
#include "AppUI/Notebook/MarkdownTextEditor.h"
#include "ModelKit/Backend.h"
#include "Secrets/Keychain.h"
#include "support/GitRepo.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/app/LoopbackSessions.h"
#include "support/app/SeededSession.h"
#include "support/app/WorkspaceTestPeer.h"
#include "support/app/e2e/CardSheetApp.h"
#include "support/model/OpenRouterScript.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using test::CardSheetApp;

class CardDetailEndToEnd : public CardSheetApp {
protected:
    void SetUp() override { ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter))); }
    void TearDown() override
    {
        Keychain::remove(keychainAccount(Backend::openRouter));
        SessionDefaults::setAlwaysWorktrees(false);
    }

    test::KeyringLock keyringLock;
    test::LoopbackHttpServer model;
};

TEST_F(CardDetailEndToEnd, ACardOpenedFromTheCanvasTakesAnInstructionThatRunsInItsOwnWorktree)
{
    const QString folder = projects().path(u"shop"_s);
    test::initRepository(folder);
    SessionDefaults::setAlwaysWorktrees(true);
    PersistedBoard board = seedBoard(u"Shop"_s);
    board.linkedDirectories = {folder};
    board.columns = {Column{.id = QUuid::createUuid(), .title = u"Todo"_s, .order = 0},
                     Column{.id = QUuid::createUuid(), .title = u"Doing"_s, .order = 1}};
    Card card;
    card.id = QUuid::createUuid();
    card.title = u"Login page"_s;
    card.columnID = board.columns[0].id;
    card.targetDirectory = folder;
    card.updatedAt = QDateTime::currentDateTimeUtc();
    board.cards = {card};
    seedBoard(board);
    const QJsonObject plan{
        {u"todos"_s, QJsonArray{QJsonObject{{u"content"_s, u"Sketch the form"_s}, {u"status"_s, u"completed"_s}},
                                QJsonObject{{u"content"_s, u"Wire the button"_s}, {u"status"_s, u"in_progress"_s}}}}};
    model.setHandler(test::scriptedTurns({
        {u"Add a login page"_s,
         {
             {.toolName = u"todo_write"_s, .toolArguments = plan},
             {.text = u"The login page is under way."_s, .cost = 0.02},
         }},
    }));

    start();
    const QUrl host = model.url();
    test::onEachNewSession(WorkspaceViewModel::shared(), [host](AgentViewModel &session) {
        test::useOpenRouterAt(session, host);
    });
    BoardsViewModel &boards = BoardsViewModel::shared();
    ASSERT_TRUE(waitFor([&] { return boards.card(card.id).has_value(); }));

    // Open the card from the canvas.
    CardDetailView *sheet = openFromCanvas(board, board.columns[0]);
    ASSERT_TRUE(sheet);
    auto *canvas = find<BoardCanvasView>(u"BoardCanvasView"_s, &mainWindow());
    ASSERT_TRUE(canvas);
    ASSERT_TRUE(canvas->openCard());
    EXPECT_EQ(canvas->openCard()->id, card.id);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    screenshot(u"card-open"_s, sheet);

    // Rename by double-click and Return.
    QWidget *display = find<QWidget>(u"cardTitleDisplay"_s, sheet);
    ASSERT_TRUE(display);
    QTest::mouseDClick(display, Qt::LeftButton, {}, display->rect().center());
    auto *field = find<QLineEdit>(u"cardTitleField"_s, sheet);
    ASSERT_TRUE(field && waitFor([&] { return field->hasFocus(); }, std::chrono::seconds(3)));
    field->selectAll();
    type(field, u"Sign-in page"_s);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        const std::optional<PersistedBoard> disk = boardOnDisk(board.id);
        return disk && disk->cards.value(0).title == u"Sign-in page"_s;
    }));
    EXPECT_EQ(find<QLabel>(u"cardTitle"_s, sheet)->text(), u"Sign-in page"_s);

    // "@pel", Tab, the instruction and Return.
    QPlainTextEdit *composer = sheet->composerBar()->field();
    composer->setFocus();
    type(composer, u"@pel"_s);
    EXPECT_EQ(sheet->composerBar()->mentionSuggestion(), u"pellox"_s);
    screenshot(u"mention-offered"_s, sheet);
    QTest::keyClick(composer, Qt::Key_Tab);
    EXPECT_EQ(sheet->composerBar()->text(), u"@pellox "_s);
    type(composer, u"Add a login page"_s);
    QTest::keyClick(composer, Qt::Key_Return);
    EXPECT_EQ(sheet->composerBar()->text(), QString());

    // Drafts that an agent's edits must not disturb: an unsaved description
    // and an unsent comment.
    auto *description = sheet->findChild<CardDescriptionSection *>();
    ASSERT_TRUE(description);
    description->startEditing();
    ASSERT_TRUE(waitFor([&] { return description->editor()->isVisible(); }));
    type(description->editor(), u"Draft notes"_s);
    composer->setFocus();
    type(composer, u"unsent thought"_s);

    ASSERT_TRUE(waitFor([&] {
        const std::optional<BoardsViewModel::CardPlace> place = boards.card(card.id);
        return place && place->card.sessionID && place->card.costUSD;
    }, std::chrono::seconds(60)));
    const Card ran = boards.card(card.id)->card;
    AgentViewModel *session = WorkspaceViewModel::shared().liveSession(*ran.sessionID);
    ASSERT_TRUE(session);
    // The card's own worktree, not the user's checkout.
    const QString workdir = QDir(session->workingDirectory().toLocalFile()).canonicalPath();
    EXPECT_NE(workdir, QDir(folder).canonicalPath());
    EXPECT_TRUE(test::git(workdir, {u"rev-parse"_s, u"--is-inside-work-tree"_s}).trimmed() == u"true"_s);

    // The answer lands as a comment in the open sheet, the to-dos as its live plan.
    ASSERT_TRUE(waitFor([&] {
        const std::optional<BoardsViewModel::CardPlace> place = boards.card(card.id);
        if (!place)
            return false;
        for (const Comment &comment : place->card.comments)
            if (comment.body.contains(u"The login page is under way."_s))
                return true;
        return false;
    }, std::chrono::seconds(30)));
    ASSERT_TRUE(waitFor([&] { return sheet->commentsSection()->rowCount() >= 2; }));
    ASSERT_TRUE(waitFor([&] { return sheet->planSection()->showsLive(); }));
    EXPECT_EQ(sheet->planSection()->shownPlan().size(), 2);
    EXPECT_EQ(sheet->planSection()->shownPlan().value(0).content, u"Sketch the form"_s);
    EXPECT_EQ(sheet->composerBar()->text(), u"unsent thought"_s);
    EXPECT_TRUE(description->editingDescription());
    EXPECT_EQ(description->draftDescription(), u"Draft notes"_s);
    EXPECT_TRUE(boards.card(card.id)->card.description.isEmpty());
    EXPECT_TRUE(sheet->isVisible());
    screenshot(u"answered"_s, sheet);
}

// A project "shop" on "main", pushed to a bare "origin", with the user's own
// uncommitted "scratch.txt"; beside it the worktree of branch "pellox/login",
// one commit ahead of "main" and with an uncommitted file, the folder of a
// stored session that a card of a board linked to the project points at. gh
// is a script that logs each call and answers "pr create" with an address.
class CardDetailEndToEndPullRequests : public CardSheetApp {
protected:
    void SetUp() override
    {
        test::initRepository(folder);
        test::git(projects().root(), {u"init"_s, u"-q"_s, u"--bare"_s, u"-b"_s, u"main"_s, origin});
        test::git(folder, {u"remote"_s, u"add"_s, u"origin"_s, origin});
        test::git(folder, {u"push"_s, u"-q"_s, u"-u"_s, u"origin"_s, u"main"_s});
        test::git(folder, {u"remote"_s, u"set-head"_s, u"origin"_s, u"main"_s});
        test::git(folder, {u"worktree"_s, u"add"_s, u"-q"_s, u"-b"_s, u"pellox/login"_s, worktree});
        projects().write(u"shop-login/login.html"_s, "<form></form>\n");
        test::git(worktree, {u"add"_s, u"login.html"_s});
        test::git(worktree, {u"commit"_s, u"-q"_s, u"-m"_s, u"Login form"_s});
        projects().write(u"shop-login/login.css"_s, "form { margin: 0; }\n");
        projects().write(u"shop/scratch.txt"_s, "the user's own notes\n");
        mainHead = test::git(folder, {u"rev-parse"_s, u"HEAD"_s});

        const QByteArray log = QFile::encodeName(tools.path(u"gh.log"_s));
        test::writeScript(tools, u"bin/gh"_s,
                          "printf '%s|%s\\n' \"$(pwd -P)\" \"$*\" >> '" + log + "'\n"
                          "case \"$1 $2\" in\n"
                          "'pr list') case \"$*\" in *--jq*) exit 0;; esac; echo '[]'; exit 0;;\n"
                          "'pr create') echo 'https://github.com/acme/shop/pull/7'; exit 0;;\n"
                          "'--version ') echo 'gh version 2.40.0 (2026-01-01)'; exit 0;;\n"
                          "'auth status') exit 0;;\n"
                          "esac\nexit 1\n");

        session = test::seededSession(u"Login page"_s, worktree, QDateTime::currentDateTimeUtc(), false);
        session.prBranch = u"pellox/login"_s;
        session.prBase = u"main"_s;
        seedSession(session);

        board = seedBoard(u"Shop"_s);
        board.linkedDirectories = {folder};
        board.columns = {Column{.id = QUuid::createUuid(), .title = u"Doing"_s, .order = 0}};
        Card card;
        card.id = QUuid::createUuid();
        card.title = u"Login page"_s;
        card.columnID = board.columns[0].id;
        card.targetDirectory = folder;
        card.sessionID = session.id;
        card.updatedAt = QDateTime::currentDateTimeUtc();
        board.cards = {card};
        seedBoard(board);
    }

    // Starts the application with the scripted gh first on its tools' search path.
    void startWithScriptedGh()
    {
        start();
        WorkspaceTestPeer::setSearchPathPrefix(WorkspaceViewModel::shared(), {tools.path(u"bin"_s)});
    }

    // The lines "<folder>|<arguments>" of gh's calls.
    QStringList ghCalls() const
    {
        QFile file(tools.path(u"gh.log"_s));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Clicks the header's create button once it shows; false when it never does.
    bool clickCreate(CardDetailView *sheet, const QString &state)
    {
        auto *create = find<QPushButton>(u"prCreate"_s, sheet);
        if (!create || !waitFor([&] { return create->isVisible() && create->isEnabled(); }, std::chrono::seconds(30)))
            return false;
        screenshot(state + u"-ready"_s, sheet);
        click(create);
        return true;
    }

    // What both ways share once the pull request is made: the branch on
    // origin holds both files of the worktree, gh was asked for the pull
    // request against "main", the sheet offers to open it, and the main
    // checkout still has its own file uncommitted on an unchanged "main".
    void expectCreated(CardDetailView *sheet, const QString &state)
    {
        WorkspaceViewModel &workspace = WorkspaceViewModel::shared();
        ASSERT_TRUE(waitFor([&] {
            const std::optional<QString> &notice = workspace.notice();
            return notice && notice->contains(u"https://github.com/acme/shop/pull/7"_s);
        }, std::chrono::seconds(60)));
        EXPECT_TRUE(workspace.notice()->startsWith(u"Created a pull request:\n"_s));
        EXPECT_EQ(test::git(origin, {u"rev-parse"_s, u"refs/heads/pellox/login"_s}),
                  test::git(worktree, {u"rev-parse"_s, u"HEAD"_s}));
        EXPECT_EQ(test::git(origin, {u"ls-tree"_s, u"-r"_s, u"--name-only"_s, u"pellox/login"_s})
                      .split(u'\n'),
                  (QStringList{u"README"_s, u"login.css"_s, u"login.html"_s}));
        EXPECT_EQ(test::git(worktree, {u"status"_s, u"--porcelain"_s}), QString());

        const QStringList creates = ghCalls().filter(u"|pr create "_s);
        ASSERT_EQ(creates.size(), 1) << ghCalls().join(u'\n').toStdString();
        const QString arguments = creates[0].section(u'|', 1);
        EXPECT_TRUE(arguments.startsWith(u"pr create --head pellox/login "_s)) << arguments.toStdString();
        EXPECT_TRUE(arguments.endsWith(u" --base main"_s)) << arguments.toStdString();

        EXPECT_EQ(test::git(folder, {u"status"_s, u"--porcelain"_s}), u"?? scratch.txt"_s);
        EXPECT_EQ(test::git(folder, {u"rev-parse"_s, u"HEAD"_s}), mainHead);
        EXPECT_EQ(test::git(folder, {u"branch"_s, u"--show-current"_s}), u"main"_s);
        EXPECT_EQ(test::git(origin, {u"rev-parse"_s, u"refs/heads/main"_s}), mainHead);

        auto *openButton = find<QPushButton>(u"prOpen"_s, sheet);
        ASSERT_TRUE(openButton);
        EXPECT_TRUE(waitFor([&] { return openButton->isVisible(); }));
        screenshot(state + u"-created"_s, sheet);
    }

    const QString folder = projects().path(u"shop"_s);
    const QString worktree = projects().path(u"shop-login"_s);
    const QString origin = projects().path(u"origin.git"_s);
    test::TempWorkspace tools;
    QString mainHead;
    PersistedSession session;
    PersistedBoard board;
};

TEST_F(CardDetailEndToEndPullRequests, TheHeaderCreatesThePullRequestOfTheCardsOpenSession)
{
    startWithScriptedGh();
    WorkspaceViewModel &workspace = WorkspaceViewModel::shared();
    QCoro::Task<> opening = workspace.open(session.id);
    ASSERT_TRUE(waitFor([&] {
        const AgentViewModel *live = workspace.liveSession(session.id);
        return live && live->prState() && live->prState()->needsPR();
    }, std::chrono::seconds(30)));
    const PRState known = *workspace.liveSession(session.id)->prState();
    EXPECT_EQ(known.branch, u"pellox/login"_s);
    EXPECT_EQ(known.aheadCount, 1);
    EXPECT_TRUE(known.isDirty);

    CardDetailView *sheet = openFromCanvas(board, board.columns[0]);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(clickCreate(sheet, u"open-session"_s));
    expectCreated(sheet, u"open-session"_s);
    // The session's own commit, in its worktree.
    EXPECT_EQ(test::git(worktree, {u"rev-list"_s, u"--count"_s, u"main..HEAD"_s}), u"2"_s);
}

TEST_F(CardDetailEndToEndPullRequests, TheHeaderCreatesThePullRequestOfAClosedSessionCommittingOnlyInItsWorktree)
{
    startWithScriptedGh();
    WorkspaceViewModel &workspace = WorkspaceViewModel::shared();
    // The closed session's state, from the workspace's scan of stored sessions.
    ASSERT_TRUE(waitFor([&] { return workspace.prStates().contains(session.id); }, std::chrono::seconds(30)));
    EXPECT_FALSE(workspace.liveSession(session.id));
    EXPECT_TRUE(workspace.prStates().value(session.id).isDirty);

    CardDetailView *sheet = openFromCanvas(board, board.columns[0]);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(clickCreate(sheet, u"closed-session"_s));
    expectCreated(sheet, u"closed-session"_s);
    EXPECT_EQ(test::git(worktree, {u"log"_s, u"-1"_s, u"--format=%s"_s}), u"pellox: Login page"_s);
    // gh ran in the card's project folder.
    EXPECT_TRUE(ghCalls().filter(u"|pr create "_s).value(0).startsWith(QDir(folder).canonicalPath() + u'|'))
        << ghCalls().join(u'\n').toStdString();
}

} // namespace
} // namespace pellox
