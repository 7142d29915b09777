// One transcript row's layout of a reply too long to lay out whole, for each
// of the long-text shapes (tests/support/StoredShapes.h: 100 KB and 300 KB
// without a break, 5 MB of prose, a 5 MB line of base64, a 1 MB code block,
// CJK text without spaces), through the rows' own path (a fresh
// MarkdownLayoutCache asked for the row's layout at 720 pixels), against a
// plain QTextLayout of 1 KB of prose at the same width, in one run.
// Prints:
//   row-layout-anchor plain-qtextlayout-1kb runs <r> median-ms <m> max-ms <x>
//   row-layout <shape> chars <n> runs <r> median-ms <m> max-ms <x>
// Goal: every row within a frame (16 ms).
// Build and run (on a display: inside the test environment):
//   cmake --preset release -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release --target pellox-bench-long-row
//   taskset -c 2 scripts/test-env.sh build/release/bench/pellox-bench-long-row [--runs 5] [--shape 100]
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Notebook/MarkdownLayout.h"
#include "AppUI/Notebook/MarkdownLayoutCache.h"

#include "support/StoredShapes.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTextLayout>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

constexpr int kWidth = 720;

void report(const char *what, const QString &name, const QString &extra, int runs, const std::function<void()> &run)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        run();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s %s%s runs %d median-ms %.2f max-ms %.2f\n", what, qPrintable(name), qPrintable(extra), runs,
                ms[ms.size() / 2], ms.back());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"runs"_s, u"Layouts timed per shape."_s, u"n"_s, u"5"_s});
    parser.addOption({u"shape"_s, u"Only the shapes whose name holds this text."_s, u"text"_s});
    parser.process(app);
    const int runs = std::max(1, parser.value(u"runs"_s).toInt());
    const QString only = parser.value(u"shape"_s);
    const QFont font = Kit::font(Kit::TextStyle::body);

    const QString prose = test::repeatedTo(u"The invoices for March came to 600 euros and those for April to 650. ", 1024);
    const auto anchor = [&] {
        QTextLayout layout(prose, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(kWidth);
            line.setPosition({0, y});
            y += line.height();
        }
        layout.endLayout();
    };
    // Untimed first: the fonts' first use (loading, shaping caches) belongs to no row.
    anchor();
    MarkdownLayoutCache().layout(QUuid::createUuid(), prose, kWidth, font, ColorScheme::light);
    report("row-layout-anchor", u"plain-qtextlayout-1kb"_s, QString(), runs, anchor);

    for (const test::LongTextShape &shape : test::longTextShapes()) {
        const QString name = QString::fromUtf8(shape.name).replace(u' ', u'-');
        if (!only.isEmpty() && !name.contains(only))
            continue;
        report("row-layout", name, u" chars %1"_s.arg(shape.text.size()), runs, [&] {
            MarkdownLayoutCache rows;
            const auto layout = rows.layout(QUuid::createUuid(), shape.text, kWidth, font, ColorScheme::light);
            if (layout->height() <= 0)
                std::printf("no height\n");
        });
    }
    return 0;
}
