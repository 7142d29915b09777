// Opening the Account pane with a session token in the keyring, measured in
// one run against an account service on loopback (run inside
// scripts/test-env.sh for its private keyring):
// - anchor: a bare BackendClient reading the same token off the GUI thread,
//   then making the same profile, key and credits requests;
// - open: from AccountViewModel's construction until the figures and the
//   ledger are in;
// - stall: the longest gap between ticks of a 1 ms probe timer over the open,
//   beside the same probe over an idle window of the same length.
// Goals: open at most 1.2 x anchor; no stall above 16 ms.
//
// Every figure: one warm-up, then --runs timed runs; median (min-max).
// Reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON &&
//   cmake --build --preset release --target AccountPaneBench &&
//   scripts/test-env.sh build/release/bench/AccountPaneBench

#include "AppModel/Settings/AccountViewModel.h"
#include "BackendKit/BackendClient.h"
#include "Figures.h"
#include "GuiStall.h"
#include "OffscreenSettings.h"
#include "Secrets/Keychain.h"
#include "support/LoopbackHttpServer.h"

#include <QCommandLineParser>
#include <QCoroFuture>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace pellox;
using Clock = std::chrono::steady_clock;
using ::bench::Figures;
using ::bench::longestGap;

namespace {

// The anchor's exchanges, as the view model's load makes them.
QCoro::Task<> bareLoad(QUrl base, bool *done, int *entries)
{
    QFuture<std::optional<QString>> reading = QtConcurrent::run([] { return KeychainTokenStore().token(); });
    co_await reading;
    const std::optional<QString> token = reading.result();
    BackendClient client(base, std::make_shared<URLSessionTransport>(),
                         std::make_shared<InMemoryTokenStore>(token));
    (void)co_await client.me();
    try {
        (void)co_await client.provisionKey();
    } catch (const BackendError &) {
    }
    const CreditsResponse credits = co_await client.credits();
    *entries = int(credits.ledger.size());
    *done = true;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    ::bench::useOffscreenSettings(scratch);
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{u"runs"_s, u"timed runs"_s, u"n"_s, u"20"_s}});
    parser.process(app);
    const int runs = parser.value(u"runs"_s).toInt();

    pellox::test::LoopbackHttpServer service;
    service.route("/v1/me", pellox::test::ScriptedResponse::json(
                                200, R"({"user": {"id": "6F9619FF-8B86-D011-B42D-00CF4FC964FF", "email": "a@example.com",)"
                                     R"( "grantedCreditUSD": 12.5, "hasOpenRouterKey": false}, "remainingCreditUSD": 3})"));
    // No key to hand out yet: the request is made, nothing is stored.
    service.route("/v1/openrouter/key", pellox::test::ScriptedResponse::json(409, R"({"reason": "pending"})"));
    QByteArray ledger;
    for (int i = 0; i < 25; ++i)
        ledger += (i ? ", " : "") + QByteArray(R"({"deltaUSD": 2.5, "reason": "one_time_purchase"})");
    service.route("/v1/credits", pellox::test::ScriptedResponse::json(200, R"({"grantedUSD": 12.5, "ledger": [)" +
                                                                                ledger + "]}"));
    qputenv("PELLOX_BACKEND_URL", service.url(u"/"_s).toString().toUtf8());
    const QString tokenAccount = QString::fromLatin1(Keychain::backendTokenAccount);
    if (!Keychain::set(u"bench-token"_s, tokenAccount))
        return std::fprintf(stderr, "the keyring refused the token (run inside scripts/test-env.sh)\n"), 1;

    Figures anchor, open, stall, idle;
    for (int run = 0; run <= runs; ++run) {
        bool bareDone = false;
        int bareEntries = 0;
        const Clock::time_point anchorStart = Clock::now();
        bareLoad(service.url(u"/"_s), &bareDone, &bareEntries);
        (void)longestGap([&] { return bareDone; });
        const Clock::time_point anchorEnd = Clock::now();

        const Clock::time_point openStart = Clock::now();
        auto model = std::make_unique<AccountViewModel>();
        const double gap = longestGap([&] {
            const AccountViewModel::State &state = model->state();
            return state.tokenRead && !state.isBusy && state.ledger.size() == 25;
        });
        const Clock::time_point openEnd = Clock::now();
        if (bareEntries != 25 || !model->state().status.isEmpty())
            return std::fprintf(stderr, "the loads differ: %d entries, status \"%s\"\n", bareEntries,
                                qPrintable(model->state().status)),
                   1;
        model.reset();

        const Clock::time_point idleEnd = Clock::now() + (openEnd - openStart);
        const double idleGap = longestGap([&] { return Clock::now() >= idleEnd; });
        if (run == 0)
            continue; // warm-up
        anchor.add(anchorStart, anchorEnd);
        open.add(openStart, openEnd);
        stall.add(gap);
        idle.add(idleGap);
    }
    Keychain::remove(tokenAccount);
    OffThreadTokenStore::waitForWrites();

    std::printf("%d runs, 3 requests each, a ledger of 25 entries\n", runs);
    std::printf("anchor (bare client, token read on a worker): %s\n", qPrintable(anchor.text(2)));
    std::printf("Account pane open until the figures show: %s  (%.2f x anchor)\n", qPrintable(open.text(2)),
                open.median() / anchor.median());
    std::printf("longest GUI-thread stall (1 ms probe): %s; idle window: %s\n", qPrintable(stall.text(1)),
                qPrintable(idle.text(1)));
    return 0;
}
