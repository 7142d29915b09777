// The real application driven by the keyboard alone, as a person who uses no
// pointer would: every step is a key pressed where the keyboard is, and each
// one's effect is read back from the windows, the models and the disk.
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Shell/RootViewModel.h"
#include "AppModel/Shell/SessionListModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/SessionPane/ComposerField.h"
#include "AppUI/SessionPane/SessionView.h"
#include "AppUI/Shell/NewSessionSheet.h"
#include "AppUI/Boards/AddColumnTile.h"
#include "AppUI/Boards/BoardCanvasView.h"
#include "AppUI/Boards/BoardsSidebarList.h"
#include "AppUI/Boards/ColumnView.h"
#include "AppUI/CardDetail/CardDetailView.h"
#include "AppUI/CardDetail/NewBoardSheet.h"
#include "support/app/WidgetDriving.h"
#include "support/app/e2e/CardSheetApp.h"
#include "AppUI/Shell/RootView.h"
#include "AppUI/Shell/SessionListView.h"
#include "ModelKit/Backend.h"
#include "Secrets/Keychain.h"
#include "support/KeyringLock.h"
#include "support/StoredShapes.h"
#include "support/TempWorkspace.h"
#include "support/LoopbackHttpServer.h"
#include "support/app/LoopbackSessions.h"
#include "support/app/e2e/AppHarness.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::ScriptedResponse;

class KeyboardEndToEnd : public test::AppHarness {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter)));
        QFile recorded(test::testData(u"ModelKit/model-streams/streams/openrouter/reasoning_then_content_cost.sse"_s));
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        // A few bytes every half second: the turn still runs when the stop comes.
        server.setHandler([stream = recorded.readAll()](const RecordedRequest &) {
            return ScriptedResponse::eventStream(stream, 16, 500);
        });
    }
    void TearDown() override { Keychain::remove(keychainAccount(Backend::openRouter)); }

    static WorkspaceViewModel &workspace() { return WorkspaceViewModel::shared(); }

    // A key pressed where the keyboard is: the focused widget, else the active window.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget();
        if (!target)
            target = QApplication::activeWindow();
        ASSERT_TRUE(target);
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }
    static void typeHere(const QString &text)
    {
        ASSERT_TRUE(QApplication::focusWidget());
        type(QApplication::focusWidget(), text);
    }
    // Presses Tab (Shift+Tab with `backwards`) until the focused widget is
    // the one `wanted` picks; whether it came within `limit` presses.
    static bool tabUntil(const std::function<bool(QWidget *)> &wanted, bool backwards = false, int limit = 60)
    {
        for (int pressed = 0; pressed <= limit; ++pressed) {
            if (QWidget *focused = QApplication::focusWidget(); focused && wanted(focused))
                return true;
            press(Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        }
        return false;
    }
    static std::function<bool(QWidget *)> named(const QString &name)
    {
        return [name](QWidget *widget) { return widget->objectName() == name; };
    }

    // What a screen reader reads of the session list as it comes in now: the
    // list's rows, by name, and whether the list and which row have the focus.
    // The interfaces an earlier read made are dropped first: an item view
    // keeps its rows' interfaces up to date only while a reader listens.
    struct Heard {
        QStringList rows;
        bool listFocused = false;
        QString focusedRow;
    };
    static Heard hear(SessionListView *list)
    {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(list)));
        Heard heard;
        QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(list);
        if (!tree)
            return heard;
        heard.listFocused = tree->state().focused;
        for (int i = 0; i < tree->childCount(); ++i) {
            QAccessibleInterface *row = tree->child(i);
            if (!row || !row->isValid())
                continue;
            heard.rows << row->text(QAccessible::Name);
            if (row->state().focused)
                heard.focusedRow = row->text(QAccessible::Name);
        }
        return heard;
    }
    // The control the window's accessible tree reports as focused, walked
    // from the window down as a reader walks it.
    static QObject *focusedObject(QWidget *window)
    {
        const std::function<QObject *(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node,
                                                                               int depth) -> QObject * {
            if (!node || !node->isValid() || depth > 60 || node->state().invisible)
                return nullptr;
            if (node->state().focused && node->object())
                return node->object();
            for (int i = 0; i < node->childCount(); ++i) {
                if (QObject *found = walk(node->child(i), depth + 1))
                    return found;
            }
            return nullptr;
        };
        return walk(QAccessible::queryAccessibleInterface(window), 0);
    }

    test::KeyringLock keyringLock;
    LoopbackHttpServer server;
};

