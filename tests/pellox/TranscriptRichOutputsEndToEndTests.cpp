// Charts, figures and tables in the conversation, read from what the X server
// shows of the main window: every rich-output frame on screen shows its
// page's content within 2 s (scaled) of coming on screen — after an approval
// with the web engine cold, after a diff row, with more such rows than the
// live-widget pool holds while the list scrolls a third of a page at a time
// and the window resizes, in both schemes, across Notebook and Chat. The
// fixtures carry a colour no theme uses (a lime figure, chart and table
// cells), or a query table's header background, so a frame that shows only
// its page's background, or the painted stand-in, fails. The wheel over a
// chart or table scrolls the conversation unless the page under it can still
// scroll that way. The first web views of a launch leave the main window on
// screen as they join it.
#include "AgentCore/ApprovalPolicy.h"
#include "AppModel/SessionPane/TranscriptRows.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Transcript/TranscriptGroupsModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Notebook/NotebookView.h"
#include "AppUI/Notebook/RichOutputProbes.h"
#include "AppUI/Notebook/RichOutputsWebView.h"
#include "AppUI/SessionPane/ComposerField.h"
#include "AppUI/SessionPane/TranscriptRowDelegate.h"
#include "AppUI/Shell/WebEngineStart.h"
#include "AppUI/Transcript/LiveWidgetPool.h"
#include "AppUI/Transcript/TranscriptScrollView.h"
#include "ModelKit/Backend.h"
#include "ModelKit/ModelCatalog.h"
#include "NotebookKit/MimeBundle.h"
#include "Secrets/Keychain.h"
#include "AppTestSupport.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/app/ScreenSampler.h"
#include "support/app/Screenshots.h"
#include "support/app/e2e/AppHarness.h"
#include "support/model/OpenRouterScript.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pellox {
namespace {

using test::LoopbackHttpServer;
using test::ScriptedReply;

// Lime: far from every colour of both themes and of the pages' own styles.
constexpr QRgb fixture = 0xffb4ff00;
const QString fixtureName = u"#b4ff00"_s;
// A query's table as the page styles it: the header cells' background.
constexpr QRgb tableHeaderLight = 0xfff6f6f6;
constexpr QRgb tableHeaderDark = 0xff2a2a2a;
// A frame is read once this much of it is on screen; a table's, once its
// top (the header and the first rows) is.
constexpr int readableHeight = 80;
constexpr int tableHeight = 120;
constexpr int pixelsNeeded = 200;
// How long a frame may take to show its page once on screen.
constexpr auto showDeadline = 2s;

const QString figureCode = u"import matplotlib.pyplot as plt\n"
                           "fig = plt.figure(figsize=(8, 6), facecolor='#b4ff00')\n"
                           "ax = fig.gca()\nax.set_facecolor('#b4ff00')\n"
                           "_ = ax.plot([1, 2, 3], [2, 1, 3])"_s;
const QString chartCode = u"import plotly.express as px\n"
                          "fig = px.bar(x=['apples', 'pears', 'plums'], y=[3, 1, 2], title='Fruit sold')\n"
                          "fig.update_traces(marker_color='#b4ff00')\n"
                          "fig.update_layout(paper_bgcolor='#b4ff00', plot_bgcolor='#b4ff00')\n"
                          "fig"_s;
const QString salesCode = u"import pandas as pd\n"
                          "sales = pd.DataFrame({'month': ['jan', 'feb', 'mar'], 'total': [3, 1, 2]})"_s;

QJsonObject code(const QString &source)
{
    return {{u"code"_s, source}};
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

int pixelsLike(const QImage &image, const QRect &area, QRgb colour, int tolerance)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += near(line[x], colour, tolerance) ? 1 : 0;
    }
    return count;
}

// A PNG, lime with dark bands, `height` tall: taller than its frame, the page scrolls.
Output limePicture(int height)
{
    QImage image(640, height, QImage::Format_RGB32);
    image.fill(fixture);
    QPainter painter(&image);
    for (int y = 40; y < height; y += 120)
        painter.fillRect(0, y, 640, 12, QColor(0x30, 0x30, 0x30));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    MimeBundle bundle;
    bundle.setRepresentation(u"image/png"_s, JSONValue::string(QString::fromLatin1(png.toBase64())));
    return Output(bundle);
}

