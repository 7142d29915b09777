// linediff-cli BEFORE AFTER: diffs two files the way the application does
// (UTF-8 text, lines matched without a limit, as `diff --minimal` matches
// them) and prints "+<added> -<removed>". It exists so that our diff can be
// timed as a whole process against GNU diff, start-up and file reading
// included; see bench/linediff-processes.sh.

#include "ToolKit/LineDiff.h"

#include <QFile>
#include <QString>

#include <cstdio>

using namespace pellox;

namespace {

constexpr qsizetype kNoLimit = 1'000'000'000;

bool readText(const char *path, QString &text)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "linediff-cli: cannot read %s: %s\n", path, qPrintable(file.errorString()));
        return false;
    }
    text = QString::fromUtf8(file.readAll());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: linediff-cli BEFORE AFTER\n");
        return 2;
    }
    QString before;
    QString after;
    if (!readText(argv[1], before) || !readText(argv[2], after))
        return 2;
    long long adds = 0;
    long long removes = 0;
    for (const LineDiff::Line &line : LineDiff::compute(before, after, kNoLimit)) {
        adds += line.op == LineDiff::Op::add;
        removes += line.op == LineDiff::Op::remove;
    }
    std::printf("+%lld -%lld\n", adds, removes);
    // As diff does: 1 when the files differ.
    return adds + removes > 0 ? 1 : 0;
}
