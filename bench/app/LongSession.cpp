// A long session against a new one, in the real session pane over the real
// view model, in one run:
//  - turn end: the GUI thread's longest stall from a reply's end (its last
//    tokens flushed and the turn complete, which adds the reply to the hidden
//    notebook) until the pane has settled, after 0, 100, 300 and 1,000
//    earlier turns, with the GUI thread's CPU time it cost; the anchor is
//    the same probe over a bare QPlainTextEdit in the same window taking the
//    reply's text;
//  - the same with the notebook shown, after 0, 100, 300, 1,000 and 3,000
//    earlier turns, timing the user's message (its row and its cell) as well
//    as the reply's end;
//  - memory per row: 1,000 whole turns (the user's message and the streamed
//    reply) into a shown 10,000-row session, the growth of the resident set
//    (and of the heap) divided by the 2,000 rows, for the first and the last
//    500 turns and all of them, against a QPlainTextEdit taking the same
//    2,000 texts.
// Prints:
//   turn-end earlier-turns <n> runs <r> median-ms <m> max-ms <x> cpu-median-ms <c> cpu-max-ms <y>
//   turn-end-anchor bare-plain-text-edit runs <r> median-ms <m> max-ms <x>
//   notebook-user-message earlier-turns <n> runs <r> median-ms <m> max-ms <x> cpu-median-ms <c> cpu-max-ms <y>
//   notebook-turn-end earlier-turns <n> runs <r> median-ms <m> max-ms <x> cpu-median-ms <c> cpu-max-ms <y>
//   memory-per-row <who> turns <from>-<to> rows <n> rss-bytes-per-row <b> heap-bytes-per-row <h>
// Goals: the turn-end stall at 1,000 turns within 16 ms; with the notebook
// shown, the stalls and the CPU per append at 1,000 and 3,000 turns within
// 1.5 times those at 0; at most 2 KB of resident memory a row, flat.
// Build and run (on a display: inside the test environment):
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release --target pellox-bench-long-session
//   taskset -c 2-14 scripts/test-env.sh build/release/bench/pellox-bench-long-session [--runs 5]
#include "GuiStall.h"
#include "PaintTiming.h"

#include "AgentCore/SessionEvent.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Session/TranscriptModel.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/SessionPane/SessionView.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

const QSize kWindow(1200, 820);

QString question(int turn)
{
    return u"Question %1: how do the invoice totals compare across the three shops this month?"_s.arg(turn);
}

QString answer(int turn)
{
    return u"Answer %1. The **bakery** leads with `1,240` invoices;\n\n- cinema: 980\n- shop: 615\n\n"
           u"The gap widened in the last week, mostly from weekend orders, and the tax rate still applies."_s.arg(turn);
}

Cell conversationCell(const QString &role, const QString &text)
{
    Cell cell;
    cell.id = QUuid::createUuid();
    cell.kind = CellKind::markdown();
    cell.source = text;
    cell.metadata.insert(u"role"_s, JSONValue::string(role));
    return cell;
}

// `turns` earlier turns: a question and its answer each, in the transcript and the notebook.
void seed(AgentViewModel &model, int turns)
{
    QList<TranscriptItem> rows;
    Notebook notebook = model.notebook();
    notebook.cells.clear();
    for (int turn = 0; turn < turns; ++turn) {
        TranscriptItem asked;
        asked.kind = TranscriptItem::Kind::user;
        asked.body = question(turn);
        rows.append(asked);
        TranscriptItem answered;
        answered.kind = TranscriptItem::Kind::assistant;
        answered.body = answer(turn);
        rows.append(answered);
        notebook.cells.append(conversationCell(u"user"_s, question(turn)));
        notebook.cells.append(conversationCell(u"assistant"_s, answer(turn)));
    }
    model.transcript()->reset(rows);
    model.setNotebook(notebook);
}

// `model`'s session pane in `window`, shown in the light scheme and settled.
bool showPane(QWidget &window, AgentViewModel &model, SettingsStore &settings)
{
    auto *pane = new SessionView(model, true, settings, &window);
    pane->resize(kWindow);
    window.resize(kWindow);
    Kit::applyScheme(&window, ColorScheme::light);
    return bench::showAndSettle(window, 1500);
}