// A table of three rows whose cells are lime.
Output limeTable(int n)
{
    QString rows;
    for (int row = 0; row < 3; ++row)
        rows += u"<tr><td style=\"background:%1\">month %2</td><td style=\"background:%1\">%3</td></tr>"_s.arg(
            fixtureName).arg(row).arg(n * 10 + row);
    MimeBundle bundle;
    bundle.setRepresentation(u"text/html"_s,
                             JSONValue::string(u"<table><thead><tr><th>month</th><th>total</th></tr></thead><tbody>"_s +
                                               rows + u"</tbody></table>"_s));
    return Output(bundle);
}

class TranscriptRichOutputsEndToEnd : public test::AppHarness {
protected:
    void SetUp() override { ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter))); }
    void TearDown() override { Keychain::remove(keychainAccount(Backend::openRouter)); }

    static WorkspaceViewModel &workspace() { return WorkspaceViewModel::shared(); }

    void useServer(AgentViewModel &session)
    {
        session.setBackend(Backend::openRouter);
        session.setModel(ModelCatalog::defaultCloud.toString());
        session.setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
        // The kernel starts at once on Debian's python3, outside the sandbox.
        session.setSandboxDisabled(true);
    }

    AgentViewModel &newSession(const QString &name)
    {
        const QString folder = projects().path(name);
        AgentViewModel &session = test::openNewSession(folder);
        useServer(session);
        return session;
    }

    // A stored session of `count` rounds, each a question, the turn's
    // activity, a rich row (a tall lime picture or a lime table, in turn), a
    // diff and an answer, opened in a started application.
    AgentViewModel &openSeeded(int count)
    {
        const PersistedSession saved = seedCharts(count);
        start();
        return openStored(saved);
    }

    // That session on disk, the application not yet started.
    PersistedSession seedCharts(int count)
    {
        const QString folder = projects().path(u"orchard"_s);
        EXPECT_TRUE(QDir().mkpath(folder));
        PersistedSession saved = seedSession(u"Charts"_s, folder);
        for (int i = 0; i < count; ++i) {
            TranscriptLine ask;
            ask.role = u"user"_s;
            ask.body = u"Show the harvest of plot %1."_s.arg(i);
            // What a turn's activity leaves in the transcript: a row of no height.
            TranscriptLine activity;
            activity.role = u"activity"_s;
            activity.title = u"activity"_s;
            TranscriptLine rich;
            rich.role = u"result"_s;
            rich.title = i % 2 == 0 ? u"run_code"_s : u"query_sql"_s;
            rich.outputs = QList<Output>{i % 2 == 0 ? limePicture(900) : limeTable(i)};
            TranscriptLine diff;
            diff.role = u"diff"_s;
            diff.title = u"edit_file"_s;
            QString before, after;
            for (int line = 0; line < 12; ++line) {
                before += u"plot_%1 = %2\n"_s.arg(line).arg(i);
                after += u"plot_%1 = %2\n"_s.arg(line).arg(line % 3 == 0 ? i + 1 : i);
            }
            diff.diff = DiffPayload{u"plots_%1.py"_s.arg(i), u"modify"_s, before, after, {}};
            TranscriptLine answer;
            answer.role = u"assistant"_s;
            answer.body = u"Plot %1 gave **%2** baskets."_s.arg(i).arg(i * 3);
            saved.transcript << ask << activity << rich << diff << answer;
        }
        seedSession(saved);
        return saved;
    }

    AgentViewModel &openStored(const PersistedSession &saved)
    {
        auto opening = workspace().open(saved.id);
        EXPECT_TRUE(waitFor([&] {
            return workspace().selectedSession() && workspace().selectedSession()->sessionID() == saved.id;
        }));
        AgentViewModel &session = *workspace().selectedSession();
        useServer(session);
        return session;
    }

    TranscriptScrollView *transcript() { return waitForVisible<TranscriptScrollView>(u"TranscriptScrollView"_s); }

    static void setScheme(const QString &scheme)
    {
        SettingsStore::standard().setString(QString::fromLatin1(SessionDefaults::colorSchemeKey), scheme);
        QCoreApplication::processEvents();
    }

    // The frame a rich-output row's web view covers, in viewport coordinates.
    static QRect frameOf(const TranscriptScrollView &list, const QModelIndex &index, const TranscriptItem &item)
    {
        const QRect rect = list.visualRect(index);
        return {rect.left() + TranscriptRowDelegate::sideMargin, rect.top() + TranscriptRowDelegate::rowSpacing / 2,
                rect.width() - 2 * TranscriptRowDelegate::sideMargin,
                int(SessionPane::richOutputsHeight(SessionPane::keptOutputs(item.outputs)))};
    }

    // The rich-output rows whose frames are on screen enough to be read, with
    // where each lies in the main window.
    struct Shown {
        const TranscriptItem *item;
        QRect onWindow;
        QRect frame;
    };
    QList<Shown> shownFrames(TranscriptScrollView &list)
    {
        QList<Shown> shown;
        TranscriptGroupsModel &groups = list.groups();
        const QRect viewport = list.viewport()->rect();
        for (int row = 0; row < groups.rowCount(); ++row) {
            const QModelIndex index = groups.index(row, 0);
            const auto *item = index.data(TranscriptModel::ItemRole).value<const TranscriptItem *>();
            if (!item || SessionPane::rowView(*item, false) != SessionPane::RowView::richOutputs)
                continue;
            const QRect frame = frameOf(list, index, *item);
            // A table lies at the top of its frame: read only while that top is on
            // screen. A figure or a chart fills its frame: any part will do.
            const bool table = isTable(*item);
            const QRect read = table ? QRect(frame.topLeft(), QSize(frame.width(), tableHeight))
                                     : frame.intersected(viewport);
            if (!viewport.contains(read) || read.height() < readableHeight)
                continue;
            // Only what lies on the screen itself is shown.
            const QRect global(list.viewport()->mapToGlobal(read.topLeft()), read.size());
            const QRect onScreen = global.intersected(mainWindow().screen()->geometry());
            if (onScreen.height() < readableHeight || (table && onScreen != global))
                continue;
            shown.append({item, QRect(mainWindow().mapFromGlobal(onScreen.topLeft()), onScreen.size()), frame});
        }
        return shown;
    }

    // Outputs that are tables only (HTML, no picture or chart).
    static bool isTable(const TranscriptItem &item)
    {
        const QList<Output> kept = SessionPane::keptOutputs(item.outputs);
        return std::all_of(kept.cbegin(), kept.cend(), [](const Output &output) {
            const MimeBundle *data = output.asData();
            return data && data->representation(u"text/html"_s) && !data->representation(u"image/png"_s) &&
                   !data->representation(u"application/vnd.pellox.chart+json"_s);
        });
    }

    static bool isQueryTable(const TranscriptItem &item)
    {
        for (const Output &output : SessionPane::keptOutputs(item.outputs)) {
            const MimeBundle *data = output.asData();
            const std::optional<JSONValue> html = data ? data->representation(u"text/html"_s) : std::nullopt;
            if (html && html->asString() && html->asString()->contains(u"pellox-data"_s))
                return true;
        }
        return false;
    }

    // The frames on screen that do not show their page's content, described.
    QStringList emptyFrames(TranscriptScrollView &list)
    {
        QStringList empty;
        const QList<Shown> shown = shownFrames(list);
        if (shown.isEmpty())
            return empty;
        const QImage screen = test::onScreen(mainWindow());
        const bool dark = list.palette().color(QPalette::Window).lightness() < 128;
        for (const Shown &frame : shown) {
            const bool table = isQueryTable(*frame.item);
            const QRgb colour = table ? (dark ? tableHeaderDark : tableHeaderLight) : fixture;
            const int found = pixelsLike(screen, frame.onWindow, colour, table ? 1 : 10);
            if (found < pixelsNeeded)
                empty << u"%1 at %2,%3 %4x%5: %6 pixels of %7%8"_s.arg(frame.item->title)
                             .arg(frame.onWindow.x()).arg(frame.onWindow.y())
                             .arg(frame.onWindow.width()).arg(frame.onWindow.height())
                             .arg(found).arg(QColor(colour).name(),
                                             list.pool().lentTo(frame.item->id) ? QString() : u" (no web view lent)"_s);
        }
        return empty;
    }

    // Whether every frame on screen shows its page's ground (inside the
    // page's margin, past the rounded corner) in the scheme of the window.
    bool everyPageFollowsTheScheme(TranscriptScrollView &list)
    {
        const bool dark = list.palette().color(QPalette::Window).lightness() < 128;
        const QImage screen = test::onScreen(mainWindow());
        for (const Shown &frame : shownFrames(list)) {
            const QPoint ground = list.viewport()->mapTo(&mainWindow(), frame.frame.topLeft() + QPoint(6, 6));
            if (!frame.onWindow.contains(ground))
                continue;
            if ((QColor(screen.pixel(ground)).lightness() < 128) != dark)
                return false;
        }
        return true;
    }

    // Every frame on screen shows its content within the deadline (scaled).
    bool everyFrameShows(TranscriptScrollView &list, const std::string &step,
                         std::chrono::milliseconds deadline = showDeadline)
    {
        SCOPED_TRACE(step);
        const bool shows = waitFor([&] { return emptyFrames(list).isEmpty(); }, deadline);
        EXPECT_TRUE(shows) << emptyFrames(list).join(u"; "_s).toStdString();
        if (!shows)
            saveOnScreen(u"failed-"_s + QString::fromStdString(step).replace(u' ', u'-'));
        return shows;
    }

    void saveOnScreen(const QString &state)
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        EXPECT_FALSE(test::saveOnScreen(mainWindow(), QString::fromUtf8(info->test_suite_name()) + u'.' +
                                                          QString::fromUtf8(info->name()) + u'/' + state)
                         .isEmpty());
    }

    // A third of a page at a time to the bottom and back to the top, every
    // frame on screen showing at each step.
    void scrollThrough(TranscriptScrollView &list, const std::string &when)
    {
        QScrollBar *bar = list.verticalScrollBar();
        const int step = std::max(1, bar->pageStep() / 3);
        bar->setValue(0);
        ASSERT_TRUE(everyFrameShows(list, when + " at the top"));
        for (int value = step; value < bar->maximum() + step; value += step) {
            bar->setValue(std::min(value, bar->maximum()));
            ASSERT_TRUE(everyFrameShows(list, when + " down at " + std::to_string(bar->value())));
        }
        for (int value = bar->maximum() - step; value > -step; value -= step) {
            bar->setValue(std::max(value, 0));
            ASSERT_TRUE(everyFrameShows(list, when + " up at " + std::to_string(bar->value())));
        }
    }

    void send(const QString &text)
    {
        auto *field = waitForVisible<ComposerField>(u"composerField"_s);
        ASSERT_TRUE(field);
        type(field, text);
        key(field, Qt::Key_Return);
    }

    void runTurn(AgentViewModel &session, const QString &message)
    {
        send(message);
        ASSERT_TRUE(waitFor([&] { return session.isRunning(); }, 10s));
        ASSERT_TRUE(waitFor([&] { return !session.isRunning(); }, test::kernelDeadline));
    }

    // The newest result row with rich outputs.
    static const TranscriptItem *lastRich(AgentViewModel &session)
    {
        const QList<TranscriptItem> &items = session.transcript()->items();
        for (qsizetype i = items.size() - 1; i >= 0; --i) {
            if (SessionPane::rowView(items.at(i), false) == SessionPane::RowView::richOutputs)
                return &items.at(i);
        }
        return nullptr;
    }

    test::KeyringLock keyringLock;
    LoopbackHttpServer server;
};

