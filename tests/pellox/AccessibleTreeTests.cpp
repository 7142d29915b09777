// What a screen reader reads of the real application: the accessible trees
// of the main window with a session open (before and after a message is sent
// to a loopback server speaking OpenRouter's stream format) and with a board
// open, the new-session, new-board and new-card sheets, the settings window
// on each of its panes, the tray panel, an open card sheet with comments and
// the board settings sheet, walked from each window down as an assistive
// tool walks them. Every control that takes focus and is shown has a name,
// one that says what it acts on where a window has many alike; a combo box
// is named by its label with its entry as its value; the sidebar's tabs say which one is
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
#include "AppUI/Boards/BoardSettingsSheet.h"
#include "AppUI/CardDetail/CardDetailView.h"
#include "AppUI/CardDetail/NewBoardSheet.h"
#include "BoardKit/CardTimeFormatter.h"
#include "support/app/HeardEvents.h"
#include "support/app/WidgetDriving.h"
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
#include <QCheckBox>
#include <QComboBox>
#include <QMainWindow>
#include <QTest>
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

// The names the walk heard the objects of that name by, in order.
QStringList heardNames(const Walk &walk, const std::function<bool(const QString &)> &objectName)
{
    QStringList names;
    for (const Walk::Heard &heard : walk.heard)
        if (objectName(heard.objectName))
            names << heard.name;
    return names;
}

