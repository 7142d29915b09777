// The GUI thread's longest stall while a session attaches a 30 MB PNG and a
// folder of 500 source files, against the same reads done on the GUI thread,
// in one run. A 1 ms timer ticks on the GUI thread throughout; the longest gap
// between two ticks is the stall a window would show. The same ticker on an
// idle GUI thread for as long as the attaching took is the machine's floor.
// Goal: under 16 ms while attaching.
//
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release --target AttachmentBench
//   build/release/bench/AttachmentBench [--runs 5]

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Turn/AttachmentReader.h"
#include "Figures.h"
#include "GuiStall.h"
#include "OffscreenSettings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace Qt::StringLiterals;
using namespace pellox;
using Clock = std::chrono::steady_clock;
using ::bench::Figures;
using ::bench::longestStall;

namespace {

// A PNG of noise, which does not compress: about 30 MB.
QString writePicture(const QString &folder)
{
    QImage image(3200, 3200, QImage::Format_RGB888);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < image.width() * 3; x += 4) {
            const quint32 value = random.generate();
            std::memcpy(line + x, &value, std::min(4, image.width() * 3 - x));
        }
    }
    const QString path = QDir(folder).filePath(u"noise.png"_s);
    image.save(path, "PNG", 0);
    return path;
}

// 500 source files of about 2 KB in 20 folders.
QString writeSources(const QString &folder)
{
    const QString root = QDir(folder).filePath(u"project"_s);
    const QByteArray body = QByteArray("int answer(int x) { return x * 42; } // a line of source code\n").repeated(32);
    for (int i = 0; i < 500; ++i) {
        const QString dir = QDir(root).filePath(u"module%1"_s.arg(i % 20, 2, 10, QChar(u'0')));
        QDir().mkpath(dir);
        QFile file(QDir(dir).filePath(u"file%1.cpp"_s.arg(i, 3, 10, QChar(u'0'))));
        if (file.open(QIODevice::WriteOnly))
            file.write(body);
    }
    return root;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    bench::useOffscreenSettings(scratch);
    qputenv("XDG_DATA_HOME", scratch.filePath(u"data"_s).toUtf8());
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"runs"_s, u"Timed runs of each way."_s, u"n"_s, u"5"_s});
    parser.addHelpOption();
    parser.process(app);
    const int runs = parser.value(u"runs"_s).toInt();

    const QString picture = writePicture(scratch.path());
    const QString sources = writeSources(scratch.path());
    const qint64 pictureBytes = QFileInfo(picture).size();

    AgentViewModel session(QUrl::fromLocalFile(scratch.path()), std::nullopt, std::nullopt, nullptr);
    Figures offThread;
    Figures onThread;
    Figures idle;
    qsizetype attached = 0;
    for (int run = -1; run < runs; ++run) {
        session.setAttachments({});
        const Clock::time_point started = Clock::now();
        const double off = longestStall(
            [&] {
                session.attach({QUrl::fromLocalFile(picture)});
                session.attachFolder(QUrl::fromLocalFile(sources));
            },
            [&] { return !session.isReadingAttachments(); });
        const Clock::duration took = Clock::now() - started;
        const Clock::time_point idleFrom = Clock::now();
        const double floor = longestStall([] {}, [&] { return Clock::now() - idleFrom >= took; });
        attached = session.attachments().size();
        QList<Attachment> read;
        const double on = longestStall(
            [&] {
                read.append(AttachmentReader::readFile(picture));
                read.append(AttachmentReader::readFolder(sources));
            },
            [] { return true; });
        if (run >= 0) {
            offThread.add(off);
            onThread.add(on);
            idle.add(floor);
        }
        if (read.size() != attached || !read.first().thumbnailData) {
            std::fprintf(stderr, "the two ways read different attachments\n");
            return 1;
        }
    }
    std::printf("%d runs: a %.1f MB PNG and a folder of 500 source files (%lld attachments)\n", runs,
                double(pictureBytes) / 1e6, qlonglong(attached));
    std::printf("longest GUI-thread stall, attach():         %s\n", qPrintable(offThread.text(2)));
    std::printf("longest GUI-thread stall, reads on the GUI thread: %s\n", qPrintable(onThread.text(2)));
    std::printf("longest gap of the idle ticker, as long:     %s\n", qPrintable(idle.text(2)));
    // A loaded machine stalls an idle GUI thread too: the goal is read beside that floor.
    std::printf("goal: under 16 ms while attaching: %s in the median run, %s in every run "
                "(the idle ticker's worst gap: %.2f ms)\n",
                offThread.median() < 16 ? "met" : "NOT MET", offThread.at(1.0) < 16 ? "met" : "not met",
                idle.at(1.0));
    return 0;
}
