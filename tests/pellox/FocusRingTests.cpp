// The focus ring in the real application: Tab walks each window's chain of
// stops (the main window with a session open and with a board open, the
// new-session and new-board sheets, the tray panel, an open card sheet), and
// every button and text field it reaches shows the 2-pixel ring in the accent
// colour (a field round the shape that holds it), in the light scheme and in
// the dark one; a click gives focus without a ring. Each stop is saved in
// both schemes.
#include "pellox/PelloxApp.h"
#include "AppUI/CardDetail/CardDetailView.h"
#include "AppUI/CardDetail/NewBoardSheet.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Shell/NewSessionSheet.h"
#include "AppUI/Sidebar/TrayPanel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "support/LoopbackHttpServer.h"
#include "support/app/e2e/CardSheetApp.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

// Whether `widget` shows the ring: the middle of each side, a pixel in, in
// its accent colour.
bool showsRing(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    const QColor accent = Kit::color(ColorRole::accent, widget);
    const int w = image.width(), h = image.height();
    for (const QPoint at : {QPoint(w / 2, 1), QPoint(w / 2, h - 2), QPoint(1, h / 2), QPoint(w - 2, h / 2)}) {
        const QColor seen = image.pixelColor(at);
        if (std::abs(seen.red() - accent.red()) + std::abs(seen.green() - accent.green())
                + std::abs(seen.blue() - accent.blue()) > 48
            || seen.alpha() < 200)
            return false;
    }
    return true;
}

// Whether the X server shows the accent ring just inside `rect` of `widget`
// (its coordinates): the middle of each side, a pixel in.
bool ringOnScreen(const QWidget *widget, const QRect &rect)
{
    const QPoint at = widget->mapToGlobal(rect.topLeft());
    const QImage shown = widget->screen()->grabWindow(0, at.x(), at.y(), rect.width(), rect.height()).toImage();
    const QColor accent = Kit::color(ColorRole::accent, widget);
    const int w = shown.width(), h = shown.height();
    for (const QPoint side : {QPoint(w / 2, 1), QPoint(w / 2, h - 2), QPoint(1, h / 2), QPoint(w - 2, h / 2)}) {
        const QColor seen = shown.pixelColor(side);
        if (std::abs(seen.red() - accent.red()) + std::abs(seen.green() - accent.green())
                + std::abs(seen.blue() - accent.blue())
            > 48)
            return false;
    }
    return true;
}

QString nameOf(const QWidget *widget)
{
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

class FocusRings : public test::CardSheetApp {
protected:
    void setScheme(const QString &scheme)
    {
        SettingsStore::standard().setString(QString::fromLatin1(SessionDefaults::colorSchemeKey), scheme);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // <state>.png of `widget` three times enlarged, so that a two-pixel ring reads at a glance.
    void save(QWidget &widget, const QString &state)
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString path = QCoreApplication::applicationDirPath() + u"/../screenshots/"_s
                             + QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name())
                             + u'/' + QString(state).replace(u':', u'_') + u".png"_s;
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        const QImage shown = widget.grab().toImage();
        EXPECT_TRUE(shown.scaled(shown.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(path))
            << path.toStdString();
    }

    // Presses Tab in the active `window` until its focus comes round again;
    // each button reached shows the ring. The names of the stops reached.
    QStringList walkTabStops(QWidget *window, const QString &scheme)
    {
        QStringList reached;
        QSet<QWidget *> seen;
        for (int press = 0; press < 120; ++press) {
            QWidget *before = QApplication::focusWidget();
            // The window's Tab: the chain of stops, whatever a field does with Tab itself.
            QTest::keyClick(window, Qt::Key_Tab);
            QWidget *focus = nullptr;
            if (!waitFor([&] { return (focus = QApplication::focusWidget()) && focus != before; },
                         std::chrono::seconds(5))) {
                ADD_FAILURE() << "Tab did not move on from " << (before ? nameOf(before).toStdString() : "nothing");
                break;
            }
            if (seen.contains(focus))
                break;
            seen.insert(focus);
            reached << nameOf(focus);
            if (!qobject_cast<QAbstractButton *>(focus) && !focus->property("pelloxKeyboardFocus").isValid())
                continue;
            // A list rings its current row (the board canvas's tests read it); the list is saved.
            if (qobject_cast<QAbstractItemView *>(focus)) {
                save(*focus->parentWidget(), nameOf(window) + u'-' + nameOf(focus) + u'-' + scheme);
                continue;
            }
            // A text field rings the shape that holds it (itself, or its card or capsule).
            QWidget *ringed = focus->property("pelloxFocusRingBox").value<QWidget *>();
            if (!ringed)
                ringed = focus;
            EXPECT_TRUE(showsRing(ringed)) << nameOf(focus).toStdString() << " shows no ring in " << scheme.toStdString();
            save(*ringed->parentWidget(), nameOf(window) + u'-' + nameOf(focus) + u'-' + scheme);
        }
        return reached;
    }

    void activate(QWidget *window)
    {
        window->activateWindow();
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }));
    }

    test::LoopbackHttpServer router;
};

