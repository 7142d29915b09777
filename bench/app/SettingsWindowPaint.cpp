// The settings window, in one process and one run:
//  1. first paint: from creating the window (General, nothing stored) to its
//     first painted frame, against a bare 760×620 window holding an 11-row
//     list and a 20-row form, interleaved run by run;
//  2. the GUI thread's longest stall, seen by a 1 ms probe timer, while the
//     Models tab is selected and its five keys load from the keyring, beside
//     the longest stall of the same window left idle for as long.
// Prints one line per measurement:
//   first-paint <variant> runs <n> median-ms <m> min-ms <x>
//   stall <variant> runs <n> worst-ms <w> median-ms <m>
// Goals: the settings window's first paint at most 2x the bare window's; no
// stall over 16 ms while the keys load.
// Build and run (on a display, with a keyring: inside the test environment):
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release --target pellox-bench-settings-window
//   scripts/test-env.sh build/release/bench/pellox-bench-settings-window [runs]
#include "AppModel/Settings/SettingsViewModel.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Settings/SettingsView.h"
#include "Secrets/Keychain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QSize kWindow(760, 620);

// Notes when any widget of one window first paints.
class PaintWatch : public QObject
{
public:
    QPointer<QWidget> window;
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && window) {
            if (auto *widget = qobject_cast<QWidget *>(watched); widget && widget->window() == window)
                painted = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

QWidget *settingsWindow()
{
    // As the application builds it.
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setFixedSize(kWindow);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new pellox::SettingsView(window));
    pellox::Kit::applyScheme(window, pellox::ColorScheme::light);
    return window;
}

QWidget *bareWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setFixedSize(kWindow);
    auto *layout = new QHBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *list = new QListWidget;
    list->setFixedWidth(198);
    for (int row = 0; row < 11; ++row)
        list->addItem(u"Tab %1"_s.arg(row + 1));
    layout->addWidget(list);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto *form = new QWidget;
    auto *rows = new QFormLayout(form);
    for (int row = 0; row < 20; ++row)
        rows->addRow(new QLabel(u"Setting %1"_s.arg(row + 1)), new QLineEdit(u"value"_s));
    scroll->setWidget(form);
    layout->addWidget(scroll, 1);
    pellox::Kit::applyScheme(window, pellox::ColorScheme::light);
    return window;
}

void runFor(qint64 ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Milliseconds from creating the window to its first paint.
double firstPaint(const std::function<QWidget *()> &make)
{
    PaintWatch watch;
    qApp->installEventFilter(&watch);
    QElapsedTimer timer;
    timer.start();
    QWidget *window = make();
    watch.window = window;
    window->show();
    while (!watch.painted && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double ms = timer.nsecsElapsed() / 1e6;
    qApp->removeEventFilter(&watch);
    delete window;
    runFor(200);
    return ms;
}

// The longest gap between ticks of a 1 ms timer while `during` runs and for
// `ms` after it, in milliseconds.
double longestStall(const std::function<void()> &during, qint64 ms)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 worst = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    probe.start();
    QTimer::singleShot(5, during);
    runFor(ms);
    probe.stop();
    return worst / 1e6;
}

void report(const char *kind, const char *variant, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    if (std::string_view(kind) == "first-paint")
        std::printf("first-paint %s runs %zu median-ms %.2f min-ms %.2f\n", variant, samples.size(),
                    samples[samples.size() / 2], samples.front());
    else
        std::printf("stall %s runs %zu worst-ms %.2f median-ms %.2f\n", variant, samples.size(), samples.back(),
                    samples[samples.size() / 2]);
}

const char *const kAccounts[] = {pellox::Keychain::openRouterAccount, pellox::Keychain::openAIAccount,
                                 pellox::Keychain::anthropicAccount, pellox::Keychain::geminiAccount,
                                 pellox::Keychain::gatewayAccount};

} // namespace

int main(int argc, char **argv)
{
    // Nothing stored: the settings of a folder of this run's own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    pellox::Kit::installStyle();
    pellox::Kit::setAnimationsEnabled(false);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    std::printf("reproduce: scripts/test-env.sh %s %d\n", argv[0], runs);

    // One of each first, so fonts, icons and the style are loaded for both.
    firstPaint(bareWindow);
    firstPaint(settingsWindow);
    std::vector<double> bare, settings;
    for (int run = 0; run < runs; ++run) {
        bare.push_back(firstPaint(bareWindow));
        settings.push_back(firstPaint(settingsWindow));
    }
    report("first-paint", "bare-760x620-list11-form20", bare);
    report("first-paint", "settings-window-general", settings);
    std::sort(bare.begin(), bare.end());
    std::sort(settings.begin(), settings.end());
    std::printf("first-paint ratio settings/bare %.2fx (goal <= 2x)\n",
                settings[settings.size() / 2] / bare[bare.size() / 2]);

    // Five keys in the keyring, written before any window asks for them.
    for (const char *account : kAccounts)
        pellox::Keychain::set(u"bench-key-"_s + QString::fromLatin1(account), QString::fromLatin1(account));
    std::vector<double> idle, models;
    const int stallRuns = std::max(3, runs / 3);
    for (int run = 0; run < stallRuns; ++run) {
        for (bool switching : {false, true}) {
            std::unique_ptr<QWidget> window(settingsWindow());
            window->show();
            runFor(500);
            auto *view = window->findChild<pellox::SettingsView *>();
            const double worst = longestStall(
                [&] {
                    if (switching)
                        view->model().selectTab(pellox::SettingsTab::models);
                },
                1500);
            (switching ? models : idle).push_back(worst);
        }
    }
    for (const char *account : kAccounts)
        pellox::Keychain::remove(QString::fromLatin1(account));
    report("stall", "idle-window", idle);
    report("stall", "switch-to-models-with-five-keys", models);
    std::printf("goal: no stall over 16 ms while the keys load\n");
    return 0;
}
