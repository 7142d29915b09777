// Keys pressed on the display's keyboard, through the window system, in each
// kind of window of the real application: Return presses the push or tool
// button that has the focus (on the board canvas, in the board settings sheet,
// in the card sheet, in the settings window), where it used to do nothing or
// press the sheet's default button; and Ctrl+Tab or Ctrl+Shift+Tab leave
// every text field of several lines, while Tab types a tab only where
// indentation is the point (the global instructions).
#include "AppModel/Settings/SettingsTab.h"
#include "AppUI/Boards/AddColumnTile.h"
#include "AppUI/Boards/BoardCanvasView.h"
#include "AppUI/Boards/BoardSettingsSheet.h"
#include "AppUI/Boards/BoardsSidebarList.h"
#include "AppUI/CardDetail/CardDetailView.h"
#include "AppUI/Notebook/MarkdownTextEditor.h"
#include "pellox/PelloxApp.h"
#include "support/LoopbackHttpServer.h"
#include "support/app/WidgetDriving.h"
#include "support/app/e2e/CardSheetApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

QString widgetName(const QWidget *widget)
{
    if (!widget)
        return u"nothing"_s;
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

class KeysInEveryWindow : public test::CardSheetApp {
public:
    // For the table of editors below.
    using AppHarness::app;
    using AppHarness::mainWindow;
    using CardSheetApp::openFromCanvas;

protected:
    // A board "Garden" with a column "Todo" holding one card, "Dig the bed".
    PersistedBoard seedGarden()
    {
        PersistedBoard board = seedBoard(u"Garden"_s);
        board.columns = {Column{.id = QUuid::createUuid(), .title = u"Todo"_s, .order = 0}};
        Card card;
        card.id = QUuid::createUuid();
        card.title = u"Dig the bed"_s;
        card.columnID = board.columns[0].id;
        card.updatedAt = QDateTime::currentDateTimeUtc();
        board.cards = {card};
        seedBoard(board);
        return board;
    }

    // Tab pressed on the display until `target` has the focus.
    static bool tabOnDisplayTo(QWidget *target, bool backwards = false, int limit = 80)
    {
        for (int press = 0; press < limit && !target->hasFocus(); ++press) {
            QWidget *before = QApplication::focusWidget();
            if (!test::pressOnDisplay(backwards ? u"shift+Tab"_s : u"Tab"_s))
                return false;
            (void)waitFor([&] { return QApplication::focusWidget() != before; }, std::chrono::seconds(5));
        }
        return target->hasFocus();
    }

    // The focus once it has moved off `from`.
    static QWidget *focusMovedFrom(QWidget *from)
    {
        QWidget *now = nullptr;
        (void)waitFor([&] { return (now = QApplication::focusWidget()) && now != from; }, std::chrono::seconds(10));
        return now == from ? nullptr : now;
    }
};

TEST_F(KeysInEveryWindow, ReturnPressesTheFocusedButtonInEveryWindow)
{
    const PersistedBoard board = seedGarden();
    start();
    QMainWindow &window = mainWindow();
    CardDetailView *opened = openFromCanvas(board, board.columns[0]);
    ASSERT_TRUE(opened);
    key(opened, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }));
    auto *canvas = find<BoardCanvasView>(u"BoardCanvasView"_s, &window);
    ASSERT_TRUE(canvas);

    // The add-column tile's button opens its field; the field's confirm button adds the column.
    auto *addColumn = find<QAbstractButton>(u"addColumnButton"_s, canvas);
    ASSERT_TRUE(addColumn);
    ASSERT_TRUE(tabOnDisplayTo(addColumn));
    ASSERT_TRUE(test::pressOnDisplay(u"Return"_s));
    auto *field = waitForVisible<QLineEdit>(u"newColumnField"_s, std::chrono::seconds(10), canvas);
    ASSERT_TRUE(field) << "Return on \"Add column\" opened no field";
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
    type(field, u"Later"_s);
    auto *confirm = find<QAbstractButton>(u"confirmNewColumn"_s, canvas);
    ASSERT_TRUE(confirm);
    ASSERT_TRUE(tabOnDisplayTo(confirm));
    ASSERT_TRUE(test::pressOnDisplay(u"Return"_s));
    EXPECT_TRUE(waitFor([&] {
        const std::optional<PersistedBoard> disk = boardOnDisk(board.id);
        return disk && disk->columns.size() == 2 && disk->columns.last().title == u"Later"_s;
    })) << "Return on the confirm button added no column";

    // The canvas header's settings button opens the board settings sheet.
    auto *settings = find<QAbstractButton>(u"boardSettings"_s, canvas);
    ASSERT_TRUE(settings);
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }));
    ASSERT_TRUE(tabOnDisplayTo(settings));
    ASSERT_TRUE(test::pressOnDisplay(u"Return"_s));
    QPointer<BoardSettingsSheet> sheet = waitForVisible<BoardSettingsSheet>(u"BoardSettingsSheet"_s);
    ASSERT_TRUE(sheet) << "Return on the settings button opened no sheet";
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == sheet; }));
    // A title typed, then Return on Cancel: the sheet closes and keeps the old title, where Save took the key.
    auto *title = find<QLineEdit>(u"boardSettingsTitle"_s, sheet);
    ASSERT_TRUE(title);
    ASSERT_TRUE(tabOnDisplayTo(title));
    title->selectAll();
    type(title, u"Orchard"_s);
    auto *cancel = find<QAbstractButton>(u"boardSettingsCancel"_s, sheet);
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(tabOnDisplayTo(cancel));
    screenshot(u"board-settings-cancel-focused"_s, sheet);
    ASSERT_TRUE(test::pressOnDisplay(u"Return"_s));
    ASSERT_TRUE(waitFor([&] { return !sheet || !sheet->isVisible(); })) << "Return on Cancel left the sheet open";
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }));
    EXPECT_EQ(boardOnDisk(board.id)->title, u"Garden"_s) << "Return on Cancel saved the sheet";

    // The card sheet's Edit buttons, of the description and of the plan, open their editors.
    CardListView *cards = canvas->column(board.columns[0].id)->list();
    ASSERT_TRUE(tabOnDisplayTo(cards));
    ASSERT_TRUE(test::pressOnDisplay(u"Return"_s));
    QPointer<CardDetailView> card = waitForVisible<CardDetailView>(u"CardDetailView"_s);
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == card; }));
    for (const auto &[button, editing] : {std::pair{u"editDescription"_s, u"descriptionEditor"_s},
                                          std::pair{u"planEdit"_s, u"planEditor"_s}}) {
        SCOPED_TRACE(button.toStdString());
        auto *edit = find<QAbstractButton>(button, card);
        auto *editor = find<QWidget>(editing, card);
        ASSERT_TRUE(edit && editor);
        ASSERT_TRUE(tabOnDisplayTo(edit));
        ASSERT_TRUE(test::pressOnDisplay(u"Return"_s));
        EXPECT_TRUE(waitFor([&] { return editor->isVisible(); }))
            << "Return on Edit opened no editor; the focus is on " << widgetName(QApplication::focusWidget()).toStdString();
    }
    // A button that holds a menu opens it, as Space does; Escape closes it and nothing is chosen.
    auto *complexity = find<QAbstractButton>(u"complexityPicker"_s, card);
    ASSERT_TRUE(complexity);
    ASSERT_TRUE(tabOnDisplayTo(complexity));
    // The menu runs its own event loop: it is read and closed from inside it.
    bool menuShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            menuShown = true;
            QTest::keyClick(menu, Qt::Key_Escape);
        }
    });
    watch.start(20);
    ASSERT_TRUE(test::pressOnDisplay(u"Return"_s));
    EXPECT_TRUE(waitFor([&] { return menuShown && !QApplication::activePopupWidget(); }))
        << "Return on the complexity button opened no menu";
    watch.stop();
    EXPECT_FALSE(boardOnDisk(board.id)->cards.value(0).complexity.has_value());
    card->reject();
    ASSERT_TRUE(waitFor([&] { return !card || !card->isVisible(); }));
}