// How a screen reader hears a combo box: its name, then its value.
QStringList heardCombo(QComboBox *box)
{
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(box);
    return node ? QStringList{node->text(QAccessible::Name), node->text(QAccessible::Value)} : QStringList{};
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
    // A thread such as an agent's work leaves: each comment is read whole.
    const QDateTime asked = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QDateTime answered = QDateTime::currentDateTimeUtc().addSecs(-60);
    card.comments = {Comment::make(QUuid::createUuid(), Comment::Author::user, u"Use the shop's colours"_s, asked),
                     Comment::make(QUuid::createUuid(), Comment::Author::pellox, u"The login page is ready."_s, answered)};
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
        if (tab == SettingsTab::skills) {
            // Each skill row's buttons name the skill they act on.
            const auto expanders = [&] {
                QStringList skills;
                for (QAbstractButton *button : settings->findChildren<QAbstractButton *>())
                    if (button->objectName().startsWith(u"skills.row."_s) && button->objectName().endsWith(u".expand"_s))
                        skills << button->objectName().mid(11).chopped(7);
                return skills;
            };
            ASSERT_TRUE(waitFor([&] { return expanders().size() > 1; })) << "no skills listed";
            const Walk skills = walkWindow(settings, u"settings-skills-rows"_s);
            for (const QString &skill : expanders()) {
                const QString row = u"skills.row."_s + skill;
                for (const auto &[part, name] :
                     {std::pair{u".expand"_s, u"View contents "_s + skill},
                      std::pair{u".default"_s, u"Attach this skill "_s + skill + u" to every new session by default"_s},
                      std::pair{u".delete"_s, u"Delete this skill "_s + skill}})
                    EXPECT_EQ(heardNames(skills, [&](const QString &object) { return object == row + part; }),
                              QStringList{name})
                        << part.toStdString() << " of " << skill.toStdString();
            }
        }
        if (tab == SettingsTab::general) {
            auto *purge = find<QComboBox>(u"general.purgeAge"_s, settings);
            ASSERT_TRUE(purge);
            EXPECT_EQ(heardCombo(purge), (QStringList{u"Delete archived sessions older than"_s, purge->currentText()}));
        }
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
    // The header's buttons say which column they act on.
    EXPECT_TRUE(heardAs(boardTree, u"columnFilterToggle"_s, u"Filter cards in Todo"_s));
    EXPECT_TRUE(heardAs(boardTree, u"addCard"_s, u"Add a card in Todo"_s));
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
    auto *boardSheetView = qobject_cast<NewBoardSheet *>(newBoard);
    ASSERT_TRUE(boardSheetView);
    EXPECT_EQ(heardCombo(boardSheetView->templatePicker()),
              (QStringList{u"Template"_s, boardSheetView->templatePicker()->currentText()}));
    const QString folder = projects().path(u"shop"_s);
    boardSheetView->addFolder(folder);
    ASSERT_TRUE(waitFor([&] {
        auto *remove = find<QWidget>(u"removeFolder"_s, newBoard);
        return remove && remove->isVisible();
    }));
    EXPECT_TRUE(heardAs(walkWindow(newBoard, u"new-board-sheet-folder"_s), u"removeFolder"_s, u"Remove "_s + folder));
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
    // Each comment is read as who said what and when, the time as the
    // sheet shows times, and Tab reaches it.
    const QStringList comments{u"you, "_s + CardTimeFormatter::stable(asked) + u": Use the shop's colours"_s,
                               u"pellox, "_s + CardTimeFormatter::stable(answered) + u": The login page is ready."_s};
    ASSERT_TRUE(waitFor([&] { return sheet->findChildren<QWidget *>(u"commentRow"_s).size() == 2; }));
    const Walk thread = walkWindow(sheet, u"card-sheet-comments"_s);
    EXPECT_EQ(heardNames(thread, [](const QString &object) { return object == u"commentRow"_s; }), comments);
    // Backwards, as the display delivers Shift+Tab: the comment box below
    // keeps a plain Tab for itself.
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == sheet; }));
    for (QWidget *row : sheet->findChildren<QWidget *>(u"commentRow"_s)) {
        for (int press = 0; press < 80 && !row->hasFocus(); ++press) {
            QWidget *before = QApplication::focusWidget();
            ASSERT_TRUE(test::pressOnDisplay(u"shift+Tab"_s));
            waitFor([&] { return QApplication::focusWidget() != before; }, std::chrono::seconds(5));
        }
        EXPECT_TRUE(row->hasFocus()) << "Shift+Tab does not reach " << row->accessibleName().toStdString();
    }
    screenshot(u"comment-reached"_s, sheet);
    // The two sections' Edit buttons say what they edit; once both edit,
    // the Description editor and the Plan's "+" are named too.
    EXPECT_TRUE(heardAs(thread, u"editDescription"_s, u"Edit description"_s));
    EXPECT_TRUE(heardAs(thread, u"planEdit"_s, u"Edit plan"_s));
    for (const QString &edit : {u"editDescription"_s, u"planEdit"_s}) {
        auto *button = find<QAbstractButton>(edit, sheet);
        ASSERT_TRUE(button);
        button->click();
    }
    ASSERT_TRUE(waitFor([&] {
        return find<QWidget>(u"descriptionEditor"_s, sheet)->isVisible() && find<QWidget>(u"planAddStep"_s, sheet)->isVisible();
    }));
    const Walk editing = walkWindow(sheet, u"card-sheet-editing"_s);
    EXPECT_TRUE(editing.unnamed.isEmpty()) << "card sheet, editing: focusable without a name:\n  "
                                           << editing.unnamed.join(u"\n  "_s).toStdString();
    EXPECT_TRUE(heardAs(editing, u"descriptionEditor"_s, u"Description"_s));
    EXPECT_TRUE(heardAs(editing, u"planAddStep"_s, u"Add step"_s));
    // A button named by its help text while it had no text is named by the
    // text it got, once it shows it.
    EXPECT_TRUE(waitFor([&] {
        const Walk cardTree = walkWindow(sheet, u"card-sheet"_s);
        return std::any_of(cardTree.heard.cbegin(), cardTree.heard.cend(), [](const Walk::Heard &heard) {
            return heard.objectName == u"completeToggle"_s && heard.name == u"Mark Complete"_s;
        });
    })) << "the completion button is not read by its text";
    key(sheet, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !find(u"CardDetailView"_s) || !find(u"CardDetailView"_s)->isVisible(); }));
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }));

    // The board settings sheet: its skill switches named, its scroller no
    // stop, and Tab down the sheet as it shows, the switches before Save.
    click(find<QWidget>(u"boardSettings"_s, &window));
    auto *settingsSheet = waitForVisible<BoardSettingsSheet>(u"BoardSettingsSheet"_s);
    ASSERT_TRUE(settingsSheet);
    ASSERT_TRUE(waitFor([&] { return settingsSheet->skillSwitches().size() > 1; }));
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == settingsSheet; }));
    const Walk settingsTree = walkWindow(settingsSheet, u"board-settings-sheet"_s);
    EXPECT_TRUE(settingsTree.unnamed.isEmpty()) << "board settings sheet: focusable without a name:\n  "
                                                << settingsTree.unnamed.join(u"\n  "_s).toStdString();
    for (const Walk::Heard &heard : settingsTree.heard)
        EXPECT_FALSE(heard.objectName == u"skillSwitches"_s && heard.state.focusable) << "the scroller takes focus";
    QStringList stops;
    for (int press = 0; press < 60; ++press) {
        QWidget *before = QApplication::focusWidget();
        ASSERT_TRUE(test::pressOnDisplay(u"Tab"_s));
        QWidget *now = nullptr;
        ASSERT_TRUE(waitFor([&] { return (now = QApplication::focusWidget()) && now != before; }, std::chrono::seconds(5)))
            << "Tab did not move on from " << (before ? before->objectName().toStdString() : "nothing");
        if (stops.contains(now->objectName()))
            break;
        stops << now->objectName();
    }
    const qsizetype save = stops.indexOf(u"boardSettingsSave"_s);
    const qsizetype title = stops.indexOf(u"boardSettingsTitle"_s);
    ASSERT_GE(save, 0) << stops.join(u", "_s).toStdString();
    ASSERT_GE(title, 0) << stops.join(u", "_s).toStdString();
    EXPECT_FALSE(stops.contains(u"skillSwitches"_s)) << stops.join(u", "_s).toStdString();
    // Round from Save: the title, every switch, then Cancel and Save.
    QStringList expected{u"boardSettingsTitle"_s};
    for (QCheckBox *box : settingsSheet->skillSwitches())
        expected << box->objectName();
    expected << u"boardSettingsCancel"_s << u"boardSettingsSave"_s;
    QStringList round = stops.mid(title) + stops.mid(0, title);
    EXPECT_EQ(round, expected);
    screenshot(u"board-settings-tabbed"_s, settingsSheet);
}

