// The new-session sheet worked by keys alone in the real application: Return
// presses the push button that has the focus ("Change…" opens the location
// picker, "Cancel" closes the sheet), and only from elsewhere the default
// "Create project"; neither makes a project.
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Shell/NewSessionSheet.h"
#include "support/app/WidgetDriving.h"
#include "support/app/e2e/AppHarness.h"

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

class NewSessionSheetEndToEnd : public test::AppHarness {};

TEST_F(NewSessionSheetEndToEnd, ReturnOnAFocusedButtonPressesItAndCreatesNoProject)
{
    SessionDefaults::setHome(QUrl::fromLocalFile(projects().root()));
    start();
    QMainWindow &window = mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    WorkspaceViewModel &workspace = WorkspaceViewModel::shared();
    const qsizetype live = workspace.live().size();

    key(&window, Qt::Key_N, Qt::ControlModifier);
    QPointer<NewSessionSheet> sheet = waitForVisible<NewSessionSheet>(u"NewSessionSheet"_s);
    ASSERT_TRUE(sheet);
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
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == sheet; }));

    ASSERT_TRUE(test::tabTo(cancel));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !sheet || !sheet->isVisible(); })) << "Return on \"Cancel\" left the sheet open";
    EXPECT_EQ(workspace.live().size(), live);
    EXPECT_FALSE(QDir(projects().path(u"cinema"_s)).exists());
}

} // namespace
} // namespace pellox
