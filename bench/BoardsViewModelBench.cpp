// The boards model on the GUI thread.
// (1) One repaint's board queries over 2,000 cards on 20 boards with 200 live
//     sessions: every board's rollup, totalNeedsYou, isCardRunning for each
//     card and isColumnActionRunning for each column; after a session changed
//     (the memo is stale) and unchanged; against plain scans of the cache and
//     the live list run the same way in the same run. Goal: at most 1 ms.
// (2) The GUI-thread time of one card edit with its write, on a ~308 KB board
//     and on a 2,000-card board, against BoardStore::save of the same board in
//     the same run (goal: at most 1 ms); then a burst of 100 edits with a 1 ms
//     probe timer, longest gap against an idle window's (goal: under 16 ms).
// Every figure: median (min-max) over --runs passes.
// Reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON &&
//   cmake --build --preset release --target BoardsViewModelBench && build/release/bench/BoardsViewModelBench

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Session/LiveStatus.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "SessionStore/AsyncFileStore.h"
#include "Figures.h"
#include "OffscreenSettings.h"
#include "support/RunTask.h"
#include "support/app/DrivenClock.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace pellox;
using Clock = std::chrono::steady_clock;

namespace {

// Measures the boards model against plain code doing the same work, in one process and on the same
// data. main first creates the live sessions, because makeBoard links cards and columns to their
// ids, then fills the model with boards. The first part times scanRepaint and modelRepaint over
// those boards; the second times saves and card edits on two larger boards and watches the event
// loop for gaps. One random generator is passed through all makeBoard calls, so the order of those
// calls affects what each board holds.
double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// About a third of the columns and half of the cards get a session, and a tenth of the cards a
// pending question. With an empty session list the isEmpty() tests stop first, so bounded() is not
// asked for a number below zero entries and no draw is spent.
PersistedBoard makeBoard(int index, int cards, int descriptionLength, const QList<QUuid> &sessions, QRandomGenerator &random)
{
    PersistedBoard board;
    board.id = QUuid::createUuid();
    board.title = u"Board %1"_s.arg(index);
    board.createdAt = board.updatedAt = QDateTime::currentDateTimeUtc();
    for (int c = 0; c < 5; ++c) {
        Column column{.id = QUuid::createUuid(), .title = u"Column %1"_s.arg(c), .order = c};
        if (!sessions.isEmpty() && random.bounded(3) == 0)
            column.actionSessionID = sessions[random.bounded(sessions.size())];
        board.columns << column;
    }
    for (int i = 0; i < cards; ++i) {
        Card card;
        card.id = QUuid::createUuid();
        card.title = u"Card %1 of board %2"_s.arg(i).arg(index);
        card.description = QString(descriptionLength, u'd');
        // The 5 must match the number of columns made above, which have to exist before a card can
        // take an id from them.
        card.columnID = board.columns[random.bounded(5)].id;
        card.order = i;
        if (!sessions.isEmpty() && random.bounded(2) == 0)
            card.sessionID = sessions[random.bounded(sessions.size())];
        if (random.bounded(10) == 0)
            card.pendingQuestion = u"Which one?"_s;
        board.cards << card;
    }
    return board;
}

// The queries as plain scans: the live map built per call, the cache walked per card.
int scanRepaint(const QList<PersistedBoard> &boards, const QList<AgentViewModel *> &live)
{
    // Each call builds the whole map again, and that cost is part of what the scan measures. If
    // two sessions share an id, the first in the list is kept.
    const auto liveByID = [&] {
        QHash<QUuid, AgentViewModel *> map;
        for (AgentViewModel *s : live)
            if (!map.contains(s->sessionID()))
                map.insert(s->sessionID(), s);
        return map;
    };
    const auto rollup = [](const PersistedBoard &board, const QHash<QUuid, AgentViewModel *> &map) {
        BoardsViewModel::BoardRollup r;
        for (const Card &card : board.cards) {
            if (card.sessionID)
                if (AgentViewModel *s = map.value(*card.sessionID)) {
                    const LiveStatus status = s->liveStatus();
                    if (status == LiveStatus::needsApproval) {
                        ++r.needsYou;
                        // Skips the question test below, so a card that waits for approval and
                        // also has a question adds one to needsYou, not two. A running card with a
                        // question does reach that test and counts in both totals.
                        continue;
                    }
                    if (status == LiveStatus::running)
                        ++r.running;
                }
            // Also reached by cards with no session, or whose session is not in the live list: a
            // question needs an answer either way.
            if (card.pendingQuestion)
                ++r.needsYou;
        }
        for (const Column &column : board.columns)
            if (column.actionSessionID)
                if (AgentViewModel *s = map.value(*column.actionSessionID)) {
                    if (s->liveStatus() == LiveStatus::running)
                        ++r.running;
                    else if (s->liveStatus() == LiveStatus::needsApproval)
                        ++r.needsYou;
                }
        return r;
    };
    int sink = 0;
    // One map per board here, twenty in all, as if each rollup were asked for on its own. The
    // needsYou total below shares a single map.
    for (const PersistedBoard &board : boards)
        sink += rollup(board, liveByID()).running;
    const auto map = liveByID();
    for (const PersistedBoard &board : boards)
        sink += rollup(board, map).needsYou;
    for (const PersistedBoard &board : boards)
        for (const Card &card : board.cards) {
            // Looks the card up by id from the first board onward, as a caller holding just an id
            // would have to. With 100 cards a board, the sixth card of the fourth board takes 3 *
            // 100 + 6 = 306 comparisons.
            for (const PersistedBoard &b : boards) {
                const auto found = std::find_if(b.cards.cbegin(), b.cards.cend(), [&](const Card &c) { return c.id == card.id; });
                if (found != b.cards.cend()) {
                    // The map is built again for each card that has a session, about half of the
                    // 2,000.
                    AgentViewModel *s = found->sessionID ? liveByID().value(*found->sessionID) : nullptr;
                    sink += s && s->isRunning();
                    break;
                }
            }
        }
    for (const PersistedBoard &board : boards)
        for (const Column &column : board.columns) {
            AgentViewModel *s = column.actionSessionID ? liveByID().value(*column.actionSessionID) : nullptr;
            sink += s && s->isRunning();
        }
    return sink;
}

// Asks the same four groups of questions in the same order as scanRepaint. A query added to one
// must be added to the other, or the figures no longer describe the same work.
int modelRepaint(const BoardsViewModel &model)
{
    int sink = 0;
    for (const PersistedBoard &board : model.boards())
        sink += model.rollup(board).running;
    sink += model.totalNeedsYou();
    for (const PersistedBoard &board : model.boards())
        for (const Card &card : board.cards)
            sink += model.isCardRunning(card.id);
    for (const PersistedBoard &board : model.boards())
        for (const Column &column : board.columns)
            sink += model.isColumnActionRunning(column.id);
    return sink;
}

} // namespace

