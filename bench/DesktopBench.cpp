// What a screenshot costs (capture of the root window and PNG encoding) at
// 1920x1080, and how many characters per second synthetic typing delivers to
// a real terminal with nothing lost. The program starts an Xvfb of its own at
// that size and an xterm on it; only Xvfb and xterm are needed.
//
// Reproduce:
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 --target DesktopBench
//   build/release/bench/DesktopBench

#include "ComputerKit/EventDriver.h"
#include "ComputerKit/ScreenCapture.h"
#include "Support/ChildProcess.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

QString g_typedFile;

// Runs one coroutine to its end on a nested event loop (the tests' runner).
template<typename T>
T await(QCoro::Task<T> task)
{
    return test::runTask(std::move(task), std::chrono::minutes(10));
}

// Capture alone (argument 0), and capture with PNG encoding (argument 1).
void screenshot(benchmark::State &state)
{
    const bool encode = state.range(0) == 1;
    qint64 bytes = 0;
    for (auto _ : state) {
        auto captured = ScreenCapture::capture();
        if (!std::holds_alternative<QImage>(captured)) {
            state.SkipWithError(std::get<QString>(captured).toLocal8Bit().constData());
            return;
        }
        const QImage &image = std::get<QImage>(captured);
        if (image.width() != 1920 || image.height() != 1080) {
            state.SkipWithError("the display is not 1920x1080");
            return;
        }
        if (encode)
            bytes = ScreenCapture::encodePng(image).size();
        benchmark::DoNotOptimize(image.constBits());
    }
    if (encode)
        state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(screenshot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Lines of ASCII and of characters no key of the layout produces.
QString typingText()
{
    QString text;
    for (int line = 0; line < 20; ++line) {
        for (int i = 0; i < 9; ++i)
            text += line % 2 ? u"Grüße, 漢字 "_s : u"quick fox "_s;
        text += u'\n';
    }
    return text;
}

void typeIntoXterm(benchmark::State &state)
{
    const QString text = typingText();
    const QByteArray expectedChunk = text.toUtf8();
    qint64 characters = 0;
    qint64 expectedSize = QFile(g_typedFile).size();
    for (auto _ : state) {
        const auto failure = await(EventDriver::type(text, false));
        if (failure) {
            state.SkipWithError(failure->toLocal8Bit().constData());
            return;
        }
        // Typed means arrived: the terminal's program wrote every line.
        expectedSize += expectedChunk.size();
        QDeadlineTimer deadline(60'000);
        while (QFile(g_typedFile).size() < expectedSize && !deadline.hasExpired())
            QThread::msleep(2);
        characters += text.size();
    }
    QFile file(g_typedFile);
    file.open(QIODevice::ReadOnly);
    const QByteArray written = file.readAll();
    if (written != expectedChunk.repeated(written.size() / std::max<qsizetype>(1, expectedChunk.size()))
        || written.size() != expectedSize)
        state.SkipWithError("characters were lost or changed");
    state.counters["chars_per_second"] = benchmark::Counter(double(characters), benchmark::Counter::kIsRate);
}
BENCHMARK(typeIntoXterm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

// A process in a group of its own, killed with its group at the end.
struct Child {
    QProcess process;
    ~Child()
    {
        if (process.processId() > 0 && process.state() != QProcess::NotRunning) {
            ::kill(-pid_t(process.processId()), SIGKILL);
            process.waitForFinished(5000);
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    // A display of its own at the size measured, whatever DISPLAY says.
    Child xvfb;
    ChildProcess::useOwnProcessGroup(xvfb.process);
    xvfb.process.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1920x1080x24"_s, u"-nolisten"_s,
                                   u"tcp"_s});
    if (!xvfb.process.waitForStarted(10'000) || !xvfb.process.waitForReadyRead(20'000)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const QByteArray display = ":" + xvfb.process.readAllStandardOutput().trimmed();
    qputenv("DISPLAY", display);
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("XDG_SESSION_TYPE", "x11");

    // A terminal filling the screen's corner whose program writes what it reads.
    g_typedFile = scratch.filePath(u"typed.txt"_s);
    QFile(g_typedFile).open(QIODevice::WriteOnly);
    Child xterm;
    ChildProcess::useOwnProcessGroup(xterm.process);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    xterm.process.setProcessEnvironment(environment);
    xterm.process.start(u"xterm"_s, {u"-u8"_s, u"-geometry"_s, u"120x40+0+0"_s, u"-e"_s, u"/bin/sh"_s, u"-c"_s,
                                     u"stty -echo; exec cat >> \"$0\""_s, g_typedFile});
    if (!xterm.process.waitForStarted(10'000)) {
        std::fprintf(stderr, "xterm did not start\n");
        return 1;
    }
    QThread::sleep(2);
    // No window manager: the keyboard follows the pointer, so it rests on the terminal.
    if (Display *x = XOpenDisplay(nullptr)) {
        XTestFakeMotionEvent(x, -1, 100, 100, CurrentTime);
        XSync(x, False);
        XCloseDisplay(x);
    }
    std::printf("reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 "
                "--target DesktopBench && build/release/bench/DesktopBench\n");
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
