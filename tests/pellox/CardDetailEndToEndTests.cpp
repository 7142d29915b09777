// The card sheet in the real application: a card opened from the canvas is
// renamed by a double-click and Return, and "@pel", Tab and an instruction
// sent from its composer run in the card's own worktree session against a
// loopback server speaking OpenRouter's stream format; the answer shows in
// the open sheet's comments and the session's to-dos as its live plan, while
// a draft typed in the sheet stays. Each state is saved in both schemes.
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
#include "support/app/e2e/AppHarness.h"
#include "support/model/OpenRouterScript.h"

#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

class CardDetailEndToEnd : public test::AppHarness {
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
    QMainWindow &window = mainWindow();
    key(&window, Qt::Key_2, Qt::ControlModifier);
    auto *sidebar = waitForVisible<BoardsSidebarList>(u"BoardsSidebarList"_s, std::chrono::seconds(5), &window);
    ASSERT_TRUE(sidebar);
    auto *canvas = waitForVisible<BoardCanvasView>(u"BoardCanvasView"_s, std::chrono::seconds(5), &window);
    ASSERT_TRUE(canvas);
    ASSERT_TRUE(waitFor([&] { return sidebar->model().rowOf(board.id) >= 0; }));
    BoardRowsView *rows = sidebar->list();
    click(rows->viewport(), rows->visualRect(sidebar->model().index(sidebar->model().rowOf(board.id))).center());
    ASSERT_TRUE(waitFor([&] { return canvas->column(board.columns[0].id) != nullptr; }));
    CardListView *cards = canvas->column(board.columns[0].id)->list();
    ASSERT_TRUE(waitFor([&] { return cards->model()->rowCount() == 1; }));
    const QRect chip = cards->visualRect(cards->model()->index(0, 0));
    click(cards->viewport(), chip.center() + QPoint(chip.width() / 4, 0));
    auto *sheet = waitForVisible<CardDetailView>(u"CardDetailView"_s);
    ASSERT_TRUE(sheet);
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

} // namespace
} // namespace pellox
