// The drawer's thinking box fed a live text that grows to 2,000 characters
// and on (a line of reasoning every few words, 20 updates a second as the
// stream flushes), against setting the same text on a bare QLabel of the same
// width, alternated in one run. Each sample is one update: the text set and
// the widget repainted. Prints one line per variant:
//   <variant> updates <n> median-ms <m> p95-ms <p> max-ms <x>
// Goal: the box within 2 ms per update.
// Build and run (on a display: inside the test environment):
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release --target pellox-bench-thinking-box
//   scripts/test-env.sh build/release/bench/pellox-bench-thinking-box
#include "AppUI/Kit/Theme.h"
#include "AppUI/Transcript/ActivityViews.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

constexpr int kUpdates = 400;
constexpr int kWidth = 300;

// What a reasoning stream adds per flush (20 Hz): a few words, now and then a line break.
QString piece(int n)
{
    return n % 7 == 6 ? u"so the totals match.\n"_s : u"checking row %1 of the invoices "_s.arg(n);
}

void print(const char *variant, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double share) { return ms[std::min(ms.size() - 1, size_t(double(ms.size()) * share))]; };
    std::printf("%s updates %zu median-ms %.3f p95-ms %.3f max-ms %.3f\n", variant, ms.size(), at(0.5), at(0.95),
                ms.back());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Kit::installStyle();
    // Side by side in one window, both exposed for the whole run.
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    ThinkingStreamBox &box = *new ThinkingStreamBox(&window);
    box.setFixedWidth(kWidth);
    QLabel &label = *new QLabel(&window);
    label.setWordWrap(true);
    label.setFixedWidth(kWidth);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(&box, 0, Qt::AlignTop);
    row->addWidget(&label, 0, Qt::AlignTop);
    window.resize(2 * kWidth + 40, 700);
    window.show();
    QCoreApplication::processEvents();

    // Start at 2,000 characters: the box works on its last 2,000 from then on.
    QString text;
    int n = 0;
    while (text.size() < 2000)
        text += piece(n++);
    std::vector<double> boxMs;
    std::vector<double> labelMs;
    QElapsedTimer timer;
    for (int i = 0; i < kUpdates; ++i) {
        text += piece(n++);
        timer.start();
        box.setText(text, u"high"_s);
        box.repaint();
        boxMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.start();
        label.setText(text);
        label.repaint();
        labelMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    print("thinking-box", boxMs);
    print("bare-label", labelMs);
    return 0;
}
