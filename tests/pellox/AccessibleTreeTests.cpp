// What a screen reader reads of the real application: the accessible trees
// of the main window with a session open (before and after a message is sent
// to a loopback server speaking OpenRouter's stream format) and with a board
// open, the new-session, new-board and new-card sheets, the settings window
// on each of its panes, the tray panel and an open card sheet, walked
// from each window down as an assistive tool walks them. Every control that
// takes focus and is shown has a name; the sidebar's tabs say which one is
// checked and the "plus" on one of them is a button to press; the
// transcript's rows say who speaks and what. Each tree is also
// written out beside the screenshots (<build>/screenshots/<Suite.Test>/<window>.txt)
// for a person to read.
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Session/AgentViewModel.h"
#include "ModelKit/Backend.h"
#include "Secrets/Keychain.h"
#include "support/KeyringLock.h"
#include "support/model/OpenRouterScript.h"
#include "AppModel/Settings/SettingsTab.h"
#include "AppUI/CardDetail/CardDetailView.h"
#include "AppUI/Sidebar/TrayPanel.h"
#include "support/LoopbackHttpServer.h"
#include "support/app/e2e/CardSheetApp.h"
#include "support/app/e2e/SettingsWindowHarness.h"

#include <QAccessible>
#include <QApplication>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QMainWindow>
#include <QSet>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

struct Walk {
    QStringList unnamed;
    QStringList lines;
    // Every shown object: its role, name and state.
    struct Heard {
        QAccessible::Role role;
        QString objectName;
        QString name;
        QAccessible::State state;
    };
    QList<Heard> heard;
};

QString describe(QAccessibleInterface *node)
{
    QString text = QString::fromLatin1(qAccessibleRoleString(node->role()));
    if (QObject *object = node->object()) {
        text += u' ' + QString::fromLatin1(object->metaObject()->className());
        if (!object->objectName().isEmpty())
            text += u" \""_s + object->objectName() + u'"';
    }
    return text;
}

void walk(QAccessibleInterface *node, const QString &path, int depth, QSet<QAccessibleInterface *> &seen, Walk &out)
{
    if (!node || !node->isValid() || seen.contains(node) || depth > 60)
        return;
    seen.insert(node);
    const QAccessible::State state = node->state();
    if (state.invisible)
        return;
    const QString here = path.isEmpty() ? describe(node) : path + u" > "_s + describe(node);
    const QString name = node->text(QAccessible::Name).simplified();
    QString line = QString(depth * 2, u' ') + describe(node) + u": \""_s + name + u'"';
    if (state.checkable)
        line += state.checked ? u" [checked]"_s : u" [not checked]"_s;
    if (state.focusable)
        line += u" [focusable]"_s;
    out.lines << line;
    out.heard.append({node->role(), node->object() ? node->object()->objectName() : QString(), name, state});
    if (state.focusable && name.isEmpty())
        out.unnamed << here;
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), here, depth + 1, seen, out);
}

// `window`'s tree, written out as `<file name>.txt`, as a reader coming in
// now finds it. The lists' interfaces an earlier walk made are dropped first:
// item views keep their row interfaces up to date only while a reader
// listens, which the test display's accessibility bus never reports.
Walk walkWindow(QWidget *window, const QString &fileName)
{
    for (QAbstractItemView *view : window->findChildren<QAbstractItemView *>())
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(view)));
    Walk out;
    QSet<QAccessibleInterface *> seen;
    walk(QAccessible::queryAccessibleInterface(window), {}, 0, seen, out);
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString path = QCoreApplication::applicationDirPath() + u"/../screenshots/"_s
                         + QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name()) + u'/'
                         + fileName + u".txt"_s;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(out.lines.join(u'\n').toUtf8() + '\n');
    EXPECT_GT(out.lines.size(), 3) << fileName.toStdString() << ": the walk found almost nothing";
    return out;
}

// Whether the walk heard the object of that name by `name`.
bool heardAs(const Walk &walk, const QString &objectName, const QString &name)
{
    return std::any_of(walk.heard.cbegin(), walk.heard.cend(), [&](const Walk::Heard &heard) {
        return heard.objectName == objectName && heard.name == name;
    });
}

// The focusable objects of `window`'s tree without a name.
QStringList unnamedFocusable(QWidget *window, const QString &fileName)
{
    return walkWindow(window, fileName).unnamed;
}

class AccessibleTree : public test::SettingsWindowHarness {
protected:
    void SetUp() override { ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter))); }
    void TearDown() override { Keychain::remove(keychainAccount(Backend::openRouter)); }

    test::KeyringLock keyringLock;
    test::LoopbackHttpServer router;
};