// A mode chosen from the approval mode button's menu with the keyboard: as
// the focus comes back to the button, a screen reader hears the mode chosen.
TEST_F(AccessibleTree, TheModeButtonIsHeardWithTheModeJustChosen)
{
    start();
    openRouterSession(u"shop"_s, router.url());
    QMainWindow &window = mainWindow();
    auto *button = waitForVisible<QAbstractButton>(u"approvalMenu"_s, std::chrono::seconds(10), &window);
    ASSERT_TRUE(button);
    ASSERT_TRUE(test::tabTo(button, 120));
    const QString before = button->text();
    const auto openMenu = [&] { QTest::keyClick(button, Qt::Key_Space); };
    // The menu's entries, unchosen.
    const QStringList entries = test::chooseFromOpenedMenu(button, openMenu, u"\u0001"_s);
    QString other;
    for (const QString &entry : entries)
        if (!entry.isEmpty() && entry != before && entry != u"Approval mode"_s && other.isEmpty())
            other = entry;
    ASSERT_FALSE(other.isEmpty()) << entries.join(u" | "_s).toStdString();
    if (!button->hasFocus())
        ASSERT_TRUE(test::tabTo(button, 120));

    test::HeardEvents heard({QAccessible::Focus});
    ASSERT_TRUE(heard.listening()) << "the application's accessibility did not come on";
    ASSERT_FALSE(test::chooseFromOpenedMenu(button, openMenu, other).isEmpty());
    ASSERT_TRUE(waitFor([&] { return button->text() == other && button->hasFocus(); }));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QString last;
    for (const test::HeardEvents::Heard &event : heard.heard())
        if (event.objectName == u"approvalMenu"_s)
            last = event.name;
    EXPECT_EQ(last, other) << "the mode button was last heard as \"" << last.toStdString() << "\", after choosing \""
                           << other.toStdString() << "\" over \"" << before.toStdString() << "\"";
}

} // namespace
} // namespace pellox
