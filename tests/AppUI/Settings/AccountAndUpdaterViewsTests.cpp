// The account pane's choice of rows for the fields its view model loaded
// from the loopback account service, and the updater's button and dialog.
#include "AppModel/Settings/AccountViewModel.h"
#include "AppModel/Settings/AppUpdater.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppUI/Settings/AccountView.h"
#include "AppUI/Settings/UpdaterViews.h"
#include "Secrets/Keychain.h"
#include "support/Deadlines.h"
#include "support/app/FakeAccountService.h"
#include "support/app/RecordingXdgOpen.h"
#include "support/app/WidgetDriving.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::FakeAccountService;

namespace {

QStringList labelTexts(const QWidget &in)
{
    QStringList texts;
    for (const QLabel *label : in.findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

} // namespace

TEST(AccountView, rowsFollowTheFieldsTheServiceGave)
{
    if (qEnvironmentVariableIsEmpty("PELLOX_TEST_ENV"))
        GTEST_SKIP() << "run inside scripts/test-env.sh for a private keyring";
    struct Case {
        const char *name;
        QByteArray me;
        QStringList shown;
        QStringList absent;
    };
    const QList<Case> cases{
        {"no e-mail, nothing remaining, only a usage",
         FakeAccountService::me(true, "null", "null", "null", R"({"hash": "h", "usage": 1})", "null"),
         {u"—"_s, u"Granted"_s, u"$12.50"_s, u"OpenRouter key"_s, u"No active subscription."_s},
         {u"Remaining"_s, u"Usage"_s}},
        {"the gateway's key, a subscription past due",
         FakeAccountService::me(true, "\"ada@example.com\"", "\"vercel\"", R"({"tier": "ten", "status": "past_due"})"),
         {u"Vercel AI Gateway key"_s, u"$10/mo · past_due"_s, u"$1.25 / $10.00"_s, u"Remaining"_s},
         {u"OpenRouter key"_s, u"No active subscription."_s}},
    };
    const QString tokenAccount = QString::fromLatin1(Keychain::backendTokenAccount);
    test::KeyringLock keyring;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeAccountService service;
        service.setMe(c.me);
        service.setCredits(FakeAccountService::ledger(3));
        ASSERT_TRUE(Keychain::set(u"tok-view"_s, tokenAccount));
        AccountView view;
        view.resize(640, 900);
        view.show();
        ASSERT_TRUE(test::eventually(
            [&] { return view.model().state().tokenRead && !view.model().state().isBusy; }, std::chrono::seconds(15)));
        const QStringList texts = labelTexts(view);
        for (const QString &text : c.shown)
            EXPECT_TRUE(texts.contains(text)) << text.toStdString();
        for (const QString &text : c.absent)
            EXPECT_FALSE(texts.contains(text)) << text.toStdString();
        // Plain text: the service's e-mail is never read as markup.
        for (const QLabel *label : view.findChildren<QLabel *>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        EXPECT_EQ(view.findChildren<QWidget *>(u"account.ledgerRow"_s).size(), 3);
        Keychain::remove(tokenAccount);
    }
    OffThreadTokenStore::waitForWrites();
}

TEST(AccountView, moneyIsWrittenWithTwoDecimalsAndLedgerAmountsWithTheirSign)
{
    struct Case {
        double amount;
        QString money, ledger;
    };
    for (const Case &c : QList<Case>{{12.5, u"$12.50"_s, u"+$12.50"_s},
                                     {0, u"$0.00"_s, u"+$0.00"_s},
                                     {-5, u"$-5.00"_s, u"$-5.00"_s},
                                     {1.005, u"$1.00"_s, u"+$1.00"_s}}) {
        EXPECT_EQ(AccountView::money(c.amount), c.money);
        EXPECT_EQ(AccountView::ledgerAmount(c.amount), c.ledger);
    }
}

TEST(UpdaterViews, theButtonFollowsTheCheckAndANewerVersionOffersItsPage)
{
    test::RecordingXdgOpen browser;
    test::TempWorkspace folder;
    test::LoopbackHttpServer feed;
    test::ScriptedResponse late =
        test::ScriptedResponse::json(200, R"({"version": "2.1", "url": "https://pellox.example/releases/2.1"})");
    late.chunks.first().delayMs = 300;
    feed.route("/feed.json", late);
    SettingsStore store(folder.path(u"pellox.conf"_s));
    AppUpdater updater(feed.url(u"/feed.json"_s), u"1.4"_s, store);
    UpdateAlerts alerts(updater);
    QWidget window;
    window.resize(400, 200);
    CheckForUpdatesButton button(updater, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, test::scaledMs(5000)));
    window.activateWindow();
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.text(), u"Check for Updates…"_s);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.isEnabled()) << "disabled while the check runs";
    QMessageBox *box = nullptr;
    ASSERT_TRUE(test::eventually(
        [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (top->objectName() == u"updateAlert"_s && top->isVisible())
                    box = qobject_cast<QMessageBox *>(top);
            }
            return box != nullptr;
        },
        std::chrono::seconds(10)));
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(box->text(), UpdateAlerts::availableTitle());
    EXPECT_TRUE(box->informativeText().contains(u"2.1"_s));
    QPushButton *open = test::buttonWithText(box, UpdateAlerts::openPageButtonText());
    ASSERT_TRUE(open);
    // Clicked once the box is on screen and laid out, as a user would: a
    // window can be visible a moment before its buttons have their size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box, test::scaledMs(5000)));
    ASSERT_TRUE(test::eventually([&] { return !open->rect().isEmpty(); }, std::chrono::seconds(5)));
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(test::eventually([&] { return !browser.opened().isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(browser.opened(), QStringList{u"https://pellox.example/releases/2.1"_s});
}