TEST_F(AccessibleTree, EveryFocusableControlOfEachWindowHasAName)
{
    PersistedBoard board = seedBoard(u"Shop"_s);
    board.columns = {Column{.id = QUuid::createUuid(), .title = u"Todo"_s, .order = 0}};
    Card card;
    card.id = QUuid::createUuid();
    card.title = u"Login page"_s;
    card.columnID = board.columns[0].id;
    card.updatedAt = QDateTime::currentDateTimeUtc();
    board.cards = {card};
    seedBoard(board);
    seedSession(u"Earlier work"_s);
    start();
    openRouterSession(u"shop"_s, router.url());
    QMainWindow &window = mainWindow();
    ASSERT_TRUE(waitForVisible(u"SessionView"_s, std::chrono::seconds(10), &window));

    const auto expectAllNamed = [](QWidget *top, const QString &name) {
        const QStringList unnamed = unnamedFocusable(top, name);
        EXPECT_TRUE(unnamed.isEmpty()) << name.toStdString() << ": focusable without a name:\n  "
                                       << unnamed.join(u"\n  "_s).toStdString();
    };
    expectAllNamed(&window, u"main-window"_s);

    // The tabs say which page shows; a sent message and its answer are read
    // as who says what.
    router.setHandler(test::scriptedTurns({{u"Add a login page"_s, {{.text = u"The login page is ready."_s}}}}));
    auto *field = waitForVisible(u"composerField"_s, std::chrono::seconds(10), &window);
    ASSERT_TRUE(field);
    click(field);
    type(field, u"Add a login page"_s);
    key(&window, Qt::Key_Return, Qt::ControlModifier);
    const auto heardRow = [](const Walk &walk, const QString &text) {
        return std::any_of(walk.heard.cbegin(), walk.heard.cend(), [&](const Walk::Heard &heard) {
            return heard.role == QAccessible::ListItem && heard.name == text;
        });
    };
    ASSERT_TRUE(waitFor([&] {
        const Walk walk = walkWindow(&window, u"main-window-sent"_s);
        return heardRow(walk, u"You: Add a login page"_s) && heardRow(walk, u"Assistant: The login page is ready."_s);
    })) << "the transcript's rows are not read as sent and answered";
    const Walk sent = walkWindow(&window, u"main-window-sent"_s);
    EXPECT_TRUE(sent.unnamed.isEmpty()) << sent.unnamed.join(u"\n"_s).toStdString();
    for (const auto &[tab, shown] : {std::pair{u"SessionsTab"_s, true}, std::pair{u"BoardsTab"_s, false},
                                     std::pair{u"ArtifactsTab"_s, false}}) {
        const auto found = std::find_if(sent.heard.cbegin(), sent.heard.cend(),
                                        [&](const Walk::Heard &heard) { return heard.objectName == tab; });
        ASSERT_NE(found, sent.heard.cend()) << tab.toStdString();
        EXPECT_EQ(found->role, QAccessible::PageTab) << tab.toStdString();
        EXPECT_TRUE(found->state.checkable) << tab.toStdString();
        EXPECT_EQ(bool(found->state.checked), shown) << tab.toStdString();
    }

    // The "plus" painted on the Sessions tab is a button of its own, which
    // a reader can press.
    QAccessibleInterface *sessionsTab = QAccessible::queryAccessibleInterface(find<QWidget>(u"SessionsTab"_s, &window));
    ASSERT_TRUE(sessionsTab);
    ASSERT_EQ(sessionsTab->childCount(), 1);
    QAccessibleInterface *plus = sessionsTab->child(0);
    ASSERT_TRUE(plus && plus->isValid());
    EXPECT_EQ(plus->role(), QAccessible::Button);
    EXPECT_EQ(plus->text(QAccessible::Name), u"New session… (new project or an existing folder)"_s);
    EXPECT_EQ(plus->parent(), sessionsTab);
    EXPECT_EQ(sessionsTab->indexOfChild(plus), 0);
    ASSERT_TRUE(plus->actionInterface());
    plus->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QWidget *newSession = waitForVisible(u"NewSessionSheet"_s);
    ASSERT_TRUE(newSession);
    const Walk sessionSheet = walkWindow(newSession, u"new-session-sheet"_s);
    EXPECT_TRUE(sessionSheet.unnamed.isEmpty()) << "new-session sheet: focusable without a name:\n  "
                                                << sessionSheet.unnamed.join(u"\n  "_s).toStdString();
    EXPECT_TRUE(heardAs(sessionSheet, u"projectDescription"_s, u"Description"_s));
    key(newSession, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] {
        QWidget *sheet = find(u"NewSessionSheet"_s);
        return !sheet || !sheet->isVisible();
    }));

    QWidget *settings = openWithShortcut();
    ASSERT_TRUE(settings);
    for (const SettingsTab tab : SettingsTabs::allCases()) {
        selectTab(settings, tab);
        ASSERT_TRUE(waitFor([&] { return settings->windowTitle() == SettingsTabs::navigationTitle(tab); }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        expectAllNamed(settings, u"settings-"_s + SettingsTabs::id(tab));
    }
    settings->close();

    TrayPanel tray(TrayPanel::Services::application([] {}, [] {}));
    tray.show();
    ASSERT_TRUE(waitFor([&] { return tray.isVisible() && tray.findChild<TrayRowStyle *>(); }));
    expectAllNamed(&tray, u"tray-panel"_s);
    tray.hide();

    // The Boards view with the board open, and the sheets it opens.
    window.activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }));
    key(&window, Qt::Key_2, Qt::ControlModifier);
    auto *boards = waitForVisible<BoardsSidebarList>(u"BoardsSidebarList"_s, std::chrono::seconds(5), &window);
    auto *canvas = waitForVisible<BoardCanvasView>(u"BoardCanvasView"_s, std::chrono::seconds(5), &window);
    ASSERT_TRUE(boards && canvas);
    ASSERT_TRUE(waitFor([&] { return boards->model().rowOf(board.id) >= 0; }));
    click(boards->list()->viewport(),
          boards->list()->visualRect(boards->model().index(boards->model().rowOf(board.id))).center());
    ASSERT_TRUE(waitFor([&] {
        return canvas->column(board.columns[0].id) && canvas->column(board.columns[0].id)->cards().rowCount() == 1;
    }));
    const Walk boardTree = walkWindow(&window, u"main-window-board"_s);
    EXPECT_TRUE(boardTree.unnamed.isEmpty()) << "boards view: focusable without a name:\n  "
                                             << boardTree.unnamed.join(u"\n  "_s).toStdString();
    EXPECT_TRUE(heardAs(boardTree, u"boardRows"_s, u"Boards"_s));
    EXPECT_TRUE(heardAs(boardTree, u"cardList"_s, u"Cards in Todo"_s));
    for (const Walk::Heard &heard : boardTree.heard)
        EXPECT_FALSE(heard.objectName == u"boardScroller"_s && heard.state.focusable) << "the canvas's scroller takes focus";

    click(boards->newBoardButton());
    QWidget *newBoard = waitForVisible(u"NewBoardSheet"_s);
    ASSERT_TRUE(newBoard);
    const Walk boardSheet = walkWindow(newBoard, u"new-board-sheet"_s);
    EXPECT_TRUE(boardSheet.unnamed.isEmpty()) << "new-board sheet: focusable without a name:\n  "
                                              << boardSheet.unnamed.join(u"\n  "_s).toStdString();
    for (const Walk::Heard &heard : boardSheet.heard)
        EXPECT_FALSE(heard.objectName == u"newBoardForm"_s && heard.state.focusable) << "the form takes focus";
    key(newBoard, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !find(u"NewBoardSheet"_s) || !find(u"NewBoardSheet"_s)->isVisible(); }));
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }));

    key(&window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QWidget *newCard = waitForVisible(u"NewCardSheet"_s);
    ASSERT_TRUE(newCard);
    expectAllNamed(newCard, u"new-card-sheet"_s);
    key(newCard, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !find(u"NewCardSheet"_s) || !find(u"NewCardSheet"_s)->isVisible(); }));
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }));

    CardDetailView *sheet = test::CardSheetApp::openFromCanvas(window, board, board.columns[0]);
    ASSERT_TRUE(sheet);
    expectAllNamed(sheet, u"card-sheet"_s);
    // A button named by its help text while it had no text is named by the
    // text it got, once it shows it.
    EXPECT_TRUE(waitFor([&] {
        const Walk cardTree = walkWindow(sheet, u"card-sheet"_s);
        return std::any_of(cardTree.heard.cbegin(), cardTree.heard.cend(), [](const Walk::Heard &heard) {
            return heard.objectName == u"completeToggle"_s && heard.name == u"Mark Complete"_s;
        });
    })) << "the completion button is not read by its text";
}

} // namespace
} // namespace pellox
