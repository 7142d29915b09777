// One keystroke in the sidebar's search over 5,000 sessions (20 open, 4,000
// stored, 980 archived, in 200 folders): the session list model's filter,
// fold and row updates (with a listener on its row signals, as an attached
// view would be) against SidebarGrouping::matches and fold run bare over the
// same rows, in one run. Then the same typing through the event loop, one
// keystroke every 30 ms, with a 1 ms probe timer measuring the longest gap
// on the GUI thread.
// Goals: a keystroke within 1.5 x the bare filter and fold; no gap above 16 ms.
//
// Every figure: one warm-up pass, then --runs passes over the typed text
// "report" and its deletion; median (min-max) per keystroke.
// Reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON &&
//   cmake --build --preset release --target SidebarFilterBench && build/release/bench/SidebarFilterBench

#include "AppModel/Shell/SessionListModel.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "Figures.h"
#include "OffscreenSettings.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace pellox;
using Clock = std::chrono::steady_clock;

namespace {

const QStringList kWords{u"report"_s, u"parser"_s, u"invoice"_s, u"chart"_s, u"dashboard"_s, u"migration"_s,
                         u"refactor"_s, u"landing"_s, u"menu"_s, u"checkout"_s, u"search"_s, u"export"_s,
                         u"Quarterly"_s, u"Revenue"_s, u"Bug"_s, u"Fix"_s, u"Add"_s, u"Café"_s};

QString title(QRandomGenerator &random)
{
    QStringList words;
    for (int i = 0; i < 3; ++i)
        words.append(kWords[int(random.bounded(kWords.size()))]);
    return words.join(u' ');
}

SessionListModel::Sources generate(int total)
{
    QRandomGenerator random(48);
    const QDateTime base = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    const auto folder = [&] {
        const int n = int(random.bounded(200));
        return u"/home/user/projects/client-%1/project-%2"_s.arg(n % 20).arg(n);
    };
    SessionListModel::Sources sources;
    const int live = 20;
    const int archived = total * 98 / 500;
    for (int i = 0; i < live; ++i)
        sources.live.append({.model = nullptr,
                             .id = QUuid::createUuid(),
                             .sessionID = QUuid::createUuid(),
                             .title = title(random),
                             .directory = folder(),
                             .createdAt = base.addSecs(random.bounded(30'000'000)),
                             .isIsolated = false});
    for (int i = 0; i < total - live; ++i) {
        SessionSummary summary;
        summary.id = QUuid::createUuid();
        summary.title = title(random);
        if (i % 50 != 0)
            summary.workingDirectory = folder();
        summary.updatedAt = base.addSecs(random.bounded(30'000'000));
        summary.archived = i < archived;
        (summary.archived ? sources.archived : sources.recent).append(summary);
        sources.storedDates.insert(summary.id, summary.updatedAt);
    }
    return sources;
}

// The same filter and fold with nothing around them, over the same texts.
struct Bare {
    struct Entry {
        int source;
    };
    QList<QStringList> live, recent, archived;
    QList<QString> liveDirs, recentDirs;
    QList<QDateTime> liveDates, recentDates;
    qsizetype sink = 0;

    explicit Bare(const SessionListModel::Sources &s)
    {
        for (const SidebarLiveEntry &e : s.live) {
            live.append({e.title, SidebarGrouping::folderName(e.directory)});
            liveDirs.append(e.directory);
            liveDates.append(s.storedDates.value(e.sessionID, e.createdAt));
        }
        for (const SessionSummary &r : s.recent) {
            recent.append({r.title, r.workingDirectory.value_or(QString())});
            recentDirs.append(r.workingDirectory.value_or(QString()));
            recentDates.append(r.updatedAt);
        }
        for (const SessionSummary &r : s.archived)
            archived.append({r.title, r.workingDirectory.value_or(QString())});
    }

