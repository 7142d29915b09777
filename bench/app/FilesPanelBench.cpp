// The files panel and its viewers against the GUI thread: the panel opened on
// a generated 50,000-file tree, a 400 KB source file previewed, and a
// generated CSV of 4,000,000 bytes shown as a table. A 1 ms ticker on the GUI
// thread records the longest gap between its ticks while each one loads; the
// same ticker on an idle window for as long is the machine's floor. Then the
// CSV's load (read, decode, parse, widths) timed on its worker thread, against
// Debian's python3 csv.reader over the same file timed inside the interpreter
// (start-up excluded), in the same run.
// Goals: no stall over 16 ms; the CSV in 150 ms or less.
//
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release --target pellox-bench-files-panel
//   scripts/test-env.sh build/release/bench/pellox-bench-files-panel [--runs 5]
#include "AppModel/Files/CSVTableLoad.h"
#include "AppModel/Files/FilesPanelModel.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppUI/Files/CSVTableView.h"
#include "AppUI/Files/FileContentView.h"
#include "AppUI/Files/FilesPanel.h"
#include "Figures.h"
#include "GuiStall.h"
#include "OffscreenSettings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace pellox;
using Clock = std::chrono::steady_clock;
using bench::Figures;
using bench::longestStall;

namespace {

// 50,000 empty files in 500 folders of 100.
QString writeTree(const QString &root)
{
    const QString top = QDir(root).filePath(u"tree"_s);
    for (int folder = 0; folder < 500; ++folder) {
        const QString dir = QDir(top).filePath(u"pkg%1"_s.arg(folder, 3, 10, QChar(u'0')));
        QDir().mkpath(dir);
        for (int file = 0; file < 100; ++file)
            QFile(QDir(dir).filePath(u"module%1.py"_s.arg(file))).open(QIODevice::WriteOnly);
    }
    return top;
}

// About 400 KB of Python, keywords, strings, numbers and comments throughout.
QString writeSource(const QString &root)
{
    QByteArray text;
    for (int i = 0; text.size() < 400'000; ++i)
        text += "def handler_" + QByteArray::number(i) + "(request, limit=42):  # serve one request\n"
                "    return {\"status\": 200, \"items\": request.items[:limit]}\n";
    text.truncate(400'000);
    const QString path = QDir(root).filePath(u"handlers.py"_s);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

// 4,000,000 bytes of a table with quoted fields.
QString writeTable(const QString &root)
{
    QByteArray text = "id,name,city,amount,note\n";
    for (int i = 0; text.size() < 4'000'000 - 100; ++i)
        text += QByteArray::number(i) + ",customer " + QByteArray::number(i % 977) + ",\"Springfield, IL\","
                + QByteArray::number(i * 13 % 10007) + ".25,\"said \"\"hi\"\"\"\n";
    text += QByteArray(4'000'000 - text.size() - 1, 'x') + '\n';
    const QString path = QDir(root).filePath(u"table.csv"_s);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

// python3's csv.reader over the file, timed inside the interpreter.
double pythonReader(const QString &path)
{
    QProcess python;
    python.start(u"/usr/bin/python3"_s,
                 {u"-c"_s, u"import csv, sys, time\n"
                           "t = time.perf_counter()\n"
                           "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                           "    rows = list(csv.reader(f))\n"
                           "print((time.perf_counter() - t) * 1000)\n"_s,
                  path});
    python.waitForFinished(60000);
    return python.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    bench::useOffscreenSettings(scratch);
    qputenv("XDG_DATA_HOME", scratch.filePath(u"data"_s).toUtf8());
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"runs"_s, u"Timed runs."_s, u"n"_s, u"5"_s});
    parser.addHelpOption();
    parser.process(app);
    const int runs = parser.value(u"runs"_s).toInt();

    const QString tree = writeTree(scratch.path());
    const QString source = writeSource(scratch.path());
    const QString table = writeTable(scratch.path());

    AgentViewModel session(QUrl::fromLocalFile(tree), std::nullopt, std::nullopt, nullptr);
    Figures panelStall, previewStall, tableStall, idle, csvLoad, python;
    int nodes = 0;
    for (int run = -1; run < runs; ++run) {
        QWidget window;
        window.resize(900, 700);
        window.show();
        FilesPanel *panel = nullptr;
        const Clock::time_point from = Clock::now();
        const double opened = longestStall(
            [&] {
                panel = new FilesPanel(session, &window);
                panel->setGeometry(0, 0, 360, 700);
                panel->show();
            },
            [&] { return !panel->panelModel().loading(); });
        nodes = panel->panelModel().treeModel().rowCount();
        const double previewed = longestStall(
            [&] { panel->panelModel().select(QUrl::fromLocalFile(source)); },
            [&] { return panel->preview() && panel->preview()->isLoaded() && !panel->preview()->isReading(); });
        CSVTableView *shown = nullptr;
        const double tabled = longestStall(
            [&] {
                shown = new CSVTableView(QUrl::fromLocalFile(table), &window);
                shown->setGeometry(360, 0, 540, 700);
                shown->show();
            },
            [&] { return shown->isLoaded(); });
        const Clock::duration took = Clock::now() - from;
        const Clock::time_point idleFrom = Clock::now();
        const double floor = longestStall([] {}, [&] { return Clock::now() - idleFrom >= took; });

        // The load as the view runs it, on a worker thread.
        const double loadMs = QtConcurrent::run([&] {
                                  const Clock::time_point start = Clock::now();
                                  const CSVTableLoad::Table loaded = CSVTableLoad::load(table);
                                  if (loaded.note || loaded.rows.size() < 2)
                                      std::fprintf(stderr, "the table did not load\n");
                                  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                              }).result();
        const double pythonMs = pythonReader(table);
        if (run >= 0) {
            panelStall.add(opened);
            previewStall.add(previewed);
            tableStall.add(tabled);
            idle.add(floor);
            csvLoad.add(loadMs);
            python.add(pythonMs);
        }
    }
    std::printf("%d runs: a tree of 50,000 files (%d top rows, the snapshot cut at 4,000 nodes), "
                "a 400,000-byte source file, a 4,000,000-byte CSV\n", runs, nodes);
    std::printf("longest GUI-thread stall, panel opened:     %s\n", qPrintable(panelStall.text(2)));
    std::printf("longest GUI-thread stall, source previewed: %s\n", qPrintable(previewStall.text(2)));
    std::printf("longest GUI-thread stall, CSV shown:        %s\n", qPrintable(tableStall.text(2)));
    std::printf("longest gap of the idle ticker, as long:    %s\n", qPrintable(idle.text(2)));
    std::printf("CSV load off the GUI thread:                %s\n", qPrintable(csvLoad.text(1)));
    std::printf("python3 csv.reader, same file:              %s\n", qPrintable(python.text(1)));
    const double worst = std::max({panelStall.median(), previewStall.median(), tableStall.median()});
    std::printf("goal: stalls under 16 ms: %s (worst median %.2f ms, idle %.2f ms); CSV in 150 ms or less: %s\n",
                worst < 16 ? "met" : "NOT MET", worst, idle.median(), csvLoad.median() <= 150 ? "met" : "NOT MET");
    return 0;
}