struct Editor {
    const char *name;
    // Shows the editor's window; the editor.
    std::function<QWidget *(KeysInEveryWindow &)> show;
    // Whether Tab types a tab in it (where indentation is the point), else moves the focus on.
    bool tabTypesTab;
};

TEST_F(KeysInEveryWindow, CtrlTabLeavesEveryMultiLineEditorAndTabTypesATabOnlyWhereItIndents)
{
    const PersistedBoard board = seedGarden();
    test::LoopbackHttpServer router;
    start();
    openRouterSession(u"shop"_s, router.url());
    const QList<Editor> editors = {
        {"the session's composer",
         [](KeysInEveryWindow &test) -> QWidget * {
             QMainWindow &main = test.mainWindow();
             main.activateWindow();
             if (!waitFor([&] { return QApplication::activeWindow() == &main; }))
                 return nullptr;
             return waitForVisible(u"composerField"_s, std::chrono::seconds(10), &main);
         },
         false},
        {"the global instructions",
         [](KeysInEveryWindow &test) -> QWidget * {
             QWidget *settings = test.app().showSettingsWindow();
             if (!settings || !waitFor([&] { return QApplication::activeWindow() == settings->window(); }))
                 return nullptr;
             auto *sidebar = find<QListWidget>(u"settingsSidebar"_s, settings->window());
             sidebar->setCurrentRow(int(SettingsTabs::allCases().indexOf(SettingsTab::instructions)));
             return waitForVisible(u"instructions.editor"_s, std::chrono::seconds(10), settings->window());
         },
         true},
        {"a card's description",
         [&board](KeysInEveryWindow &test) -> QWidget * {
             QMainWindow &main = test.mainWindow();
             main.activateWindow();
             if (!waitFor([&] { return QApplication::activeWindow() == &main; }))
                 return nullptr;
             CardDetailView *card = test.openFromCanvas(board, board.columns[0]);
             if (!card || !waitFor([&] { return QApplication::activeWindow() == card; }))
                 return nullptr;
             find<QAbstractButton>(u"editDescription"_s, card)->click();
             return waitForVisible(u"descriptionEditor"_s, std::chrono::seconds(10), card);
         },
         false},
    };
    for (const Editor &c : editors) {
        SCOPED_TRACE(c.name);
        QWidget *editor = c.show(*this);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(tabOnDisplayTo(editor));
        auto *text = qobject_cast<QPlainTextEdit *>(editor);
        ASSERT_TRUE(text);
        const QString before = text->toPlainText();

        // Tab: a tab typed where it indents, else the focus moves on and nothing is typed.
        ASSERT_TRUE(test::pressOnDisplay(u"Tab"_s));
        if (c.tabTypesTab) {
            EXPECT_TRUE(waitFor([&] { return text->toPlainText() == before + u'\t'; }));
            EXPECT_TRUE(editor->hasFocus());
        } else {
            EXPECT_TRUE(focusMovedFrom(editor)) << "Tab stayed in the editor";
            EXPECT_EQ(text->toPlainText(), before);
            ASSERT_TRUE(tabOnDisplayTo(editor, true));
        }
        const QString typed = text->toPlainText();

        // Ctrl+Tab and Ctrl+Shift+Tab leave it, forwards and backwards, within its window.
        for (const bool backwards : {false, true}) {
            ASSERT_TRUE(editor->hasFocus());
            ASSERT_TRUE(test::pressOnDisplay(backwards ? u"ctrl+shift+Tab"_s : u"ctrl+Tab"_s));
            QWidget *next = focusMovedFrom(editor);
            EXPECT_TRUE(next && next->window() == editor->window())
                << (backwards ? "Ctrl+Shift+Tab" : "Ctrl+Tab") << " left the focus on "
                << widgetName(QApplication::focusWidget()).toStdString();
            EXPECT_EQ(text->toPlainText(), typed) << (backwards ? "Ctrl+Shift+Tab" : "Ctrl+Tab") << " typed";
            if (next)
                ASSERT_TRUE(tabOnDisplayTo(editor, !backwards));
        }
        text->setPlainText(before);
        if (QWidget *top = editor->window(); top != &mainWindow()) {
            ASSERT_TRUE(test::pressOnDisplay(u"Escape"_s));
            QPointer<QWidget> closing = top;
            ASSERT_TRUE(waitFor([&] { return !closing || !closing->isVisible(); }));
        }
    }
}

} // namespace
} // namespace pellox