// The settings window's sidebar is a list: its keyboard's row is ringed while
// the list has focus, and nothing is once focus has left it.
TEST_F(FocusRings, TheSettingsSidebarRingsTheKeyboardsRowInBothSchemes)
{
    start();
    for (const QString &scheme : {u"light"_s, u"dark"_s}) {
        setScheme(scheme);
        QWidget *settings = app().showSettingsWindow();
        ASSERT_TRUE(settings);
        activate(settings->window());
        auto *sidebar = find<QListWidget>(u"settingsSidebar"_s, settings->window());
        ASSERT_TRUE(sidebar);
        sidebar->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitFor([&] { return sidebar->hasFocus(); }));
        QTest::keyClick(sidebar, Qt::Key_Down);
        const QRect row = sidebar->visualRect(sidebar->currentIndex());
        // A ring shows where the row differs from its own fill near the
        // middle of its top and of its left side, against its right end.
        const auto ringShows = [&] {
            const QImage image = sidebar->viewport()->grab().toImage();
            const QColor fill = image.pixelColor(row.right() - 12, row.center().y());
            // Within the outer eight pixels from `from` inwards by `step`.
            const auto differs = [&](QPoint from, QPoint step) {
                for (int i = 0; i < 8; ++i) {
                    const QColor seen = image.pixelColor(from + step * i);
                    if (std::abs(seen.red() - fill.red()) + std::abs(seen.green() - fill.green())
                            + std::abs(seen.blue() - fill.blue())
                        > 96)
                        return true;
                }
                return false;
            };
            return differs({row.center().x(), row.top()}, {0, 1}) && differs({row.left(), row.center().y()}, {1, 0});
        };
        EXPECT_TRUE(ringShows()) << "no ring on the keyboard's row in " << scheme.toStdString();
        save(*sidebar, u"settings-sidebar-"_s + scheme);
        QTest::keyClick(sidebar, Qt::Key_Tab);
        ASSERT_TRUE(waitFor([&] { return !sidebar->hasFocus(); }));
        EXPECT_FALSE(ringShows()) << "a ring left on the row in " << scheme.toStdString();
        settings->window()->close();
    }
}