TEST_F(TranscriptRichOutputsEndToEnd, AFigureAfterAnApprovalWithTheEngineColdAndAFigureAfterADiffShowTheirContent)
{
    start();
    ASSERT_FALSE(WebEngineStart::isLoaded());
    const WId window = mainWindow().winId();
    AgentViewModel &session = newSession(u"fruit"_s);
    TranscriptScrollView *list = transcript();
    ASSERT_TRUE(list);

    // The first figure of the session runs once allowed; the web engine starts for it.
    session.setApprovalPolicy(ApprovalPolicy::manual);
    test::scriptTurn(server, {{.toolName = u"run_code"_s, .toolArguments = code(figureCode)},
                              {.text = u"Here is the **figure**."_s}});
    send(u"Plot it."_s);
    auto *bar = waitForVisible(u"approvalBar"_s, 30s);
    ASSERT_TRUE(bar);
    click(find<QPushButton>(u"allowButton"_s, bar));
    ASSERT_TRUE(waitFor([&] { return !session.isRunning() && !session.pendingApproval(); }, test::kernelDeadline));
    const TranscriptItem *figure = lastRich(session);
    ASSERT_TRUE(figure) << "no rich row";
    const QUuid figureID = figure->id;
    // The engine's start and the first page's load are the engine's own time.
    auto *lent = qobject_cast<RichOutputsWebView *>(
        [&]() -> QWidget * {
            QWidget *found = nullptr;
            EXPECT_TRUE(waitFor([&] { return (found = list->pool().lentTo(figureID)) && WebEngineStart::isLoaded(); }, 60s));
            return found;
        }());
    ASSERT_TRUE(lent);
    ASSERT_TRUE(waitFor([&] { return lent->webView() != nullptr; }, 60s));
    test::evaluateUntil(lent->webView(), u"document.readyState"_s,
                        [](const QJsonValue &state) { return state.toString() == u"complete"_s; });
    ASSERT_TRUE(everyFrameShows(*list, "first figure, engine cold"));
    EXPECT_EQ(mainWindow().winId(), window) << "the main window's native window was made again";
    saveOnScreen(u"first-figure-light"_s);

    // A chart and a query's table next, with the engine warm.
    session.setApprovalPolicy(ApprovalPolicy::autoApproveAll);
    test::scriptTurn(server, {{.toolName = u"run_code"_s, .toolArguments = code(chartCode)},
                              {.toolName = u"run_code"_s, .toolArguments = code(salesCode)},
                              {.toolName = u"query_sql"_s, .toolArguments = {{u"query"_s, u"SELECT * FROM sales"_s}}},
                              {.toolName = u"run_code"_s, .toolArguments = code(figureCode)},
                              {.text = u"The chart, the sales and the figure again."_s}});
    runTurn(session, u"Chart the fruit and list the sales."_s);
    ASSERT_TRUE(everyFrameShows(*list, "after the second turn"));
    saveOnScreen(u"second-turn-light"_s);
    scrollThrough(*list, "second turn");

    // To the notebook and back.
    click(waitForVisible<QPushButton>(u"notebookToggle"_s));
    ASSERT_TRUE(waitForVisible<NotebookView>(u"NotebookView"_s));
    click(waitForVisible<QPushButton>(u"notebookToggle"_s));
    list = transcript();
    ASSERT_TRUE(list);
    ASSERT_TRUE(everyFrameShows(*list, "back from the notebook"));
    scrollThrough(*list, "back from the notebook");

    // An edit (a diff row), then the figure once more.
    {
        QFile notes(QDir(session.workingDirectory().toLocalFile()).filePath(u"notes.txt"_s));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("fruit = apples\n");
    }
    test::scriptTurn(server, {{.toolName = u"edit_file"_s,
                               .toolArguments = {{u"path"_s, u"notes.txt"_s}, {u"old_string"_s, u"apples"_s},
                                                 {u"new_string"_s, u"pears"_s}}},
                              {.text = u"The notes say pears."_s}});
    runTurn(session, u"Make the notes say pears."_s);
    test::scriptTurn(server, {{.toolName = u"run_code"_s, .toolArguments = code(figureCode)},
                              {.text = u"Plotted once more."_s}});
    runTurn(session, u"Plot it once more."_s);
    ASSERT_NE(lastRich(session)->id, figureID);
    ASSERT_TRUE(everyFrameShows(*list, "a figure after a diff"));
    saveOnScreen(u"after-diff-light"_s);

    // The other scheme, live.
    setScheme(u"dark"_s);
    ASSERT_TRUE(everyFrameShows(*list, "dark"));
    EXPECT_TRUE(waitFor([&] { return everyPageFollowsTheScheme(*list); }, showDeadline));
    saveOnScreen(u"after-diff-dark"_s);
    scrollThrough(*list, "dark");
    setScheme(u"light"_s);
    ASSERT_TRUE(everyFrameShows(*list, "light again"));
    EXPECT_TRUE(waitFor([&] { return everyPageFollowsTheScheme(*list); }, showDeadline));
}