TEST_F(KeyboardEndToEnd, TheMainFlowByKeysAlone)
{
    QDir().mkpath(projects().path(u"cinema"_s));
    QDir().mkpath(projects().path(u"acme"_s));
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-2);
    seedSession(u"Seat map"_s, projects().path(u"cinema"_s), base);
    const QUuid ledger = seedSession(u"Ledger export"_s, projects().path(u"acme"_s), base.addSecs(60)).id;
    SessionDefaults::setHome(QUrl::fromLocalFile(projects().root()));
    // The model service is the loopback server, for every session made from now on.
    test::onEachNewSession(workspace(), [url = server.url()](AgentViewModel &session) {
        test::useOpenRouterAt(session, url);
    });
    start();
    QMainWindow &window = mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // A new session: Ctrl+N, the sheet's existing-folder mode, a recent folder.
    press(Qt::Key_N, Qt::ControlModifier);
    auto *sheet = waitForVisible<NewSessionSheet>(u"NewSessionSheet"_s);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() && sheet->isAncestorOf(QApplication::focusWidget()); }));
    const auto buttonText = [](const QString &text) {
        return [text](QWidget *widget) {
            auto *button = qobject_cast<QPushButton *>(widget);
            return button && button->text() == text;
        };
    };
    ASSERT_TRUE(tabUntil(buttonText(u"Existing folder"_s), true));
    press(Qt::Key_Space);
    ASSERT_TRUE(waitForVisible<QPushButton>(u"recent-cinema"_s, std::chrono::seconds(5), sheet));
    ASSERT_TRUE(tabUntil(named(u"recent-cinema"_s)));
    screenshot(u"sheet-recent-folder"_s, sheet);
    press(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return !find<NewSessionSheet>(u"NewSessionSheet"_s); }));
    ASSERT_TRUE(waitFor([&] {
        return workspace().selectedSession()
               && workspace().selectedSession()->workingDirectory().toLocalFile() == projects().path(u"cinema"_s);
    }));
    AgentViewModel &session = *workspace().selectedSession();
    ASSERT_TRUE(waitFor([&] { return !session.isRunning(); }));

    // Type into the composer and send with Return.
    ASSERT_TRUE(tabUntil(named(u"composerField"_s)));
    typeHere(u"Take your time."_s);
    EXPECT_EQ(session.input(), u"Take your time."_s);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return session.isRunning() && !server.requests().isEmpty(); }));
    screenshot(u"running"_s);

    // Escape stops the running turn.
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !session.isRunning(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(session.input().isEmpty());
    screenshot(u"stopped"_s);

    // Ctrl+, opens the settings; the arrows in its sidebar switch tabs; Escape closes it.
    press(Qt::Key_Comma, Qt::ControlModifier);
    QPointer<QWidget> settings = waitForVisible(u"settings"_s);
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    auto *tabs = find<QListWidget>(u"settingsSidebar"_s, settings);
    ASSERT_TRUE(tabs);
    const QString firstTab = settings->windowTitle();
    ASSERT_TRUE(tabUntil(named(u"settingsSidebar"_s)));
    const int row = tabs->currentRow();
    press(Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return tabs->currentRow() == row + 1 && settings->windowTitle() != firstTab; }));
    EXPECT_EQ(settings->windowTitle(), tabs->currentItem()->text());
    screenshot(u"settings-second-tab"_s, settings);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !settings || !settings->isVisible(); }));

    // Back in the main window: Tab to the session list, the arrows to another session, Return opens it.
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }));
    auto *list = find<SessionListView>(u"sessionList"_s, &window);
    ASSERT_TRUE(list);
    ASSERT_TRUE(tabUntil(named(u"sessionList"_s)));
    SessionListModel &rows = qobject_cast<RootView *>(window.centralWidget())->model().sessionList();
    const QModelIndex target = rows.indexOfRow(ledger);
    ASSERT_TRUE(target.isValid());
    for (int pressed = 0; pressed < 30 && list->currentIndex() != target; ++pressed)
        press(list->visualRect(list->currentIndex()).top() < list->visualRect(target).top() ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(list->currentIndex(), target);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        return workspace().selectedSession() && workspace().selectedSession()->sessionID() == ledger;
    }));
    screenshot(u"other-session"_s);

    // F2 renames it: the field takes the new name and Return keeps it, on disk too.
    if (!list->hasFocus())
        ASSERT_TRUE(tabUntil(named(u"sessionList"_s)));
    // The opened session's row is a live one now, where the keyboard rests.
    ASSERT_EQ(list->currentIndex(), rows.indexOfRow(workspace().selectedSession()->id()));
    press(Qt::Key_F2);
    auto *dialog = waitForVisible<QDialog>(u"renameConfirmation"_s);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == u"renameField"_s; }));
    press(Qt::Key_A, Qt::ControlModifier);
    typeHere(u"Ledger export for May"_s);
    screenshot(u"rename"_s, dialog);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !find<QDialog>(u"renameConfirmation"_s); }));
    EXPECT_TRUE(waitFor([&] {
        const std::optional<PersistedSession> stored = sessionFiles().load(ledger);
        return stored && stored->title == u"Ledger export for May"_s;
    }));
    EXPECT_TRUE(waitFor([&] { return test::shownSessionRows(rows).contains(u"  Ledger export for May"_s); }));
    screenshot(u"renamed"_s);
}

