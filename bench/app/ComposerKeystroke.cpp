// A keystroke in the session pane's composer with a 5,000-row transcript
// shown, from the key event to the composer's field repainted, against the
// same keystroke in a bare QPlainTextEdit in a window of the same size, in
// one run. The transcript is generated here: alternating user and assistant
// rows of a few markdown paragraphs, every tenth a system line. Prints one
// line per variant:
//   <variant> keys <n> median-ms <m> p95-ms <p> max-ms <x>
// Goal: the session pane's median under 16 ms.
// Build and run (on a display: inside the test environment):
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release --target pellox-bench-composer-keystroke
//   scripts/test-env.sh build/release/bench/pellox-bench-composer-keystroke
#include "PaintTiming.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/SessionPane/ComposerField.h"
#include "AppUI/SessionPane/SessionView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRows = 5000;
constexpr int kKeys = 200;
const QSize kWindow(1200, 820);

// Milliseconds from each key press to the field's repaint.
std::vector<double> typeInto(QPlainTextEdit *field)
{
    return bench::typeKeys(field, field->viewport(), kKeys);
}

QList<pellox::TranscriptItem> generatedTranscript()
{
    QList<pellox::TranscriptItem> items;
    for (int i = 0; i < kRows; ++i) {
        pellox::TranscriptItem item;
        if (i % 10 == 9) {
            item.kind = pellox::TranscriptItem::Kind::system;
            item.title = u"note"_s;
            item.body = u"Checkpoint %1 saved."_s.arg(i);
        } else if (i % 2 == 0) {
            item.kind = pellox::TranscriptItem::Kind::user;
            item.body = u"Question %1: how do the invoice totals compare across the three shops this month?"_s.arg(i);
        } else {
            item.kind = pellox::TranscriptItem::Kind::assistant;
            item.body = u"Answer %1. The **bakery** leads with `1,240` invoices;\n\n- cinema: 980\n- shop: 615\n\n"
                        u"The gap widened in the last week, mostly from weekend orders."_s.arg(i);
        }
        items.append(item);
    }
    return items;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    pellox::Kit::installStyle();
    pellox::Kit::setAnimationsEnabled(false);
    QTemporaryDir home;
    QTemporaryDir folder;
    pellox::SettingsStore settings(QDir(home.path()).filePath(u"pellox.conf"_s));

    pellox::AgentViewModel model(QUrl::fromLocalFile(folder.path()), std::nullopt, std::nullopt, nullptr);
    model.transcript()->reset(generatedTranscript());
    QWidget paneWindow;
    auto *pane = new pellox::SessionView(model, true, settings, &paneWindow);
    pane->resize(kWindow);
    paneWindow.resize(kWindow);
    pellox::Kit::applyScheme(&paneWindow, pellox::ColorScheme::light);
    if (!bench::showAndSettle(paneWindow, 3000))
        return 1;
    bench::report("session-pane", "keys", typeInto(paneWindow.findChild<pellox::ComposerField *>(u"composerField"_s)));
    paneWindow.hide();

    QWidget bareWindow;
    auto *bare = new QPlainTextEdit(&bareWindow);
    bare->resize(kWindow);
    bareWindow.resize(kWindow);
    if (!bench::showAndSettle(bareWindow, 200))
        return 1;
    bench::report("bare-plain-text-edit", "keys", typeInto(bare));
    return 0;
}