TEST_F(TranscriptRichOutputsEndToEnd, MoreRichRowsThanThePoolHoldsShowTheirContentThroughScrollsAndResizes)
{
    AgentViewModel &session = openSeeded(10);
    TranscriptScrollView *list = transcript();
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitFor([&] { return list->contentReady() && list->verticalScrollBar()->maximum() > 0; }));
    int richRows = 0;
    for (const TranscriptItem &item : session.transcript()->items())
        richRows += SessionPane::rowView(item, false) == SessionPane::RowView::richOutputs ? 1 : 0;
    ASSERT_GT(richRows, TranscriptScrollView::livePoolCapacity);
    // The engine starts with the first frame that comes on screen.
    ASSERT_TRUE(waitFor([&] { return WebEngineStart::isLoaded() && list->pool().lent() > 0; }, 60s));
    for (QWidget *lent : list->viewport()->findChildren<RichOutputsWebView *>()) {
        auto *web = static_cast<RichOutputsWebView *>(lent);
        if (web->isVisible() && web->webView())
            test::evaluateUntil(web->webView(), u"document.readyState"_s,
                                [](const QJsonValue &state) { return state.toString() == u"complete"_s; });
    }
    const QSize opened = mainWindow().size();
    for (const QString &scheme : {u"light"_s, u"dark"_s}) {
        SCOPED_TRACE(scheme.toStdString());
        setScheme(scheme);
        ASSERT_TRUE(everyFrameShows(*list, "opened"));
        saveOnScreen(u"opened-"_s + scheme);
        scrollThrough(*list, "scrolled");
        // Taller than the pool has views for, narrower and shorter, and back.
        // As tall as the screen takes.
        const int tall = mainWindow().screen()->availableGeometry().height() -
                         (mainWindow().frameGeometry().height() - mainWindow().height());
        for (const QSize size : {QSize(opened.width(), tall), QSize(std::max(960, opened.width() - 200), 700), opened}) {
            mainWindow().resize(size);
            ASSERT_TRUE(waitFor([&] { return mainWindow().size() == size; }));
            ASSERT_TRUE(everyFrameShows(*list, "resized to " + std::to_string(size.width()) + "x" +
                                                    std::to_string(size.height())));
            if (size.height() == tall)
                saveOnScreen(u"tall-"_s + scheme);
        }
    }
    setScheme(u"light"_s);
}