TEST_F(FocusRings, EveryTabStopShowsTheAccentRingInBothSchemesAndAClickLeavesNone)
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
    start();
    openRouterSession(u"shop"_s, router.url());
    QMainWindow &window = mainWindow();
    auto *field = waitForVisible(u"composerField"_s, std::chrono::seconds(10), &window);
    ASSERT_TRUE(field);
    // Something to send, so that the send button is a stop too.
    click(field);
    type(field, u"hello"_s);

    for (const QString &scheme : {u"light"_s, u"dark"_s}) {
        setScheme(scheme);
        activate(&window);
        const QStringList reached = walkTabStops(&window, scheme);
        for (const QString &stop : {u"SessionsTab"_s, u"BoardsTab"_s, u"ArtifactsTab"_s, u"drawerActivityButton"_s,
                                   u"filesToggle"_s, u"sandboxToggle"_s, u"attachMenu"_s, u"modelMenu"_s,
                                   u"sendButton"_s})
            EXPECT_TRUE(reached.contains(stop)) << stop.toStdString() << " is no Tab stop of " << reached.join(u", "_s).toStdString();
    }
    setScheme(u"light"_s);

    // A click focuses without a ring; the next Tab shows it again.
    auto *drawerButton = find<QAbstractButton>(u"drawerPlanButton"_s, &window);
    ASSERT_TRUE(drawerButton);
    click(drawerButton);
    ASSERT_TRUE(waitFor([&] { return drawerButton->hasFocus(); }));
    EXPECT_FALSE(showsRing(drawerButton));
    auto *tab = find<QAbstractButton>(u"BoardsTab"_s, &window);
    click(tab);
    ASSERT_TRUE(waitFor([&] { return tab->hasFocus(); }));
    EXPECT_FALSE(showsRing(tab));
    save(*tab->parentWidget(), u"clicked-BoardsTab"_s);
    QTest::keyClick(&window, Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(waitFor([&] { return tab->hasFocus(); }));
    EXPECT_TRUE(showsRing(tab));
    key(&window, Qt::Key_1, Qt::ControlModifier);

    // The new-session sheet's template cards and buttons, opened in each
    // scheme (it takes the scheme as it opens).
    for (const QString &scheme : {u"light"_s, u"dark"_s}) {
        setScheme(scheme);
        activate(&window);
        key(&window, Qt::Key_N, Qt::ControlModifier);
        QPointer<NewSessionSheet> sheet = waitForVisible<NewSessionSheet>(u"NewSessionSheet"_s);
        ASSERT_TRUE(sheet);
        activate(sheet);
        const QStringList reached = walkTabStops(sheet, scheme);
        EXPECT_TRUE(std::any_of(reached.cbegin(), reached.cend(), [](const QString &stop) {
            return stop.startsWith(u"template-"_s);
        })) << "no template card among " << reached.join(u", "_s).toStdString();
        key(sheet, Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return !sheet || !sheet->isVisible(); }));
    }
    setScheme(u"light"_s);

    // The Boards view with the board open: the canvas's controls; and the
    // new-board sheet's, opened in each scheme.
    for (const QString &scheme : {u"light"_s, u"dark"_s}) {
        setScheme(scheme);
        activate(&window);
        key(&window, Qt::Key_2, Qt::ControlModifier);
        auto *boards = waitForVisible<BoardsSidebarList>(u"BoardsSidebarList"_s, std::chrono::seconds(5), &window);
        auto *canvas = waitForVisible<BoardCanvasView>(u"BoardCanvasView"_s, std::chrono::seconds(5), &window);
        ASSERT_TRUE(boards && canvas);
        ASSERT_TRUE(waitFor([&] { return boards->model().rowOf(board.id) >= 0; }));
        click(boards->list()->viewport(),
              boards->list()->visualRect(boards->model().index(boards->model().rowOf(board.id))).center());
        ASSERT_TRUE(waitFor([&] { return canvas->column(board.columns[0].id) != nullptr; }));
        const QStringList reached = walkTabStops(&window, scheme);
        for (const QString &stop : {u"boardSettings"_s, u"columnFilterToggle"_s, u"addCard"_s, u"cardList"_s,
                                   u"addColumnButton"_s, u"newBoardButton"_s})
            EXPECT_TRUE(reached.contains(stop)) << stop.toStdString() << " is no Tab stop of " << reached.join(u", "_s).toStdString();

        click(boards->newBoardButton());
        QPointer<NewBoardSheet> sheet = waitForVisible<NewBoardSheet>(u"NewBoardSheet"_s);
        ASSERT_TRUE(sheet);
        activate(sheet);
        // A title and a folder, so that Create and the folder's remove button are stops too.
        type(sheet->titleField(), u"Shop"_s);
        sheet->addFolder(projects().root());
        ASSERT_TRUE(waitFor([&] {
            auto *remove = sheet->findChild<QWidget *>(u"removeFolder"_s);
            return remove && remove->isVisible();
        }));
        const QStringList onSheet = walkTabStops(sheet, scheme);
        for (const QString &stop : {u"boardTitle"_s, u"removeFolder"_s, u"addFolder"_s, u"cancelNewBoard"_s, u"createBoard"_s})
            EXPECT_TRUE(onSheet.contains(stop)) << stop.toStdString() << " is no Tab stop of " << onSheet.join(u", "_s).toStdString();
        key(sheet, Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return !sheet || !sheet->isVisible(); }));
    }
    setScheme(u"light"_s);
    key(&window, Qt::Key_1, Qt::ControlModifier);

    // The tray panel's rows and buttons.
    {
        TrayPanel tray(TrayPanel::Services::application([] {}, [] {}));
        tray.show();
        ASSERT_TRUE(waitFor([&] { return tray.isVisible() && tray.findChild<TrayRowStyle *>(); }));
        for (const QString &scheme : {u"light"_s, u"dark"_s}) {
            setScheme(scheme);
            Kit::applyScheme(&tray, scheme == u"dark"_s ? ColorScheme::dark : ColorScheme::light);
            activate(&tray);
            const QStringList reached = walkTabStops(&tray, scheme);
            EXPECT_TRUE(std::any_of(reached.cbegin(), reached.cend(), [](const QString &stop) {
                return stop.startsWith(u"trayRow:"_s);
            })) << "no row among " << reached.join(u", "_s).toStdString();
        }
        setScheme(u"light"_s);
    }

    // The card sheet's buttons.
    activate(&window);
    CardDetailView *cardSheet = openFromCanvas(board, board.columns[0]);
    ASSERT_TRUE(cardSheet);
    for (const QString &scheme : {u"light"_s, u"dark"_s}) {
        setScheme(scheme);
        activate(cardSheet);
        const QStringList reached = walkTabStops(cardSheet, scheme);
        EXPECT_TRUE(reached.contains(u"closeCard"_s)) << reached.join(u", "_s).toStdString();
    }
    setScheme(u"light"_s);
}