// The user's message of `turn`: its row and its cell.
void ask(AgentViewModel &model, int turn)
{
    TranscriptItem asked;
    asked.kind = TranscriptItem::Kind::user;
    asked.body = question(turn);
    model.append(asked);
    model.recordConversationCell(u"user"_s, question(turn));
}

// The reply of `turn` streamed up to its last tokens.
void streamAnswer(AgentViewModel &model, int turn)
{
    model.beginTurnEvents(u"local"_s);
    const QStringList words = answer(turn).split(u' ');
    for (qsizetype i = 0; i < words.size(); ++i)
        model.applySessionEvent(SessionEvent::token((i == 0 ? QString() : u" "_s) + words[i]));
}

// One turn up to its reply's last tokens: the question recorded, the reply streamed.
void streamReply(AgentViewModel &model, int turn)
{
    ask(model, turn);
    streamAnswer(model, turn);
}

// Runs the event loop for `ms` more milliseconds (the views lay out and paint).
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The calling thread's CPU time in milliseconds.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Stall {
    double longest = 0; // ms, the longest stretch the GUI thread was busy
    double cpu = 0;     // ms of the GUI thread's CPU time, the probe's own included
};

// The longest stall from `end` until 300 ms after it, and the GUI thread's CPU time meanwhile.
Stall stallAfter(const std::function<void()> &end)
{
    QElapsedTimer since;
    double cpuFrom = 0;
    Stall stall;
    stall.longest = bench::longestStall(
        [&] {
            since.start();
            cpuFrom = threadCpuMs();
            end();
        },
        [&] { return since.isValid() && since.elapsed() > 300; });
    stall.cpu = threadCpuMs() - cpuFrom;
    return stall;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The GUI thread's CPU time over the same 300 ms with nothing appended: the
// probe's ticker and the pane's idle work, taken off each append's CPU time.
double idleCpu(int runs)
{
    std::vector<double> cpu;
    for (int run = 0; run < std::max(3, runs); ++run)
        cpu.push_back(stallAfter([] {}).cpu);
    return median(cpu);
}

void printFigures(const char *line, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%s runs %zu median-ms %.2f max-ms %.2f\n", line, ms.size(), ms[ms.size() / 2], ms.back());
    std::fflush(stdout);
}

// The stalls, and beside them the CPU time each append cost over `idle`.
void printFigures(const char *line, const std::vector<Stall> &stalls, double idle)
{
    std::vector<double> ms, cpu;
    for (const Stall &stall : stalls) {
        ms.push_back(stall.longest);
        cpu.push_back(std::max(0.0, stall.cpu - idle));
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("%s runs %zu median-ms %.2f max-ms %.2f cpu-median-ms %.2f cpu-max-ms %.2f\n", line, ms.size(),
                ms[ms.size() / 2], ms.back(), cpu[cpu.size() / 2], cpu.back());
    std::fflush(stdout);
}

struct Memory {
    double resident = 0;
    double heap = 0;
};

// What the process holds now: its resident set, and its heap's blocks in use.
Memory memoryInUse()
{
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    Memory memory;
    memory.heap = double(info.uordblks + info.hblkhd);
    FILE *statm = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (statm) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    memory.resident = double(resident) * double(sysconf(_SC_PAGESIZE));
    return memory;
}

void printMemory(const char *who, int fromTurn, int toTurn, const Memory &before, const Memory &after)
{
    const int rows = 2 * (toTurn - fromTurn);
    std::printf("memory-per-row %s turns %d-%d rows %d rss-bytes-per-row %.0f heap-bytes-per-row %.0f\n", who, fromTurn,
                toTurn, rows, (after.resident - before.resident) / rows, (after.heap - before.heap) / rows);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"runs"_s, u"Turn ends timed per length."_s, u"n"_s, u"5"_s});
    parser.addOption({u"skip-memory"_s, u"Only the turn-end stalls."_s});
    parser.addOption({u"skip-notebook"_s, u"Leave out the stalls with the notebook shown."_s});
    parser.addOption({u"skip-chat"_s, u"Leave out the stalls with the chat shown."_s});
    parser.addHelpOption();
    parser.process(app);
    const int runs = std::max(1, parser.value(u"runs"_s).toInt());
    Kit::installStyle();
    Kit::setAnimationsEnabled(false);
    QTemporaryDir home;
    QTemporaryDir folder;
    SettingsStore settings(QDir(home.path()).filePath(u"pellox.conf"_s));

    // The anchor first: a bare plain-text field taking the reply's text.
    {
        QWidget window;
        auto *field = new QPlainTextEdit(&window);
        field->resize(kWindow);
        window.resize(kWindow);
        if (!bench::showAndSettle(window, 200))
            return 1;
        std::vector<double> ms;
        for (int run = 0; run < runs; ++run)
            ms.push_back(stallAfter([&] { field->appendPlainText(answer(run)); }).longest);
        printFigures("turn-end-anchor bare-plain-text-edit", ms);
    }

    for (const int turns : {0, 100, 300, 1000}) {
        if (parser.isSet(u"skip-chat"_s))
            break;
        AgentViewModel model(QUrl::fromLocalFile(folder.path()), std::nullopt, std::nullopt, nullptr);
        seed(model, turns);
        QWidget window;
        if (!showPane(window, model, settings))
            return 1;
        const double idle = idleCpu(runs);
        std::vector<Stall> stalls;
        for (int run = -1; run < runs; ++run) {
            streamReply(model, turns + run + 1);
            settle(100);
            const Stall stall = stallAfter([&] {
                model.flushStream();
                model.applySessionEvent(SessionEvent::turnComplete());
            });
            if (run >= 0)
                stalls.push_back(stall);
        }
        printFigures(qPrintable(u"turn-end earlier-turns %1"_s.arg(turns)), stalls, idle);
    }
    if (!parser.isSet(u"skip-notebook"_s)) {
        for (const int turns : {0, 100, 300, 1000, 3000}) {
            AgentViewModel model(QUrl::fromLocalFile(folder.path()), std::nullopt, std::nullopt, nullptr);
            seed(model, turns);
            model.setShowNotebook(true);
            QWidget window;
            if (!showPane(window, model, settings))
                return 1;
            const double idle = idleCpu(runs);
            std::vector<Stall> asked, ended;
            for (int run = -1; run < runs; ++run) {
                const int turn = turns + run + 1;
                const Stall askedStall = stallAfter([&] { ask(model, turn); });
                streamAnswer(model, turn);
                settle(100);
                const Stall endStall = stallAfter([&] {
                    model.flushStream();
                    model.applySessionEvent(SessionEvent::turnComplete());
                });
                if (run >= 0) {
                    asked.push_back(askedStall);
                    ended.push_back(endStall);
                }
            }
            printFigures(qPrintable(u"notebook-user-message earlier-turns %1"_s.arg(turns)), asked, idle);
            printFigures(qPrintable(u"notebook-turn-end earlier-turns %1"_s.arg(turns)), ended, idle);
        }
    }
    if (parser.isSet(u"skip-memory"_s))
        return 0;

    constexpr int kTurns = 1000;
    {
        AgentViewModel model(QUrl::fromLocalFile(folder.path()), std::nullopt, std::nullopt, nullptr);
        seed(model, 5000); // 10,000 rows
        QWidget window;
        if (!showPane(window, model, settings))
            return 1;
        const Memory before = memoryInUse();
        Memory half;
        for (int turn = 0; turn < kTurns; ++turn) {
            if (turn == kTurns / 2) {
                settle(200);
                half = memoryInUse();
            }
            streamReply(model, 5000 + turn);
            model.flushStream();
            QCoreApplication::processEvents();
            model.applySessionEvent(SessionEvent::turnComplete());
            QCoreApplication::processEvents();
        }
        settle(500);
        const Memory after = memoryInUse();
        printMemory("session-pane", 0, kTurns / 2, before, half);
        printMemory("session-pane", kTurns / 2, kTurns, half, after);
        printMemory("session-pane", 0, kTurns, before, after);
    }
    {
        QWidget window;
        auto *field = new QPlainTextEdit(&window);
        field->resize(kWindow);
        window.resize(kWindow);
        if (!bench::showAndSettle(window, 200))
            return 1;
        for (int row = 0; row < 5000; ++row) {
            field->appendPlainText(question(row));
            field->appendPlainText(answer(row));
        }
        settle(200);
        const Memory before = memoryInUse();
        for (int turn = 0; turn < kTurns; ++turn) {
            field->appendPlainText(question(5000 + turn));
            field->appendPlainText(answer(5000 + turn));
            QCoreApplication::processEvents();
        }
        settle(500);
        printMemory("bare-plain-text-edit", 0, kTurns, before, memoryInUse());
    }
    return 0;
}