    void keystroke(const QString &query)
    {
        QList<SidebarGrouping::Row<Entry>> rows;
        for (int i = 0; i < live.size(); ++i)
            if (SidebarGrouping::matches(query, live[i]))
                rows.append({Entry{i}, liveDirs[i], liveDates[i], true});
        for (int i = 0; i < recent.size(); ++i)
            if (SidebarGrouping::matches(query, recent[i]))
                rows.append({Entry{i}, recentDirs[i], recentDates[i], false});
        qsizetype archivedHits = 0;
        for (const QStringList &fields : archived)
            archivedHits += SidebarGrouping::matches(query, fields) ? 1 : 0;
        sink += SidebarGrouping::fold(rows).size() + archivedHits;
    }
};

const QStringList kTyped = [] {
    QStringList steps;
    const QString word = u"report"_s;
    for (qsizetype i = 1; i <= word.size(); ++i)
        steps.append(word.left(i));
    for (qsizetype i = word.size() - 1; i >= 0; --i)
        steps.append(word.left(i));
    return steps;
}();

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    bench::useOffscreenSettings(scratch);
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"sessions"_s, u"Sessions in the lists."_s, u"n"_s, u"5000"_s});
    parser.addOption({u"runs"_s, u"Timed passes."_s, u"n"_s, u"10"_s});
    parser.process(app);
    const int total = parser.value(u"sessions"_s).toInt();
    const int runs = parser.value(u"runs"_s).toInt();

    const SessionListModel::Sources sources = generate(total);
    SettingsStore settings(scratch.filePath(u"pellox.conf"_s));
    SessionListModel model(settings);
    // What an attached view does with the signals: note the rows named (a tree
// view reads the data of the rows it paints only).
    qint64 seen = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                     [&](const QModelIndex &, int first, int last) { seen += last - first + 1; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                     [&](const QModelIndex &, int first, int last) { seen += last - first + 1; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [&] { seen += model.rowCount(); });
    model.setSources(sources);
    Bare bare(sources);

    bench::Figures ours, baseline;
    std::vector<bench::Figures> oursByStep(kTyped.size()), bareByStep(kTyped.size());
    for (int run = 0; run <= runs; ++run) {
        for (qsizetype step = 0; step < kTyped.size(); ++step) {
            const QString &query = kTyped[step];
            const auto a = Clock::now();
            model.setSearchText(query);
            const auto b = Clock::now();
            bare.keystroke(query);
            const auto c = Clock::now();
            if (run > 0) {
                ours.add(a, b);
                baseline.add(b, c);
                oursByStep[step].add(a, b);
                bareByStep[step].add(b, c);
            }
        }
    }

    // Typing through the event loop, with the probe.
    model.setSearchText(QString());
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QElapsedTimer clock;
    qint64 lastTick = -1;
    double longestGap = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 at = clock.nsecsElapsed();
        if (lastTick >= 0)
            longestGap = std::max(longestGap, double(at - lastTick) / 1e6);
        lastTick = at;
    });
    QEventLoop loop;
    qsizetype step = 0;
    QTimer typist;
    typist.setInterval(30);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        if (step == kTyped.size() * qsizetype(runs)) {
            loop.quit();
            return;
        }
        model.setSearchText(kTyped[step % kTyped.size()]);
        ++step;
    });
    clock.start();
    probe.start();
    typist.start();
    loop.exec();

    std::printf("SidebarFilterBench: %d sessions (%lld open, %lld stored, %lld archived), %d passes of \"report\" typed and deleted\n",
                total, qlonglong(sources.live.size()), qlonglong(sources.recent.size()),
                qlonglong(sources.archived.size()), runs);
    std::printf("keystroke, session list model: %s\n", qPrintable(ours.text()));
    std::printf("keystroke, matches + fold bare: %s\n", qPrintable(baseline.text()));
    std::printf("ratio of medians: %.2f (goal <= 1.5)\n", ours.median() / baseline.median());
    for (qsizetype typed = 0; typed < kTyped.size(); ++typed)
        std::printf("  to \"%s\": model %.3f ms, bare %.3f ms\n", qPrintable(kTyped[typed]), oursByStep[typed].median(),
                    bareByStep[typed].median());
    std::printf("longest GUI-thread gap while typing (1 ms probe): %.1f ms (goal <= 16)\n", longestGap);
    std::printf("(%lld rows seen, %lld bare)\n", qlonglong(seen), qlonglong(bare.sink));
    return 0;
}