// The sidebar's board list and the combo boxes ring the keyboard's focus as
// the other controls do, on screen, in both schemes: the list its current
// row round the selection's shape, a combo box itself; a click on the list
// rings nothing.
TEST_F(FocusRings, TheBoardListAndComboBoxesShowTheAccentRingOnScreenForTheKeyboardOnly)
{
    seedBoard(u"Shop"_s);
    seedBoard(u"Garden"_s);
    start();
    QMainWindow &window = mainWindow();
    key(&window, Qt::Key_2, Qt::ControlModifier);
    auto *boards = waitForVisible<BoardsSidebarList>(u"BoardsSidebarList"_s, std::chrono::seconds(5), &window);
    ASSERT_TRUE(boards);
    BoardRowsView *list = boards->list();
    ASSERT_TRUE(waitFor([&] { return boards->model().rowCount() == 2; }));
    const auto currentRow = [&] { return list->visualRect(list->currentIndex()).adjusted(4, 1, -4, -1); };
    const auto tabFromDisplay = [&](QWidget *target) {
        for (int press = 0; press < 80 && !target->hasFocus(); ++press) {
            QWidget *before = QApplication::focusWidget();
            if (!test::pressOnDisplay(u"Tab"_s))
                return false;
            (void)waitFor([&] { return QApplication::focusWidget() != before; }, std::chrono::seconds(5));
        }
        return target->hasFocus();
    };
    for (const QString &scheme : {u"light"_s, u"dark"_s}) {
        setScheme(scheme);
        activate(&window);
        // A click picks the first board and leaves no ring.
        click(list->viewport(), list->visualRect(boards->model().index(0)).center());
        ASSERT_TRUE(waitFor([&] { return list->hasFocus() && list->currentIndex().isValid(); }));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        EXPECT_FALSE(ringOnScreen(list->viewport(), currentRow())) << "a click rings the row in " << scheme.toStdString();
        // Away and back by the keyboard: the current row is ringed.
        ASSERT_TRUE(test::pressOnDisplay(u"shift+Tab"_s));
        ASSERT_TRUE(waitFor([&] { return !list->hasFocus(); }));
        ASSERT_TRUE(tabFromDisplay(list));
        EXPECT_TRUE(waitFor([&] { return ringOnScreen(list->viewport(), currentRow()); }))
            << "no ring on the keyboard's board in " << scheme.toStdString();
        save(*list, u"board-list-"_s + scheme);
        // Down moves it to the next board.
        const int was = list->currentIndex().row();
        ASSERT_TRUE(test::pressOnDisplay(u"Down"_s));
        ASSERT_TRUE(waitFor([&] { return list->currentIndex().row() == was + 1; }));
        EXPECT_TRUE(waitFor([&] { return ringOnScreen(list->viewport(), currentRow()); }));
        ASSERT_TRUE(test::pressOnDisplay(u"Up"_s));
        ASSERT_TRUE(waitFor([&] { return list->currentIndex().row() == was; }));

        // The new-board sheet's template picker, reached by Tab from the title.
        click(boards->newBoardButton());
        QPointer<NewBoardSheet> sheet = waitForVisible<NewBoardSheet>(u"NewBoardSheet"_s);
        ASSERT_TRUE(sheet);
        activate(sheet);
        QComboBox *picker = sheet->templatePicker();
        ASSERT_TRUE(tabFromDisplay(picker));
        EXPECT_TRUE(waitFor([&] { return ringOnScreen(picker, picker->rect()); }))
            << "no ring on the combo box in " << scheme.toStdString();
        save(*picker->parentWidget(), u"combo-box-"_s + scheme);
        ASSERT_TRUE(test::pressOnDisplay(u"Escape"_s));
        ASSERT_TRUE(waitFor([&] { return !sheet || !sheet->isVisible(); }));
    }
    setScheme(u"light"_s);
}