// The arrows walk the session list: each live session reached is shown
// while the keyboard stays in the list for the next arrow; Return opens the
// reached one for typing.
TEST_F(KeyboardEndToEnd, ArrowsShowLiveSessionsAndKeepTheKeyboardInTheListUntilReturn)
{
    // Four sessions of one folder, oldest first, all open.
    QDir().mkpath(projects().path(u"shop"_s));
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
    QList<QUuid> stored;
    for (const QString &title : {u"Stock count"_s, u"Price list"_s, u"Till report"_s, u"Shelf plan"_s})
        stored << seedSession(title, projects().path(u"shop"_s), base.addSecs(60 * stored.size())).id;
    start();
    QMainWindow &window = mainWindow();
    QList<AgentViewModel *> opened;
    for (const QUuid &id : stored) {
        workspace().open(id);
        ASSERT_TRUE(waitFor([&] { return workspace().liveSession(id); }));
        opened << workspace().liveSession(id);
    }
    workspace().setSelectedID(opened.last()->id());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *list = find<SessionListView>(u"sessionList"_s, &window);
    ASSERT_TRUE(list);
    SessionListModel &rows = qobject_cast<RootView *>(window.centralWidget())->model().sessionList();
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(opened.cbegin(), opened.cend(),
                           [&](AgentViewModel *session) { return rows.indexOfRow(session->id()).isValid(); });
    }));

    ASSERT_TRUE(tabUntil(named(u"sessionList"_s)));
    // The keyboard starts on the shown session's row, the newest, at the top of its folder.
    QModelIndex row = list->currentIndex();
    ASSERT_EQ(row, rows.indexOfRow(opened.last()->id()));
    for (int pressed = 1; pressed <= 3; ++pressed) {
        const QModelIndex below = list->indexBelow(row);
        const std::optional<SidebarSession> next = rows.session(below);
        ASSERT_TRUE(next && next->isLive()) << "row " << pressed << " below the start is no open session: "
                                            << test::shownSessionRows(rows).join(u" | "_s).toStdString() << " at "
                                            << row.data().toString().toStdString();
        press(Qt::Key_Down);
        row = below;
        ASSERT_EQ(list->currentIndex(), row) << "after Down #" << pressed;
        // Shown, in its own pane...
        ASSERT_TRUE(waitFor([&] {
            auto *pane = find<SessionView>(u"SessionView"_s, &window);
            return workspace().selectedID() == next->id() && pane && pane->isVisible() && pane->shows(next->model());
        })) << "Down #" << pressed << " did not show the session reached";
        // ...while the focus stays on the list, as the application and a screen reader see it,
        // once the pane's first events have run.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), list) << "Down #" << pressed << " threw the focus to "
                                                     << (QApplication::focusWidget()
                                                             ? QApplication::focusWidget()->objectName().toStdString()
                                                             : "nothing");
        EXPECT_EQ(focusedObject(&window), list);
        const Heard heard = hear(list);
        EXPECT_TRUE(heard.listFocused);
        EXPECT_EQ(heard.focusedRow, row.data(Qt::AccessibleTextRole).toString()) << "Down #" << pressed;
    }
    // The fourth row of the folder: the first session opened.
    ASSERT_EQ(rows.session(row)->id(), opened.first()->id());
    EXPECT_TRUE(hear(list).focusedRow.startsWith(u"Stock count, idle, "_s)) << hear(list).focusedRow.toStdString();
    screenshot(u"arrowed-to-fourth-row"_s);

    // Return opens it for typing: the caret in that session's composer.
    press(Qt::Key_Return);
    auto *pane = find<SessionView>(u"SessionView"_s, &window);
    ASSERT_TRUE(pane && pane->shows(opened.first()));
    auto *composer = find<QWidget>(u"composerField"_s, pane);
    ASSERT_TRUE(composer);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == composer; }));
    EXPECT_EQ(focusedObject(&window), composer);
    typeHere(u"Count the cellar too."_s);
    EXPECT_EQ(opened.first()->input(), u"Count the cellar too."_s);
    screenshot(u"returned-into-composer"_s);
}

