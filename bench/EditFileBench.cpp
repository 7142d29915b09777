// edit_file on a generated 10 MB UTF-8 source file, against the least work the
// same change takes in process, in one run on one file:
//   anchor/read-replace-rename   read the bytes, decode, replace the one
//                                occurrence, encode, write a temporary file
//                                beside it and rename it over the file
//   EditFileTool/exact           the tool with a snippet found verbatim near
//                                the end (containment check, read beneath the
//                                root, matching, mode kept, fsync, rename)
//   EditFileTool/whitespace      the same snippet with its indentation changed,
//                                so the whitespace-tolerant fallback matches it
// Each iteration makes the change and the next one makes it back, so the file
// stays the same size throughout.
//
// Reproduce:
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release -j 3 --target EditFileBench
//   build/release/bench/EditFileBench

#include "ToolKit/EditFileTool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QCoroTask>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kFileBytes = 10 * 1024 * 1024;

struct Workspace {
    QTemporaryDir dir;
    QString file;
};

const Workspace &workspace()
{
    static Workspace *made = [] {
        auto *w = new Workspace;
        w->file = w->dir.path() + u"/big.c"_s;
        QByteArray text;
        text.reserve(kFileBytes + 256);
        for (int i = 0; text.size() < kFileBytes; ++i)
            text += "static int value_" + QByteArray::number(i) + "(int x) {\n    return x * " + QByteArray::number(i % 97)
                + "; // é\n}\n";
        text += "int main(void) {\n    return marker_zero;\n}\n";
        QFile file(w->file);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            std::abort();
        return w;
    }();
    return *made;
}

QString editArgs(const QString &oldText, const QString &newText)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{u"path"_s, u"big.c"_s}, {u"old_string"_s, oldText}, {u"new_string"_s, newText}})
                                 .toJson(QJsonDocument::Compact));
}

void runSynchronously(QCoro::Task<ToolResult> task)
{
    QCoro::waitFor(std::move(task));
}

void anchorEdit(const QString &path, const QString &from, const QString &to)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        std::abort();
    QString text = QString::fromUtf8(in.readAll());
    in.close();
    const auto at = text.indexOf(from);
    text.replace(at, from.size(), to);
    const QByteArray bytes = text.toUtf8();
    const QByteArray temporary = QFile::encodeName(path + u".tmp"_s);
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::fsync(fd) != 0)
        std::abort();
    ::close(fd);
    ::rename(temporary.constData(), QFile::encodeName(path).constData());
}

void BM_Anchor(benchmark::State &state)
{
    const Workspace &w = workspace();
    bool forward = true;
    for (auto _ : state) {
        anchorEdit(w.file, forward ? u"return marker_zero;"_s : u"return marker_one;"_s,
                   forward ? u"return marker_one;"_s : u"return marker_zero;"_s);
        forward = !forward;
    }
    if (!forward)
        anchorEdit(w.file, u"return marker_one;"_s, u"return marker_zero;"_s);
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void runTool(benchmark::State &state, const QString &forwardOld, const QString &backwardOld)
{
    const Workspace &w = workspace();
    EditFileTool tool;
    const ToolContext context(w.dir.path());
    const QString forward = editArgs(forwardOld, u"return marker_one;"_s);
    const QString backward = editArgs(backwardOld, u"return marker_zero;"_s);
    bool isForward = true;
    for (auto _ : state) {
        runSynchronously(tool.execute(isForward ? forward : backward, context));
        isForward = !isForward;
    }
    if (!isForward)
        runSynchronously(tool.execute(backward, context));
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_EditFileExact(benchmark::State &state)
{
    runTool(state, u"return marker_zero;"_s, u"return marker_one;"_s);
}

void BM_EditFileWhitespace(benchmark::State &state)
{
    runTool(state, u"return   marker_zero;"_s, u"return   marker_one;"_s);
}

} // namespace

BENCHMARK(BM_Anchor)->Name("anchor/read-replace-rename")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditFileExact)->Name("EditFileTool/exact")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditFileWhitespace)->Name("EditFileTool/whitespace")->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON && "
                "cmake --build --preset release -j 3 --target EditFileBench && build/release/bench/EditFileBench\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