// The first web views of a launch join the main window without its native
// window being made again: the window keeps its X id, and the screen under it,
// read every 20 ms from the moment the stored session with charts is opened
// until its frames show their pages, never shows it blank.
TEST_F(TranscriptRichOutputsEndToEnd, TheWindowStaysOnScreenAsTheFirstChartsOfALaunchAppear)
{
    const PersistedSession saved = seedCharts(2);
    start();
    ASSERT_FALSE(WebEngineStart::isLoaded());
    QWidget &window = mainWindow();
    ASSERT_TRUE(waitFor([&] { return window.isVisible() && !test::onScreen(window).isNull(); }));
    const WId before = window.winId();
    // A band across the middle of the window, as the screen shows it.
    const QRect inWindow(0, window.height() * 3 / 8, window.width(), window.height() / 4);
    const QRect area(window.mapToGlobal(inWindow.topLeft()), inWindow.size());
    test::ScreenSampler sampler(area.intersected(window.screen()->geometry()), 20ms);

    openStored(saved);
    TranscriptScrollView *list = transcript();
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitFor([&] { return WebEngineStart::isLoaded() && list->pool().lent() > 0; }, 60s));
    ASSERT_TRUE(everyFrameShows(*list, "first charts", 30s));
    // One more sample after the frames show, whatever the machine's load.
    const int shown = sampler.samples();
    ASSERT_TRUE(waitFor([&] { return sampler.samples() > shown; }));
    sampler.stop();

    EXPECT_EQ(window.winId(), before) << "the main window's native window was made again";
    EXPECT_LT(sampler.worstBlackShare(), 0.3) << "the window was blank on screen in one of " << sampler.samples()
                                              << " samples";
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString worst = test::screenshotPath(QString::fromUtf8(info->test_suite_name()) + u'.' +
                                               QString::fromUtf8(info->name()) + u"/darkest-sample"_s);
    EXPECT_TRUE(!worst.isEmpty() && sampler.worstSample().save(worst));
    saveOnScreen(u"first-charts"_s);
}