// The focus goes where the user acted, as the keyboard and a screen reader
// find it, each action by keys through the display: Tab back into the
// session list after projects were added above the shown session, a board
// made in its sheet, a column added on the canvas, a card's plan edited.
TEST_F(KeyboardEndToEnd, TheFocusGoesWhereTheUserActed)
{
    QDir().mkpath(projects().path(u"acme"_s));
    const QUuid ledger = seedSession(u"Ledger export"_s, projects().path(u"acme"_s)).id;
    PersistedBoard shop = seedBoard(u"Shop"_s);
    shop.columns = {Column{.id = QUuid::createUuid(), .title = u"Todo"_s, .order = 0}};
    Card card;
    card.id = QUuid::createUuid();
    card.title = u"Login page"_s;
    card.columnID = shop.columns[0].id;
    card.updatedAt = QDateTime::currentDateTimeUtc();
    shop.cards = {card};
    seedBoard(shop);
    start();
    QMainWindow &window = mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto focusIs = [&](const QString &objectName) {
        return [objectName] {
            QWidget *focus = QApplication::focusWidget();
            return focus && focus->objectName() == objectName && focusedObject(focus->window()) == focus;
        };
    };
    const auto focusName = [] {
        QWidget *focus = QApplication::focusWidget();
        return focus ? focus->objectName().toStdString() + " \"" + QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name).toStdString() + "\""
                     : std::string("nothing");
    };
    const auto tabOnDisplayUntil = [&](const std::function<bool(QWidget *)> &wanted) {
        for (int pressed = 0; pressed <= 80; ++pressed) {
            if (QWidget *focused = QApplication::focusWidget(); focused && wanted(focused))
                return true;
            QWidget *before = QApplication::focusWidget();
            if (!test::pressOnDisplay(u"Tab"_s))
                return false;
            waitFor([&] { return QApplication::focusWidget() != before; }, std::chrono::seconds(5));
        }
        return false;
    };

    // The session list: Tab comes in on the shown session's row, also after
    // sessions of new projects came in above it.
    workspace().open(ledger);
    ASSERT_TRUE(waitFor([&] { return workspace().liveSession(ledger); }));
    AgentViewModel *shown = workspace().liveSession(ledger);
    workspace().setSelectedID(shown->id());
    auto *list = find<SessionListView>(u"sessionList"_s, &window);
    ASSERT_TRUE(list);
    SessionListModel &rows = qobject_cast<RootView *>(window.centralWidget())->model().sessionList();
    ASSERT_TRUE(waitFor([&] { return rows.indexOfRow(shown->id()).isValid(); }));
    ASSERT_TRUE(tabOnDisplayUntil(named(u"sessionList"_s)));
    ASSERT_EQ(list->currentIndex(), rows.indexOfRow(shown->id()));
    // Sessions of new projects come in above it, each shown as it is made;
    // then the first is shown again from outside the list.
    const auto tabInLandsOnShownRow = [&](AgentViewModel *expected) {
        EXPECT_TRUE(tabOnDisplayUntil(named(u"composerField"_s)));
        EXPECT_TRUE(tabOnDisplayUntil(named(u"sessionList"_s)));
        EXPECT_EQ(list->currentIndex(), rows.indexOfRow(expected->id()))
            << "Tab came in on " << list->currentIndex().data(Qt::AccessibleTextRole).toString().toStdString()
            << ", not on " << rows.indexOfRow(expected->id()).data(Qt::AccessibleTextRole).toString().toStdString();
        EXPECT_EQ(hear(list).focusedRow, rows.indexOfRow(expected->id()).data(Qt::AccessibleTextRole).toString());
    };
    for (const QString &project : {u"zoo"_s, u"garden"_s}) {
        QDir().mkpath(projects().path(project));
        workspace().newSession(QUrl::fromLocalFile(projects().path(project)));
        AgentViewModel *made = nullptr;
        ASSERT_TRUE(waitFor([&] {
            made = workspace().selectedSession();
            auto *pane = find<SessionView>(u"SessionView"_s, &window);
            return made && made != shown && made->workingDirectory().toLocalFile() == projects().path(project) && pane
                   && pane->shows(made) && rows.indexOfRow(made->id()).isValid();
        }));
        tabInLandsOnShownRow(made);
    }
    workspace().setSelectedID(shown->id());
    ASSERT_TRUE(waitFor([&] {
        auto *pane = find<SessionView>(u"SessionView"_s, &window);
        return pane && pane->shows(shown);
    }));
    tabInLandsOnShownRow(shown);

    // A board made in its sheet: the keyboard on the new board's header.
    press(Qt::Key_2, Qt::ControlModifier);
    auto *boards = waitForVisible<BoardsSidebarList>(u"BoardsSidebarList"_s, std::chrono::seconds(5), &window);
    ASSERT_TRUE(boards);
    ASSERT_TRUE(tabOnDisplayUntil([&](QWidget *widget) { return widget == boards->newBoardButton(); }));
    ASSERT_TRUE(test::pressOnDisplay(u"space"_s));
    auto *sheet = waitForVisible<NewBoardSheet>(u"NewBoardSheet"_s);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == sheet && sheet->titleField()->hasFocus(); }));
    typeHere(u"Garden"_s);
    // The folder as the picker hands it over (the picker itself is the platform's).
    sheet->addFolder(projects().path(u"garden"_s));
    ASSERT_TRUE(waitFor([&] { return sheet->createButton()->isEnabled(); }));
    ASSERT_TRUE(test::pressOnDisplay(u"Return"_s));
    auto *canvas = waitForVisible<BoardCanvasView>(u"BoardCanvasView"_s, std::chrono::seconds(5), &window);
    ASSERT_TRUE(canvas);
    EXPECT_TRUE(waitFor([&] { return !find<NewBoardSheet>(u"NewBoardSheet"_s) && QApplication::activeWindow() == &window; }));
    EXPECT_TRUE(waitFor(focusIs(u"boardSearchField"_s))) << "the focus is on " << focusName();
    screenshot(u"board-made"_s);

    // A column added on the canvas: the keyboard on the new column's first control.
    ASSERT_TRUE(tabOnDisplayUntil(named(u"addColumnButton"_s)));
    ASSERT_TRUE(test::pressOnDisplay(u"space"_s));
    ASSERT_TRUE(waitFor([&] { return canvas->addColumnTile()->field()->hasFocus(); }));
    typeHere(u"Review"_s);
    ASSERT_TRUE(test::pressOnDisplay(u"Return"_s));
    ColumnView *review = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (ColumnView *column : canvas->columns())
            if (column->presenter().column().title == u"Review"_s)
                review = column;
        return review != nullptr;
    }));
    EXPECT_TRUE(waitFor([&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && review->isAncestorOf(focus) && focusedObject(&window) == focus;
    })) << "the focus is on " << focusName();
    screenshot(u"column-added"_s);

    // A card's plan: Edit puts the keyboard in the step field.
    CardDetailView *cardSheet = test::CardSheetApp::openFromCanvas(window, shop, shop.columns[0]);
    ASSERT_TRUE(cardSheet);
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == cardSheet; }));
    ASSERT_TRUE(tabOnDisplayUntil(named(u"planEdit"_s)));
    ASSERT_TRUE(test::pressOnDisplay(u"space"_s));
    EXPECT_TRUE(waitFor(focusIs(u"planNewStep"_s))) << "the focus is on " << focusName();
    screenshot(u"plan-editing"_s, cardSheet);
}

