// Showing the Credentials pane over --credentials stored credentials, and the
// Integrations pane over --instances PostgreSQL instances (one secret field
// each: no offered type has two, so 100 instances make the keyring look-ups
// of 50 with two), measured in one run against the real keyring (run inside
// scripts/test-env.sh), each pane apart:
// - anchor: the same Keychain::exists calls (one per credential, one per
//   back-end key) back to back on one worker thread;
// - load: from the controller's load() until every secret flag and key flag
//   (every secret status) is known on the GUI thread;
// - stall: the longest gap between ticks of a 1 ms probe timer over the load,
//   beside the same probe over an idle window of the same length.
// Goals: load at most 1.2 x anchor; no stall above 16 ms.
//
// Every figure: one warm-up, then --runs timed runs; median (min-max).
// Reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON &&
//   cmake --build --preset release --target CredentialsPaneBench &&
//   scripts/test-env.sh build/release/bench/CredentialsPaneBench

#include "AppModel/Connections/CredentialsViewController.h"
#include "AppModel/Connections/IntegrationsViewController.h"
#include "Figures.h"
#include "GuiStall.h"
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
#include <functional>

using namespace Qt::StringLiterals;
using namespace pellox;
using Clock = std::chrono::steady_clock;
using ::bench::Figures;
using ::bench::longestGap;

namespace {

struct PaneFigures {
    Figures anchor, load, stall, idle;

    void print(const char *what) const
    {
        std::printf("%s\n", what);
        std::printf("  anchor (exists calls on one worker): %s\n", qPrintable(anchor.text(1)));
        std::printf("  pane load until every flag is known: %s  (%.2f x anchor)\n", qPrintable(load.text(1)),
                    load.median() / anchor.median());
        std::printf("  longest GUI-thread stall (1 ms probe): %s; idle window: %s\n", qPrintable(stall.text(1)),
                    qPrintable(idle.text(1)));
    }
};

// One warm-up and `runs` timed runs of a pane's load against the same
// look-ups back to back; false when `listed` says the pane missed something.
template <typename Pane, typename Make>
bool measure(PaneFigures &figures, int runs, const QStringList &accounts, Make make,
             const std::function<bool(const Pane &)> &listed)
{
    for (int run = 0; run <= runs; ++run) {
        const Clock::time_point anchorStart = Clock::now();
        QtConcurrent::run([accounts] {
            for (const QString &account : accounts)
                (void)Keychain::exists(account);
        }).waitForFinished();
        const Clock::time_point anchorEnd = Clock::now();

        Pane pane{make()};
        const Clock::time_point loadStart = Clock::now();
        pane.load();
        const double gap = longestGap([&] { return pane.loaded() && !pane.busy(); });
        const Clock::time_point loadEnd = Clock::now();
        if (!listed(pane))
            return false;

        const Clock::time_point idleEnd = Clock::now() + (loadEnd - loadStart);
        const double idleGap = longestGap([&] { return Clock::now() >= idleEnd; });
        if (run == 0)
            continue; // warm-up
        figures.anchor.add(anchorStart, anchorEnd);
        figures.load.add(loadStart, loadEnd);
        figures.stall.add(gap);
        figures.idle.add(idleGap);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    ::bench::useOffscreenSettings(scratch);
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{u"credentials"_s, u"stored credentials"_s, u"n"_s, u"200"_s},
                       {u"instances"_s, u"stored integration instances"_s, u"n"_s, u"100"_s},
                       {u"runs"_s, u"timed runs"_s, u"n"_s, u"5"_s}});
    parser.process(app);
    const int count = parser.value(u"credentials"_s).toInt();
    const int instanceCount = parser.value(u"instances"_s).toInt();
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

    PaneFigures credentialsPane;
    if (!measure<CredentialsViewController>(credentialsPane, runs, accounts, [&] { return store; },
                                            [&](const CredentialsViewController &pane) {
                                                return pane.credentials().size() == count;
                                            }))
        return std::fprintf(stderr, "the credentials pane missed some\n"), 1;
    for (const Credential &credential : credentials)
        Keychain::remove(Keychain::credentialAccount(credential.name));

    const IntegrationStore integrations(scratch.filePath(u"integrations.json"_s));
    QList<IntegrationInstance> instances;
    QStringList secretAccounts;
    for (int i = 0; i < instanceCount; ++i) {
        const QString name = u"bench-intg-%1"_s.arg(i, 3, 10, QChar(u'0'));
        instances.append({.typeID = u"postgres"_s, .name = name, .description = {},
                          .fields = {{u"host"_s, u"db.example.test"_s}, {u"database"_s, u"d"_s}, {u"user"_s, u"u"_s}}});
        secretAccounts.append(Keychain::integrationAccount(name, u"password"_s));
        if (i % 2 == 0)
            Keychain::set(u"bench-secret"_s, secretAccounts.last());
    }
    integrations.saveInstances(instances);
    PaneFigures integrationsPane;
    if (!measure<IntegrationsViewController>(integrationsPane, runs, secretAccounts, [&] { return integrations; },
                                             [&](const IntegrationsViewController &pane) {
                                                 return pane.instances().size() == instanceCount;
                                             }))
        return std::fprintf(stderr, "the integrations pane missed some\n"), 1;
    for (const QString &account : secretAccounts)
        Keychain::remove(account);

    std::printf("%d credentials, %d integration instances, %d runs\n", count, instanceCount, runs);
    credentialsPane.print("Credentials pane");
    integrationsPane.print("Integrations pane");
    return 0;
}