TEST_F(TranscriptRichOutputsEndToEnd, TheWheelOverATableScrollsTheConversationAndOverATallFigureItsPageFirst)
{
    openSeeded(6);
    TranscriptScrollView *list = transcript();
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitFor([&] { return list->contentReady() && list->verticalScrollBar()->maximum() > 0; }));
    QScrollBar *bar = list->verticalScrollBar();
    TranscriptGroupsModel &groups = list->groups();
    // Brings the first rich row of that title to the top quarter of the viewport, showing.
    const auto bringUp = [&](const QString &title) -> std::pair<const TranscriptItem *, QRect> {
        for (int row = 0; row < groups.rowCount(); ++row) {
            const QModelIndex index = groups.index(row, 0);
            const auto *item = index.data(TranscriptModel::ItemRole).value<const TranscriptItem *>();
            if (!item || item->title != title || SessionPane::rowView(*item, false) != SessionPane::RowView::richOutputs)
                continue;
            // Again after any scroll to the bottom that the opening list still had in store.
            EXPECT_TRUE(waitFor([&] {
                const QRect frame = frameOf(*list, index, *item);
                if (std::abs(frame.top() - list->viewport()->height() / 4) > 2)
                    bar->setValue(bar->value() + frame.top() - list->viewport()->height() / 4);
                const bool placed = std::abs(frameOf(*list, index, *item).top() - list->viewport()->height() / 4) <= 2;
                return list->tracker().pendingScrolls() == 0 &&
                       (placed || bar->value() == 0 || bar->value() == bar->maximum());
            }));
            EXPECT_TRUE(waitFor([&] { return list->pool().lentTo(item->id) != nullptr; }, 60s));
            EXPECT_TRUE(everyFrameShows(*list, title.toStdString() + " brought up", 60s));
            return {item, frameOf(*list, index, *item)};
        }
        ADD_FAILURE() << "no row of " << title.toStdString();
        return {nullptr, {}};
    };

    // Over the table, whose page has nothing to scroll: the conversation scrolls, both ways.
    const auto [table, tableFrame] = bringUp(u"query_sql"_s);
    ASSERT_TRUE(table);
    const QPoint overTable = list->viewport()->mapToGlobal(tableFrame.center());
    for (const int notches : {3, -3}) {
        const int before = bar->value();
        ASSERT_TRUE(pointerWheel(overTable, notches));
        EXPECT_TRUE(waitFor([&] { return notches > 0 ? bar->value() > before : bar->value() < before; }, 5s))
            << "the conversation stayed at " << before << " for " << notches << " notches over the table";
    }

    // Over the tall figure, whose page scrolls: the page first, the conversation once the page is at its end.
    const auto [figure, figureFrame] = bringUp(u"run_code"_s);
    ASSERT_TRUE(figure);
    auto *web = qobject_cast<RichOutputsWebView *>(list->pool().lentTo(figure->id));
    ASSERT_TRUE(web && web->webView());
    const QPoint overFigure = list->viewport()->mapToGlobal(figureFrame.center());
    // The page takes the wheel once its main frame has told how tall it is;
    // on a loaded machine that can come after the frame shows.
    WebEngine *engine = WebEngineStart::ensureReady();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(waitFor([&] { return engine->canScrollVertically(web->webView(), -120); }, 60s));
    const int before = bar->value();
    ASSERT_TRUE(pointerWheel(overFigure, 1));
    test::evaluateUntil(web->webView(), u"document.scrollingElement.scrollTop"_s,
                        [](const QJsonValue &top) { return top.toDouble() > 0; });
    EXPECT_EQ(bar->value(), before) << "the conversation scrolled while the page under the wheel could";
    EXPECT_TRUE(waitFor([&] {
        if (bar->value() > before)
            return true;
        pointerWheel(overFigure, 2);
        return bar->value() > before;
    }, 30s)) << "the conversation never scrolled once the page was at its end";
}

} // namespace
} // namespace pellox
