// The folder pickers of the new-board and new-session sheets, worked by keys
// pressed on the display's keyboard with the test desktop's window manager
// running: once a folder is accepted with Return, the sheet is the active
// window again, with the keyboard (as a screen reader hears it) on the button
// that opened the picker, so that the next Space opens the picker again and
// removes nothing.
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppUI/Boards/BoardsSidebarList.h"
#include "AppUI/CardDetail/NewBoardSheet.h"
#include "AppUI/Shell/NewSessionSheet.h"
#include "support/app/WidgetDriving.h"
#include "support/app/e2e/AppHarness.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

// The control a screen reader is told has the focus: the focused window's
// accessible tree followed down its focused children.
QObject *focusHeard()
{
    QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
    QAccessibleInterface *node = application ? application->focusChild() : nullptr;
    for (int depth = 0; node && depth < 40; ++depth) {
        QAccessibleInterface *deeper = node->focusChild();
        if (!deeper || deeper->object() == node->object())
            break;
        node = deeper;
    }
    return node && node->state().focused ? node->object() : nullptr;
}

QString described(QObject *object)
{
    if (!object)
        return u"nothing"_s;
    return QString::fromLatin1(object->metaObject()->className()) + u" \""_s + object->objectName() + u'"';
}

class FolderPickerKeyboardEndToEnd : public test::AppHarness {
protected:
    // Types `text` on the display's keyboard, through the X server, to the
    // window with the keyboard; whether xdotool did it.
    static bool typeOnDisplay(const QString &text)
    {
        QProcess tool;
        tool.start(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"50"_s, text});
        if (!tool.waitForStarted(5000))
            return false;
        if (!waitFor([&] { return tool.state() == QProcess::NotRunning; }, std::chrono::seconds(30)))
            return false;
        return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }
    // The picker of that name, once it shows with the keyboard in its file
    // name field.
    static QFileDialog *pickerShown(const QString &name)
    {
        QFileDialog *picker = waitForVisible<QFileDialog>(name);
        if (!picker)
            return nullptr;
        const bool ready = waitFor([&] {
            auto *field = picker->findChild<QLineEdit *>(u"fileNameEdit"_s);
            return QApplication::activeWindow() == picker && field && field->hasFocus();
        });
        EXPECT_TRUE(ready) << "the picker has not the keyboard in its file name field";
        return ready ? picker : nullptr;
    }
};

struct Sheet {
    const char *name;
    // Opens the sheet from the main window; the sheet once it shows.
    std::function<QDialog *(test::AppHarness &, QMainWindow &)> open;
    QString opener; // the text of the button that opens the picker
    QString picker;
    // The folder the sheet shows as chosen, as the sheet reads it.
    std::function<QString(QDialog &)> chosen;
};

TEST_F(FolderPickerKeyboardEndToEnd, ReturnInThePickerGivesTheKeyboardBackToTheSheetOnItsOpener)
{
    SessionDefaults::setHome(QUrl::fromLocalFile(projects().root()));
    ASSERT_TRUE(QDir(projects().root()).mkpath(u"shop"_s));
    const QString shop = QDir::cleanPath(projects().root() + u"/shop"_s);
    start();
    QMainWindow &window = mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const QList<Sheet> sheets = {
        {"new board",
         [](test::AppHarness &, QMainWindow &main) -> QDialog * {
             QTest::keyClick(&main, Qt::Key_2, Qt::ControlModifier);
             auto *sidebar = find<BoardsSidebarList>(u"BoardsSidebarList"_s, &main);
             if (!sidebar || !waitFor([&] { return sidebar->isVisible(); }))
                 return nullptr;
             sidebar->newBoardButton()->click();
             return waitForVisible<NewBoardSheet>(u"NewBoardSheet"_s);
         },
         u"Add folder\u2026"_s, u"boardFolderPicker"_s,
         [](QDialog &sheet) { return static_cast<NewBoardSheet &>(sheet).shownFolders().value(0); }},
        {"new session",
         [](test::AppHarness &, QMainWindow &main) -> QDialog * {
             QTest::keyClick(&main, Qt::Key_N, Qt::ControlModifier);
             return waitForVisible<NewSessionSheet>(u"NewSessionSheet"_s);
         },
         u"Change\u2026"_s, u"folderPicker"_s,
         [](QDialog &sheet) {
             return QDir::cleanPath(static_cast<NewSessionSheet &>(sheet).model().parentFolder().toLocalFile());
         }},
    };
    for (const Sheet &c : sheets) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }));
        QPointer<QDialog> sheet = c.open(*this, window);
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == sheet; }));
        QPushButton *opener = test::buttonWithText(sheet, c.opener);
        ASSERT_TRUE(opener);
        ASSERT_TRUE(test::tabTo(opener));

        // Return on the opener, the folder typed in the picker, Return there: all on the display's keyboard.
        ASSERT_TRUE(test::pressOnDisplay(u"Return"_s));
        QPointer<QFileDialog> picker = pickerShown(c.picker);
        ASSERT_TRUE(picker);
        picker->setDirectory(projects().root());
        // Typed into its file name field, whose completion list then shows.
        ASSERT_TRUE(typeOnDisplay(u"shop"_s));
        ASSERT_TRUE(waitFor([&] { return picker->findChild<QLineEdit *>(u"fileNameEdit"_s)->text() == u"shop"_s; }));
        ASSERT_TRUE(test::pressOnDisplay(u"Return"_s));
        ASSERT_TRUE(waitFor([&] { return !picker || !picker->isVisible(); })) << "Return did not accept the picker";
        ASSERT_TRUE(waitFor([&] { return c.chosen(*sheet) == shop; })) << c.chosen(*sheet).toStdString();

        // The sheet is active with the keyboard on the opener, and a screen reader hears it there.
        EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == sheet && focusHeard() == opener; }))
            << "active: " << described(QApplication::activeWindow()).toStdString()
            << ", focus heard on " << described(focusHeard()).toStdString();
        screenshot(QString::fromLatin1(c.name).replace(u' ', u'-') + u"-after-the-picker"_s, sheet);

        // Space presses the opener again: the picker reopens, the folder stays.
        ASSERT_TRUE(test::pressOnDisplay(u"space"_s));
        picker = pickerShown(c.picker);
        ASSERT_TRUE(picker) << "Space after the picker did not reach its opener";
        EXPECT_EQ(c.chosen(*sheet), shop);
        ASSERT_TRUE(test::pressOnDisplay(u"Escape"_s));
        ASSERT_TRUE(waitFor([&] { return (!picker || !picker->isVisible()) && QApplication::activeWindow() == sheet; }));
        EXPECT_EQ(c.chosen(*sheet), shop);
        ASSERT_TRUE(test::pressOnDisplay(u"Escape"_s));
        ASSERT_TRUE(waitFor([&] { return !sheet || !sheet->isVisible(); }));
    }
}

} // namespace
} // namespace pellox
