// Scrolling a 10,000-row transcript shown whole, top to bottom at a steady
// wheel rate (120 pixels a frame), in the session's transcript scroller with
// its painting delegate and its pool of live widgets, against a plain
// QListView over a QStringListModel of the same rows' texts in the same
// window, in one run. The rows are generated here: message cards with
// paragraphs, code blocks, system lines, diffs and results in a fixed mix.
// Each sample is one frame: the scroll step and the viewport's repaint.
// Prints one line per variant:
//   <variant> frames <n> median-ms <m> p95-ms <p> max-ms <x> live-widgets <w>
// Goal: the scroller's p95 within 16 ms, its live widgets fixed by the pool.
// Build and run (on a display: inside the test environment):
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release --target pellox-bench-transcript-scroll
//   scripts/test-env.sh build/release/bench/pellox-bench-transcript-scroll
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Session/TranscriptModel.h"
#include "AppModel/Transcript/TranscriptGroupsModel.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/SessionPane/TranscriptRowDelegate.h"
#include "AppUI/Transcript/LiveWidgetPool.h"
#include "AppUI/Transcript/TranscriptScrollView.h"
#include "ToolKit/LineDiff.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

constexpr int kRows = 10000;
constexpr int kStep = 120;
const QSize kWindow(1000, 800);

QList<TranscriptItem> generated()
{
    QList<TranscriptItem> items;
    items.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        TranscriptItem item;
        switch (i % 10) {
        case 0:
        case 4:
            item.kind = TranscriptItem::Kind::user;
            item.body = u"Please look at invoice %1 and tell me what changed since last week."_s.arg(i);
            break;
        case 1:
        case 5:
            item.kind = TranscriptItem::Kind::assistant;
            item.body = u"Invoice %1 changed in **three** places:\n\n- the total, from 120 to 135\n- the due date\n- "
                        "the customer's address\n\nThe rest is the same as before, and the tax rate still applies."_s
                            .arg(i);
            break;
        case 2:
            item.kind = TranscriptItem::Kind::assistant;
            item.body = u"Here is the code:\n\n```python\nfor row in rows:\n    total += row.amount * row.rate\n"
                        "print(total)\n```\n"_s;
            break;
        case 3:
        case 7:
            item.kind = TranscriptItem::Kind::system;
            item.title = u"note"_s;
            item.body = u"Loaded 3 project instruction files."_s;
            break;
        case 6: {
            item.kind = TranscriptItem::Kind::diff;
            ChangePreview preview(u"src/invoice.py"_s, ChangePreview::Kind::modify, u"a\nb\nc\nd\n"_s,
                                  u"a\nB\nc\nd\ne\n"_s);
            item.cachedDiff = LineDiff::CachedDiff(preview.before, preview.after);
            item.preview = preview;
            break;
        }
        default:
            item.kind = TranscriptItem::Kind::result;
            item.title = u"run_code"_s;
            item.body = u"total = 1335.50\nrows = 42"_s;
            break;
        }
        items.append(std::move(item));
    }
    return items;
}

struct Result {
    std::vector<double> ms;
    int liveWidgets = 0;
};

Result scroll(QAbstractItemView &view, const std::function<int()> &live)
{
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    Result result;
    QElapsedTimer timer;
    for (int value = 0; value <= bar->maximum(); value += kStep) {
        timer.start();
        bar->setValue(value);
        view.viewport()->repaint();
        QCoreApplication::processEvents();
        result.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        result.liveWidgets = std::max(result.liveWidgets, live());
    }
    return result;
}

void print(const char *variant, Result r)
{
    std::sort(r.ms.begin(), r.ms.end());
    const auto at = [&](double share) { return r.ms[std::min(r.ms.size() - 1, size_t(double(r.ms.size()) * share))]; };
    std::printf("%s frames %zu median-ms %.3f p95-ms %.3f max-ms %.3f live-widgets %d\n", variant, r.ms.size(), at(0.5),
                at(0.95), r.ms.back(), r.liveWidgets);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Kit::installStyle();
    Kit::setAnimationsEnabled(false);
    AgentViewModel model(QUrl::fromLocalFile(QDir::tempPath()), std::nullopt, std::nullopt, nullptr);
    model.transcript()->reset(generated());
    QStringList texts;
    for (const TranscriptItem &item : model.transcript()->items())
        texts.append(item.body);

    bool follow = true;
    QDateTime last;
    TranscriptScrollView transcript(model, follow, last);
    transcript.setRowDelegate(new TranscriptRowDelegate(model, &transcript));
    transcript.setShowAllHistory(true);
    transcript.resize(kWindow);
    transcript.show();
    QCoreApplication::processEvents();
    // The rows arrive one event-loop turn after the first show; lay them all out.
    while (!transcript.contentReady())
        QCoreApplication::processEvents();
    // Rows are measured in batches across event-loop turns: wait until the
    // whole height is known.
    QElapsedTimer still;
    still.start();
    QElapsedTimer settling;
    settling.start();
    for (int lastMax = -1; (still.elapsed() < 3000 || settling.elapsed() < 5000) && settling.elapsed() < 90000;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const int max = transcript.verticalScrollBar()->maximum();
        if (max != lastMax)
            still.restart();
        lastMax = max;
    }

    QStringListModel plainModel(texts);
    QListView plain;
    plain.setModel(&plainModel);
    plain.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    plain.setWordWrap(true);
    plain.resize(kWindow);
    plain.show();
    QCoreApplication::processEvents();

    print("transcript", scroll(transcript, [&] { return transcript.pool().lent(); }));
    print("plain-list", scroll(plain, [] { return 0; }));
    std::printf("pool-capacity %d created %d\n", TranscriptScrollView::livePoolCapacity, transcript.pool().created());
    return 0;
}