// A session whose file no longer reads is heard as such, not as a saved or
// an idle one: listed, and once opened by the keyboard.
TEST_F(KeyboardEndToEnd, ASessionWhoseFileDoesNotReadIsHeardSoListedAndOpened)
{
    QDir().mkpath(projects().path(u"acme"_s));
    const QUuid broken = seedSession(u"Ledger export"_s, projects().path(u"acme"_s)).id;
    const QString path = sessionFiles().sessionPath(broken);
    QByteArray whole;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        whole = file.readAll();
    }
    ASSERT_TRUE(QFile::remove(path));
    test::placeShape(path, test::StoredShape::truncated, 0, whole);
    // Cut short after its summary was written.
    timespec later{};
    ::clock_gettime(CLOCK_REALTIME, &later);
    later.tv_sec += 60;
    const timespec times[2] = {later, later};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    start();
    QMainWindow &window = mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *list = find<SessionListView>(u"sessionList"_s, &window);
    ASSERT_TRUE(list);
    const QRegularExpression unreadable(u"^Ledger export, can't be read, \\S.*$"_s);
    const auto heardUnreadable = [&] {
        const QStringList heard = hear(list).rows;
        return std::any_of(heard.cbegin(), heard.cend(), [&](const QString &row) { return unreadable.match(row).hasMatch(); });
    };
    ASSERT_TRUE(waitFor(heardUnreadable)) << hear(list).rows.join(u" | "_s).toStdString();
    for (const QString &row : hear(list).rows)
        EXPECT_FALSE(row.startsWith(u"Ledger export, saved"_s)) << row.toStdString();
    screenshot(u"listed"_s);

    // Opened from the keyboard: the live row it becomes is read the same way.
    SessionListModel &rows = qobject_cast<RootView *>(window.centralWidget())->model().sessionList();
    ASSERT_TRUE(tabUntil(named(u"sessionList"_s)));
    const QModelIndex target = rows.indexOfRow(broken);
    ASSERT_TRUE(target.isValid());
    for (int pressed = 0; pressed < 30 && list->currentIndex() != target; ++pressed)
        press(list->visualRect(list->currentIndex()).top() < list->visualRect(target).top() ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(list->currentIndex(), target);
    press(Qt::Key_Return);
    AgentViewModel *live = nullptr;
    ASSERT_TRUE(waitFor([&] {
        live = workspace().liveSession(broken);
        return live && live->loadFailure() && rows.indexOfRow(live->id()).isValid();
    }));
    ASSERT_TRUE(waitFor(heardUnreadable)) << hear(list).rows.join(u" | "_s).toStdString();
    for (const QString &row : hear(list).rows)
        EXPECT_FALSE(row.startsWith(u"Ledger export, idle"_s)) << row.toStdString();
    EXPECT_EQ(rows.indexOfRow(live->id()).data(Qt::AccessibleTextRole).toString().section(u", "_s, 0, 1),
              u"Ledger export, can't be read"_s);
    screenshot(u"opened"_s);
}

} // namespace
} // namespace pellox
