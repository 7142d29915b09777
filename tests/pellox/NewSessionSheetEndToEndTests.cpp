// The new-session sheet worked by keys alone in the real application: Return
// presses the push button that has the focus ("Change…" opens the location
// picker, "Cancel" closes the sheet), and only from elsewhere the default
// "Create project"; neither makes a project.
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Shell/NewSessionSheet.h"
#include "AppUI/Kit/Theme.h"
#include "support/app/Screenshots.h"
#include "support/app/WidgetDriving.h"
#include "support/app/e2e/AppHarness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

// Both tests open the sheet with Ctrl+N once the window is active and hold it in a QPointer, since
// closing may destroy it. One follows keyboard focus from button to button and compares the number
// of live sessions before and after; the other measures the pixels drawn on a card.
class NewSessionSheetEndToEnd : public test::AppHarness {};

TEST_F(NewSessionSheetEndToEnd, ReturnOnAFocusedButtonPressesItAndCreatesNoProject)
{
    SessionDefaults::setHome(QUrl::fromLocalFile(projects().root()));
    start();
    QMainWindow &window = mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    WorkspaceViewModel &workspace = WorkspaceViewModel::shared();
    // The count before the sheet opens is the baseline after each button press.
    const qsizetype live = workspace.live().size();

    key(&window, Qt::Key_N, Qt::ControlModifier);
    QPointer<NewSessionSheet> sheet = waitForVisible<NewSessionSheet>(u"NewSessionSheet"_s);
    ASSERT_TRUE(sheet);
    // The text is typed into whatever has the focus, so the name field must have it first.
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == u"projectName"_s; }));
    type(QApplication::focusWidget(), u"Cinema"_s);
    QPushButton *change = test::buttonWithText(sheet, u"Change…"_s);
    QPushButton *cancel = test::buttonWithText(sheet, u"Cancel"_s);
    ASSERT_TRUE(change && cancel);

    ASSERT_TRUE(test::tabTo(change));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    auto *picker = waitForVisible<QFileDialog>(u"folderPicker"_s);
    ASSERT_TRUE(picker) << "Return on \"Change…\" opened no picker";
    EXPECT_EQ(workspace.live().size(), live);
    picker->reject();
    // Focus follows the active window, so tabbing on must wait until the sheet is active again.
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == sheet; }));

    ASSERT_TRUE(test::tabTo(cancel));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The QPointer turns null if the sheet is deleted, so hidden and destroyed both count as
    // closed.
    ASSERT_TRUE(waitFor([&] { return !sheet || !sheet->isVisible(); })) << "Return on \"Cancel\" left the sheet open";
    EXPECT_EQ(workspace.live().size(), live);
    // The typed "Cinema" would have given a folder of this name.
    EXPECT_FALSE(QDir(projects().path(u"cinema"_s)).exists());
}


// A template's name is shown whole on its card, wrapping onto a second line
// when the tile is too narrow for it, as the screen shows it.
TEST_F(NewSessionSheetEndToEnd, ATemplateCardShowsItsWholeNameOnTwoLinesRatherThanCutIt)
{
    start();
    QMainWindow &window = mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    key(&window, Qt::Key_N, Qt::ControlModifier);
    QPointer<NewSessionSheet> sheet = waitForVisible<NewSessionSheet>(u"NewSessionSheet"_s);
    ASSERT_TRUE(sheet);
    QAbstractButton *card = nullptr;
    for (QAbstractButton *button : sheet->findChildren<QAbstractButton *>())
        if (button->objectName().startsWith(u"template-"_s) && button->text() == u"Web app (Frontend + Backend)"_s)
            card = button;
    ASSERT_TRUE(card) << "no card for the web app template";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    const QFontMetrics name(Kit::font(Kit::TextStyle::callout, QFont::Bold));
    // With 10 pixels kept free on either side, the name must be too wide for one line; otherwise
    // the check below would prove nothing about wrapping.
    ASSERT_GT(name.horizontalAdvance(card->text()), card->width() - 20) << "the tile has room for the name on one line";

    // The name's pixels, in the primary colour, span two lines' height.
    const QColor primary = Kit::color(ColorRole::primary, card);
    // Gives the distance from the first to the last pixel row holding the name's colour, both
    // included: rows 30 to 61 give 32. No such row gives 0.
    const auto inkHeight = [&] {
        const QImage shown = test::screenPixels(*card).convertToFormat(QImage::Format_RGB32);
        int first = -1;
        int last = -1;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 10; x < shown.width() - 10; ++x) {
                const QColor pixel = shown.pixelColor(x, y);
                // The three channel differences are added, so 20, 20 and 19 still match and 20
                // each does not; this admits slightly blended edges of letters.
                if (std::abs(pixel.red() - primary.red()) + std::abs(pixel.green() - primary.green()) +
                        std::abs(pixel.blue() - primary.blue()) < 60) {
                    first = first < 0 ? y : first;
                    last = y;
                    // One matching pixel settles the row.
                    break;
                }
            }
        }
        return first < 0 ? 0 : last - first + 1;
    };
    EXPECT_TRUE(waitFor([&] { return inkHeight() > name.height() * 3 / 2; }))
        << "the name's ink is " << inkHeight() << " pixels high, a line " << name.height();
    screenshot(u"template-cards"_s, sheet);
}

} // namespace
} // namespace pellox