int main(int argc, char **argv)
{
    // Declared first and so destroyed last, after the workspace, store and model whose files lie
    // inside it.
    QTemporaryDir scratch;
    bench::useOffscreenSettings(scratch);
    qputenv("XDG_DATA_HOME", scratch.filePath(u"data"_s).toUtf8());
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"runs"_s, u"passes per figure"_s, u"n"_s, u"30"_s});
    parser.process(app);
    const int runs = parser.value(u"runs"_s).toInt();
    // The fixed seed repeats the same pattern of links and questions on each run; the ids
    // themselves are new every time.
    QRandomGenerator random(53);

    SessionDefaults::setHome(QUrl::fromLocalFile(scratch.path()));
    WorkspaceViewModel::Services services;
    services.store = std::make_shared<AsyncFileStore>(FileStore({.directory = scratch.filePath(u"sessions"_s)}));
    test::DrivenClock clock;
    // The services hold a plain pointer, so the clock must outlive the workspace. Being declared
    // before it, the clock is destroyed after it.
    services.clock = &clock;
    services.applicationActive = [] { return true; };
    auto workspace = std::make_unique<WorkspaceViewModel>(services);
    // Goes by the size of the live list, not by a count of calls, since the code below indexes
    // sessions 0 to 199. Each spawn is run before the size is tested again.
    while (workspace->live().size() < 200)
        test::runTask(workspace->spawnCardSession(QUrl::fromLocalFile(scratch.path()), false), std::chrono::minutes(1));
    QList<QUuid> sessionIDs;
    for (AgentViewModel *s : workspace->live())
        sessionIDs << s->sessionID();
    // Starts sessions 0, 3, 6 and so on up to 198, which makes 67 of the 200 running.
    for (int i = 0; i < 200; i += 3)
        workspace->live()[i]->setIsRunning(true);

    auto store = std::make_shared<BoardStore>(BoardStore::Options{.directory = scratch.filePath(u"boards"_s)});
    BoardsViewModel model(store);
    // The workspace is passed as a plain pointer. The model is declared later, so it is destroyed
    // first and does not outlive it.
    model.setWorkspace(workspace.get());
    for (int b = 0; b < 20; ++b)
        model.replaceInCache(makeBoard(b, 100, 40, sessionIDs, random));

    // (1)
    bench::Figures scans, stale, unchanged;
    // Collects every result and is printed at the end, so the compiler cannot drop the queries as
    // unused.
    int sink = 0;
    // One pass more than asked for: pass 0 warms up caches and memory and is left out of the
    // figures below.
    for (int run = 0; run < runs + 1; ++run) {
        const Clock::time_point a = Clock::now();
        sink += scanRepaint(model.boards(), workspace->live());
        const Clock::time_point b = Clock::now();
        AgentViewModel *flipped = workspace->live()[run % 200];
        // Flips a different session on each pass, between b and c, so the change itself falls in
        // neither timing. The model pass that follows then meets changed state.
        flipped->setIsRunning(!flipped->isRunning());
        const Clock::time_point c = Clock::now();
        sink += modelRepaint(model);
        const Clock::time_point d = Clock::now();
        // Nothing changes between this call and the one before it, so d to e is the repeat cost. d
        // both ends the first interval and starts the second.
        sink += modelRepaint(model);
        const Clock::time_point e = Clock::now();
        if (run == 0)
            continue;
        scans.add(a, b);
        stale.add(c, d);
        unchanged.add(d, e);
    }
    std::printf("(1) one repaint's queries, 2,000 cards, 20 boards, 200 live sessions\n");
    std::printf("    scans of the cache and live list:  %s\n", qPrintable(scans.text()));
    std::printf("    model, after a session changed:    %s\n", qPrintable(stale.text()));
    std::printf("    model, nothing changed:            %s\n", qPrintable(unchanged.text()));

    // (2)
    const struct {
        const char *name;
        int cards;
        // Characters per card, which sets the file size along with the card count: 300 * 600 gives
        // 180,000 characters of description, 2000 * 40 gives 80,000.
        int description;
    } shapes[] = {{"~308 KB board", 300, 600}, {"2,000-card board", 2000, 40}};
    for (const auto &shape : shapes) {
        // No sessions are passed, so the cards and columns of this board have no links to live
        // ones.
        const PersistedBoard board = makeBoard(99, shape.cards, shape.description, {}, random);
        const qsizetype bytes = QJsonDocument(board.toJson()).toJson().size();
        model.replaceInCache(board);
        bench::Figures saves, edits;
        for (int run = 0; run < runs; ++run) {
            const Clock::time_point a = Clock::now();
            store->save(board);
            saves.add(a, Clock::now());
        }
        for (int run = 0; run < runs; ++run) {
            const Clock::time_point a = Clock::now();
            // board is the copy made before the edits and just supplies ids here. The run number
            // in the text makes each edit a real change, also when the index wraps round to a card
            // already edited.
            model.setCardDescription(board.cards[run % board.cards.size()].id, u"edited %1"_s.arg(run));
            edits.add(a, Clock::now());
            // Flushed after the time is taken, so the wait is not counted and one edit's write is
            // not left over to disturb the next edit's figure.
            test::runTask(model.flush(), std::chrono::minutes(1));
        }
        std::printf("(2) %s (%lld bytes)\n", shape.name, qlonglong(bytes));
        std::printf("    BoardStore::save:                  %s\n", qPrintable(saves.text()));
        std::printf("    card edit on the GUI thread:       %s\n", qPrintable(edits.text()));

        // Stalls: an idle window, then a burst of 100 edits, one per event-loop turn.
        const auto longestGap = [&](bool burst) {
            // Runs one window and returns its longest gap between two probe ticks in milliseconds.
            // Ticks at 0, 1, 9 and 10 ms would give 8.
            double longest = 0;
            Clock::time_point last = Clock::now();
            QTimer probe;
            // The default timer type allows several percent of drift and may group wake-ups; the
            // precise type aims for millisecond accuracy, which a 1 ms probe needs.
            probe.setTimerType(Qt::PreciseTimer);
            probe.setInterval(1);
            QObject::connect(&probe, &QTimer::timeout, [&] {
                const Clock::time_point now = Clock::now();
                longest = std::max(longest, msBetween(last, now));
                last = now;
            });
            int edited = 0;
            QTimer editor;
            // An interval of 0 fires once per turn of the event loop. The timer keeps firing in
            // the idle window and after the hundredth edit, so both windows carry the same
            // spinning load and differ just in the edits.
            editor.setInterval(0);
            QObject::connect(&editor, &QTimer::timeout, [&] {
                if (burst && edited < 100) {
                    const int edit = edited++;
                    model.setCardDescription(board.cards[edit % board.cards.size()].id, u"burst %1"_s.arg(edit));
                }
            });
            probe.start();
            editor.start();
            // Set again right before the loop, so the time spent creating and starting the timers
            // does not count as a gap.
            last = Clock::now();
            QEventLoop loop;
            QTimer::singleShot(1000, &loop, &QEventLoop::quit);
            loop.exec();
            // Finishes pending writes before the next window opens. The probe is still active, so
            // a tick delivered during the flush counts towards the longest gap too.
            test::runTask(model.flush(), std::chrono::minutes(1));
            return longest;
        };
        // The idle window comes first, so no burst edits come before it and it shows the gaps this
        // machine has anyway.
        const double idle = longestGap(false);
        const double busy = longestGap(true);
        std::printf("    longest GUI gap, idle 1 s window:  %.3f ms\n", idle);
        std::printf("    longest GUI gap, 100-edit burst:   %.3f ms\n", busy);
    }
    // Clears the running state that this benchmark set by hand, before the model and workspace are
    // destroyed.
    for (AgentViewModel *s : workspace->live())
        s->setIsRunning(false);
    std::printf("(sink %d)\n", sink);
    return 0;
}
