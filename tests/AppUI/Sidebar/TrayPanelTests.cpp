// The tray panel on the test display over a real workspace of stored
// sessions, driven by the keyboard alone: Tab walks its controls as it reads,
// the arrows walk its rows, Return opens a row's session and Escape closes it.
#include "AppUI/Sidebar/TrayPanel.h"

#include "AppModel/Shell/RootFixture.h"
#include "AppModel/Sidebar/TrayUsageModel.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Shell/MainWindowScene.h"
#include "support/Deadlines.h"
#include "support/app/SchemeScreenshots.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

class TrayPanelTest : public test::RootFixture {
protected:
    ~TrayPanelTest() override
    {
        panel.reset();
        MainWindowScene::setShowHandler({});
        QCoreApplication::processEvents();
    }

    TrayPanel &open()
    {
        makeRoot();
        MainWindowScene::setShowHandler([this] { ++windowsShown; });
        panel = std::make_unique<TrayPanel>(TrayPanel::Services{workspace.get(), boards.get(), &usage, &tray, {}, {}});
        panel->setWindowFlags(Qt::Popup);
        Kit::applyScheme(panel.get(), ColorScheme::light);
        panel->adjustSize();
        panel->move(40, 40);
        panel->show();
        panel->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get(), test::scaledMs(5000)));
        return *panel;
    }

    // What Tab (Shift+Tab with `backwards`) reaches from where the keyboard is, once round.
    static QList<QWidget *> walk(bool backwards)
    {
        QList<QWidget *> reached;
        for (int press = 0; press < 60; ++press) {
            QWidget *focused = QApplication::focusWidget();
            if (!focused || reached.contains(focused))
                break;
            reached << focused;
            QTest::keyClick(focused, Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        }
        return reached;
    }

    TrayUsageModel usage{TrayUsageModel::Options{.now = {}, .routerHost = QUrl(u"http://127.0.0.1:1"_s), .monitor = &credits}};
    std::unique_ptr<TrayPanel> panel;
    int windowsShown = 0;
};

TEST_F(TrayPanelTest, TheKeyboardWalksThePanelAndOpensARowsSession)
{
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
    const QUuid seat = storeSession(u"Seat map"_s, std::nullopt, base).id;
    const QUuid ledger = storeSession(u"Ledger export"_s, std::nullopt, base.addSecs(60)).id;
    TrayPanel &shown = open();
    const auto rowName = [](const QUuid &id) { return u"trayRow:recent:"_s + id.toString(QUuid::WithoutBraces); };
    auto *ledgerRow = shown.findChild<TrayRowStyle *>(rowName(ledger));
    auto *seatRow = shown.findChild<TrayRowStyle *>(rowName(seat));
    ASSERT_TRUE(ledgerRow && seatRow);
    // The keyboard is on the first row, the running session's, as the panel opens.
    ASSERT_FALSE(workspace->live().isEmpty());
    const QString liveName = u"trayRow:live:"_s + workspace->live().first()->id().toString(QUuid::WithoutBraces);
    auto *liveRow = shown.findChild<TrayRowStyle *>(liveName);
    ASSERT_TRUE(liveRow);
    ASSERT_TRUE(test::eventually([&] { return liveRow->hasFocus(); }));

    // Tab goes as the panel reads: the header's buttons, the rows newest first, the footer.
    const QList<QWidget *> forth = walk(false);
    QStringList names;
    for (const QWidget *stop : forth)
        names << stop->objectName();
    const QStringList reading{u"openMainWindow"_s, u"trayNewSession"_s, liveName, rowName(ledger), rowName(seat),
                              u"traySettings"_s, u"trayQuit"_s};
    QStringList inOrder;
    const qsizetype from = names.indexOf(u"openMainWindow"_s);
    ASSERT_GE(from, 0) << names.join(u", "_s).toStdString();
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (reading.contains(names.at((from + i) % names.size())))
            inOrder << names.at((from + i) % names.size());
    }
    EXPECT_EQ(inOrder, reading) << names.join(u", "_s).toStdString();
    QList<QWidget *> back = walk(true);
    std::reverse(back.begin(), back.end());
    back.prepend(back.takeLast());
    EXPECT_EQ(back, forth);

    // The arrows walk the rows, across their sections; the focused one is ringed.
    liveRow->setFocus(Qt::TabFocusReason);
    QTest::keyClick(liveRow, Qt::Key_Down);
    EXPECT_TRUE(ledgerRow->hasFocus());
    QTest::keyClick(ledgerRow, Qt::Key_Down);
    EXPECT_TRUE(seatRow->hasFocus());
    test::saveInBothSchemes(shown, u"row-focused"_s);
    QTest::keyClick(seatRow, Qt::Key_Up);
    EXPECT_TRUE(ledgerRow->hasFocus());

    // Return opens the row's session and brings the main window forward.
    QTest::keyClick(ledgerRow, Qt::Key_Return);
    EXPECT_TRUE(test::eventually([&] {
        return workspace->selectedSession() && workspace->selectedSession()->sessionID() == ledger;
    }));
    EXPECT_EQ(windowsShown, 1);
    EXPECT_FALSE(shown.isVisible());
}

TEST_F(TrayPanelTest, ItsDividersFollowASchemeSwitch)
{
    test::expectDividersFollowTheScheme(open());
}

TEST_F(TrayPanelTest, EscapeClosesThePanelWhereverTheKeyboardIsInIt)
{
    storeSession(u"Seat map"_s);
    TrayPanel &shown = open();
    for (const QString &name : {u"trayQuit"_s, u"openMainWindow"_s}) {
        shown.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
        auto *control = shown.findChild<QWidget *>(name);
        ASSERT_TRUE(control);
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, Qt::Key_Escape);
        EXPECT_TRUE(test::eventually([&] { return !shown.isVisible(); })) << name.toStdString();
    }
    EXPECT_EQ(windowsShown, 0);
}

} // namespace
} // namespace pellox
