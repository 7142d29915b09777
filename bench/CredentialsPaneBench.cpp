// Showing the Credentials pane over --credentials stored credentials, measured
// in one run against the real keyring (run inside scripts/test-env.sh):
// - anchor: the same Keychain::exists calls (one per credential, one per
//   back-end key) back to back on one worker thread;
// - load: from CredentialsViewController::load() until every secret flag and
//   key flag is known on the GUI thread;
// - stall: the longest gap between ticks of a 1 ms probe timer over the load,
//   beside the same probe over an idle window of the same length.
// Goals: load at most 1.2 x anchor; no stall above 16 ms.
//
// Every figure: one warm-up, then --runs timed runs; median (min-max).
// Reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON &&
//   cmake --build --preset release --target CredentialsPaneBench &&
//   scripts/test-env.sh build/release/bench/CredentialsPaneBench

#include "AppModel/Connections/CredentialsViewController.h"
#include "Figures.h"
#include "OffscreenSettings.h"
#include "Secrets/Keychain.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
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

namespace {

// The longest gap between ticks of a 1 ms timer while `until` is false.
double longestGap(const std::function<bool()> &until)
{
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    Clock::time_point last = Clock::now();
    double longest = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    probe.start();
    while (!until())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const Clock::time_point now = Clock::now();
    return std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    ::bench::useOffscreenSettings(scratch);
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{u"credentials"_s, u"stored credentials"_s, u"n"_s, u"200"_s},
                       {u"runs"_s, u"timed runs"_s, u"n"_s, u"5"_s}});
    parser.process(app);
    const int count = parser.value(u"credentials"_s).toInt();
    const int runs = parser.value(u"runs"_s).toInt();

    const QString path = scratch.filePath(u"credentials.json"_s);
    const CredentialStore store(path);
    QList<Credential> credentials;
    for (int i = 0; i < count; ++i) {
        const QString name = u"bench-cred-%1"_s.arg(i, 3, 10, QChar(u'0'));
        credentials.append({.name = name,
                            .secretSource = {},
                            .description = {},
                            .inject = InjectionRule::bearer(u"Authorization"_s),
                            .endpoints = {{u"default"_s, u"https://api.example.test"_s,
                                           CredentialsViewController::envVarFor(name), {}}}});
    }
    store.save(credentials);
    // Every other credential has its secret, so both answers are measured.
    for (int i = 0; i < count; i += 2)
        Keychain::set(u"bench-secret"_s, Keychain::credentialAccount(credentials[i].name));

    QStringList accounts;
    for (const Credential &credential : credentials)
        accounts.append(Keychain::credentialAccount(credential.name));
    for (const auto &backend : CredentialsViewController::shareableBackends())
        accounts.append(backend.keychainAccount);

    Figures anchor, load, stall, idle;
    for (int run = 0; run <= runs; ++run) {
        const Clock::time_point anchorStart = Clock::now();
        QtConcurrent::run([accounts] {
            for (const QString &account : accounts)
                (void)Keychain::exists(account);
        }).waitForFinished();
        const Clock::time_point anchorEnd = Clock::now();

        CredentialsViewController pane{store};
        const Clock::time_point loadStart = Clock::now();
        pane.load();
        const double gap = longestGap([&] { return pane.loaded() && !pane.busy(); });
        const Clock::time_point loadEnd = Clock::now();
        if (pane.credentials().size() != count)
            return std::fprintf(stderr, "listed %lld of %d\n", qlonglong(pane.credentials().size()), count), 1;

        const Clock::time_point idleEnd = Clock::now() + (loadEnd - loadStart);
        const double idleGap = longestGap([&] { return Clock::now() >= idleEnd; });
        if (run == 0)
            continue; // warm-up
        anchor.add(anchorStart, anchorEnd);
        load.add(loadStart, loadEnd);
        stall.add(gap);
        idle.add(idleGap);
    }
    for (const Credential &credential : credentials)
        Keychain::remove(Keychain::credentialAccount(credential.name));

    std::printf("%d credentials, %d runs\n", count, runs);
    std::printf("anchor (exists calls on one worker): %s\n", qPrintable(anchor.text(1)));
    std::printf("pane load until every flag is known: %s  (%.2f x anchor)\n", qPrintable(load.text(1)),
                load.median() / anchor.median());
    std::printf("longest GUI-thread stall (1 ms probe): %s; idle window: %s\n", qPrintable(stall.text(1)),
                qPrintable(idle.text(1)));
    return 0;
}