// Two stops a click used to ring: the stock notebook toggle of the session
// header kept the style's own highlight frame after a click, and the tray
// panel, opened by a click on its icon, ringed its first row. Both ring only
// once a key moves the focus, as a text field does.
TEST_F(FocusRings, AClickOnTheNotebookToggleOrOnTheTrayIconRingsNothingUntilAKey)
{
    // Two rows in the tray: the open session's and this one's.
    seedSession(u"Earlier work"_s);
    start();
    openRouterSession(u"shop"_s, router.url());
    QMainWindow &window = mainWindow();
    auto *toggle = waitForVisible<QAbstractButton>(u"notebookToggle"_s, std::chrono::seconds(10), &window);
    ASSERT_TRUE(toggle);
    for (const QString &scheme : {u"light"_s, u"dark"_s}) {
        setScheme(scheme);
        activate(&window);
        // The keyboard has been used in this window before the click.
        QTest::keyClick(&window, Qt::Key_Tab);
        const QString before = toggle->text();
        click(toggle);
        ASSERT_TRUE(waitFor([&] { return toggle->hasFocus() && toggle->text() != before; }));
        // Away from it, so that no hover tints it.
        QTest::mouseMove(window.centralWidget(), QPoint(window.width() / 2, window.height() - 20));
        save(*toggle->parentWidget(), u"notebookToggle-clicked-"_s + scheme);
        const QImage focused = toggle->grab().toImage();
        window.setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitFor([&] { return !toggle->hasFocus(); }));
        const QImage unfocused = toggle->grab().toImage();
        EXPECT_TRUE(focused == unfocused) << "the clicked toggle shows its focus in " << scheme.toStdString();
        EXPECT_FALSE(showsRing(toggle));
        // Reached by Tab, it shows the ring.
        toggle->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(showsRing(toggle)) << scheme.toStdString();
        save(*toggle->parentWidget(), u"notebookToggle-tabbed-"_s + scheme);
        click(toggle);
    }
    setScheme(u"light"_s);

    // A text field follows the same rule: a click gives the caret and no
    // ring; focus from the keyboard rings the capsule that holds it.
    auto *search = find<QWidget>(u"search"_s, &window);
    auto *capsule = find<QWidget>(u"searchField"_s, &window);
    ASSERT_TRUE(search && capsule);
    click(search);
    ASSERT_TRUE(waitFor([&] { return search->hasFocus(); }));
    EXPECT_FALSE(showsRing(capsule));
    save(*capsule->parentWidget(), u"search-clicked"_s);
    window.setFocus(Qt::OtherFocusReason);
    search->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return search->hasFocus(); }));
    EXPECT_TRUE(showsRing(capsule));
    // A stock framed field, as the sheets have them, shows nothing of its
    // focus after a click either, after the keyboard was used in its window.
    for (const QString &scheme : {u"light"_s, u"dark"_s}) {
        setScheme(scheme);
        QWidget form;
        Kit::applyScheme(&form, scheme == u"dark"_s ? ColorScheme::dark : ColorScheme::light);
        auto *layout = new QVBoxLayout(&form);
        auto *line = new QLineEdit(&form);
        auto *text = new QPlainTextEdit(&form);
        layout->addWidget(line);
        layout->addWidget(text);
        form.resize(320, 200);
        form.show();
        activate(&form);
        for (QWidget *field : {static_cast<QWidget *>(line), static_cast<QWidget *>(text)}) {
            QTest::keyClick(&form, Qt::Key_Tab);
            click(field);
            ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
            QTest::mouseMove(&form, QPoint(form.width() - 2, form.height() - 2));
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            const QImage focused = field->grab().toImage();
            form.setFocus(Qt::OtherFocusReason);
            ASSERT_TRUE(waitFor([&] { return !field->hasFocus(); }));
            // Its frame, three pixels deep: the caret inside blinks.
            const QImage unfocused = field->grab().toImage();
            const auto frameDiffers = [&] {
                for (int y = 0; y < focused.height(); ++y) {
                    for (int x = 0; x < focused.width(); ++x) {
                        const bool edge = x < 3 || y < 3 || x >= focused.width() - 3 || y >= focused.height() - 3;
                        if (edge && focused.pixel(x, y) != unfocused.pixel(x, y))
                            return true;
                    }
                }
                return false;
            };
            ASSERT_EQ(focused.size(), unfocused.size());
            EXPECT_FALSE(frameDiffers())
                << nameOf(field).toStdString() << " shows its focus after a click in " << scheme.toStdString();
            field->setFocus(Qt::TabFocusReason);
            EXPECT_TRUE(showsRing(field)) << nameOf(field).toStdString() << " in " << scheme.toStdString();
            save(form, u"stock-fields-"_s + nameOf(field) + u'-' + scheme);
        }
    }
    setScheme(u"light"_s);

    TrayPanel tray(TrayPanel::Services::application([] {}, [] {}));
    for (const QString &scheme : {u"light"_s, u"dark"_s}) {
        setScheme(scheme);
        Kit::applyScheme(&tray, scheme == u"dark"_s ? ColorScheme::dark : ColorScheme::light);
        // Opened twice: the second time after the keyboard ringed a row.
        for (int opening = 0; opening < 2; ++opening) {
            tray.show();
            activate(&tray);
            QWidget *first = nullptr;
            ASSERT_TRUE(waitFor([&] {
                first = QApplication::focusWidget();
                return first && qobject_cast<TrayRowStyle *>(first) && tray.isAncestorOf(first);
            })) << "the keyboard does not start on a row";
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            EXPECT_FALSE(showsRing(first)) << "opening " << opening << " in " << scheme.toStdString();
            save(tray, u"tray-opened-"_s + QString::number(opening) + u'-' + scheme);
            // An arrow brings the ring, on the row it reaches.
            QTest::keyClick(first, Qt::Key_Down);
            QWidget *next = QApplication::focusWidget();
            ASSERT_TRUE(next && next != first && qobject_cast<TrayRowStyle *>(next));
            EXPECT_TRUE(showsRing(next)) << scheme.toStdString();
            save(tray, u"tray-arrowed-"_s + QString::number(opening) + u'-' + scheme);
            // Back up, so the next opening finds the ring where the keyboard left it.
            QTest::keyClick(next, Qt::Key_Up);
            tray.hide();
            activate(&window);
        }
    }
    setScheme(u"light"_s);
}

} // namespace
} // namespace pellox
