// The rich-output web view and the artifacts panel with the real web engine
// and outputs made by the real kernel: reloads only on a changed page, the
// chart's PNG saved through the dialog, messages that must do nothing, and
// the kept web view of a session's artifacts panel.
#include "AppModel/Notebook/ArtifactsWebViewHolder.h"
#include "AppModel/Notebook/NotebookRenderer.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Notebook/ArtifactsView.h"
#include "AppUI/Notebook/RichOutputProbes.h"
#include "AppUI/Notebook/RichOutputsWebView.h"
#include "AppUI/Shell/WebEngineStart.h"
#include "NotebookKit/Notebook.h"
#include "support/Deadlines.h"
#include "support/Printers.h"
#include "support/TempWorkspace.h"
#include "support/app/Screenshots.h"
#include "support/app/TestImages.h"

#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QImage>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

const QList<Output> &chartOutputs()
{
    static const QList<Output> outputs = kernelOutputs({chartCell});
    return outputs;
}

QFileDialog *openDialog(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->objectName() == name && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// One more round trip through the page: whatever it was about to post has arrived.
void settlePage(QWidget *view)
{
    evaluate(view, u"true"_s);
    QCoreApplication::processEvents();
    evaluate(view, u"true"_s);
    QCoreApplication::processEvents();
}

// The web view of a wrapper that shows nothing yet, with the probes installed
// for its next page.
void showEmpty(RichOutputsWebView &view)
{
    view.resize(900, 560);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, scaledMs(5000)));
    ASSERT_NE(view.webView(), nullptr);
    Probes::load().install(view.webView());
}

Cell cellWith(QList<Output> outputs)
{
    Cell cell;
    cell.id = QUuid::createUuid();
    cell.kind = CellKind::code();
    cell.outputs = std::move(outputs);
    return cell;
}

TEST(RichOutputsWebView, ReloadsOnlyAChangedPageAndSavesTheChartAsAPNGTwiceItsSize)
{
    ASSERT_NE(WebEngineStart::ensureReady(), nullptr);
    ASSERT_NE(Probes::load().install, nullptr) << ::dlerror();
    ASSERT_EQ(chartOutputs().size(), 1);
    RichOutputsWebView view;
    showEmpty(view);
    QSignalSpy loads(view.webView(), SIGNAL(loadStarted()));

    view.setOutputs(chartOutputs());
    EXPECT_EQ(view.pageText(), NotebookRenderer::document(chartOutputs()));
    ASSERT_TRUE(loads.wait(webDeadline));
    const QJsonObject chart = reportOf(frameReports(view.webView()), u"chart"_s);
    ASSERT_GT(chart[u"w"].toInt(), 0);
    // A stream changes nothing on the page: no reload, the frame keeps its tab.
    evaluate(view.webView(), clickInChart(u".px-tab[data-pane=data]"_s));
    view.setOutputs(chartOutputs() + QList<Output>{Output(Stream{.text = u"printed\n"_s})});
    settlePage(view.webView());
    EXPECT_EQ(loads.count(), 1);
    evaluate(view.webView(), clickInChart(u".px-tab[data-pane=chart]"_s));
    test::saveScreenshot(view, u"rich-outputs-web-view"_s);

    // "⤓ PNG" opens the save dialog; the file is the chart at twice its size.
    evaluate(view.webView(), clickInChart(u".px-dl"_s));
    ASSERT_TRUE(eventually([] { return openDialog(u"chartSaveDialog"_s) != nullptr; },
                           std::chrono::milliseconds(webDeadline)));
    QFileDialog *dialog = openDialog(u"chartSaveDialog"_s);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters(), QStringList{u"PNG image (*.png)"_s});
    EXPECT_EQ(dialog->defaultSuffix(), u"png"_s);
    ASSERT_FALSE(dialog->selectedFiles().isEmpty());
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().first()).fileName(), u"chart.png"_s);
    EXPECT_EQ(dialog->parentWidget(), nullptr); // free-standing, not a sheet
    test::saveScreenshot(*dialog, u"rich-outputs-save-dialog"_s);
    // The proposed name, in a folder of the test's.
    const TempWorkspace ws;
    dialog->setDirectory(ws.root());
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    EXPECT_EQ(dialog->selectedFiles().first(), ws.path(u"chart.png"_s));
    static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, which QDialog makes public
    QImage saved;
    ASSERT_TRUE(eventually([&] { return saved.load(ws.path(u"chart.png"_s), "PNG"); },
                           std::chrono::milliseconds(webDeadline)));
    EXPECT_EQ(saved.size(), QSize(chart[u"w"].toInt() * 2, chart[u"h"].toInt() * 2));
    EXPECT_EQ(loads.count(), 1);
}

// Only the host page's own posts reach the application: an output frame that
// posts a PNG, or tries the channel itself, gets no dialog.
TEST(RichOutputsWebView, FramesCannotPostAPNGNorReachTheChannel)
{
    ASSERT_NE(WebEngineStart::ensureReady(), nullptr);
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QByteArray bytes = encoded(image, "PNG");
    const QString url = u"data:image/png;base64,"_s + QString::fromLatin1(bytes.toBase64());
    const QString attack = u"<p>frame</p><script>"
                           "parent.postMessage({pxPNG: '"_s + url + u"'}, '*');"
                           "window.postMessage({pxPNG: '"_s + url + u"'}, '*');"
                           "try { qt.webChannelTransport.send(JSON.stringify({type: 6, object: 'pxDownloadPNG', "
                           "method: 'postMessage', args: ['"_s + url + u"'], id: 1})); } catch (e) {}"
                           "</script>"_s;
    RichOutputsWebView view;
    showEmpty(view);
    view.setOutputs({Output(MimeBundle{JSONValue::Object{{MimeType::html, JSONValue::string(attack)}}})});
    ASSERT_EQ(frameReports(view.webView()).size(), 1);
    // The page's own scripts see no channel either.
    EXPECT_EQ(evaluate(view.webView(), u"typeof qt"_s, false).toString(), u"undefined"_s);
    settlePage(view.webView());
    EXPECT_EQ(openDialog(u"chartSaveDialog"_s), nullptr);

    // The host page itself is heard; cancelling writes nothing.
    evaluate(view.webView(), u"(window.postMessage({pxPNG: '"_s + url + u"'}, '*'), true)"_s, false);
    ASSERT_TRUE(eventually([] { return openDialog(u"chartSaveDialog"_s) != nullptr; },
                           std::chrono::milliseconds(webDeadline)));
    openDialog(u"chartSaveDialog"_s)->reject();
    QCoreApplication::processEvents();
    EXPECT_EQ(openDialog(u"chartSaveDialog"_s), nullptr);
}

// The artifacts panel: an empty state until an output renders; one kept web
// view per session, made when the panel is first shown and reused, with no
// page load, when the panel is closed and opened again.
// The renderer keeps the scheme Chromium started with; the page follows the
// window's scheme switched at run time both ways, in its own and its frames'
// rules (an HTML output's own too), without loading again: a wrapper's own
// view and the artifacts panel's kept one alike.
TEST(RichOutputsWebView, FollowsTheWindowsSchemeSwitchedAtRunTime)
{
    ASSERT_NE(WebEngineStart::ensureReady(), nullptr);
    ASSERT_NE(Probes::load().install, nullptr) << ::dlerror();
    const ColorScheme engine = WebEngineStart::schemeAtStart().value_or(ColorScheme::light);
    const ColorScheme other = engine == ColorScheme::light ? ColorScheme::dark : ColorScheme::light;
    const QList<Output> outputs{
        Output(MimeBundle{JSONValue::Object{{MimeType::html,
            JSONValue::string(u"<style>@media (prefers-color-scheme: dark){td{color:rgb(1, 2, 3)}}</style>"
                              "<table><tr><th>fruit</th></tr><tr><td>pears</td></tr></table>"_s)}}}),
        Output(MimeBundle{JSONValue::Object{{MimeType::markdown, JSONValue::string(u"# Fruit"_s)}}})};
    const auto background = [](ColorScheme scheme) {
        return scheme == ColorScheme::dark ? u"rgb(30, 30, 30)"_s : u"rgb(255, 255, 255)"_s;
    };
    // The host's background and each frame's, as the frames report them when asked again.
    const QString state = u"(document.querySelectorAll('iframe').forEach(function (f) {"
                          " f.contentWindow.postMessage({pxProbeClick: '#none'}, '*'); }),"
                          " {host: getComputedStyle(document.body).backgroundColor, frames: window.pxProbes,"
                          "  loaded: window.pxLoaded === true})"_s;
    const auto shows = [&](const QJsonValue &value, ColorScheme scheme) {
        const QJsonObject frames = value[u"frames"].toObject();
        if (value[u"host"].toString() != background(scheme) || frames.size() != 2)
            return false;
        for (const QJsonValue &frame : frames) {
            if (frame[u"background"].toString() != background(scheme))
                return false;
            // The output's own dark rule.
            if (frame[u"kind"] == u"table"_s && (frame[u"cellColor"] == u"rgb(1, 2, 3)"_s) != (scheme == ColorScheme::dark))
                return false;
        }
        return true;
    };
    const struct {
        const char *name;
        bool kept;
    } kinds[] = {{"own", false}, {"kept", true}};
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.name);
        ArtifactsWebViewHolder holder;
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto *view = kind.kept ? new RichOutputsWebView(holder, &window) : new RichOutputsWebView(&window);
        column->addWidget(view);
        window.resize(700, 560);
        Kit::applyScheme(&window, engine);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, scaledMs(5000)));
        ASSERT_NE(view->webView(), nullptr);
        Probes::load().install(view->webView());
        view->setOutputs(outputs);
        EXPECT_TRUE(shows(evaluateUntil(view->webView(), state, [&](const QJsonValue &v) { return shows(v, engine); }),
                          engine));
        const QString started = view->pageText();
        EXPECT_EQ(started, NotebookRenderer::document(outputs));
        // A mark on the window that a load would wipe.
        evaluate(view->webView(), u"(window.pxLoaded = true)"_s);

        for (const ColorScheme scheme : {other, engine}) {
            Kit::applyScheme(&window, scheme);
            QCoreApplication::processEvents();
            const QJsonValue shown = evaluateUntil(view->webView(), state, [&](const QJsonValue &v) { return shows(v, scheme); });
            EXPECT_TRUE(shows(shown, scheme));
            EXPECT_TRUE(shown[u"loaded"].toBool());
            EXPECT_EQ(view->pageText(), started);
            test::saveScreenshot(window, u"rich-outputs-scheme-switched-"_s + QLatin1String(kind.name) + u'-'
                                             + (scheme == ColorScheme::dark ? u"dark"_s : u"light"_s));
        }
    }
}

TEST(ArtifactsView, OneKeptWebViewPerSessionReloadedOnlyWhenThePageChanges)
{
    ASSERT_NE(WebEngineStart::ensureReady(), nullptr);
    ArtifactsWebViewHolder holder;
    Notebook notebook;
    notebook.cells = {cellWith({Output(Stream{.text = u"only text\n"_s}),
                                Output(ExecError{.name = u"E"_s, .message = u"m"_s, .traceback = {}})})};
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    window.resize(720, 600);
    auto panel = std::make_unique<ArtifactsView>(notebook, &holder, &window);
    column->addWidget(panel.get());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, scaledMs(5000)));
    EXPECT_TRUE(panel->showsEmptyState());
    EXPECT_EQ(holder.view(), nullptr);
    test::saveScreenshot(window, u"artifacts-empty"_s);

    notebook.cells << cellWith(chartOutputs());
    panel->setNotebook(notebook);
    EXPECT_FALSE(panel->showsEmptyState());
    ASSERT_NE(holder.view(), nullptr);
    auto *web = qobject_cast<QWidget *>(holder.view());
    Probes::load().install(web);
    // The probes count from the next load: show the same outputs once more, changed.
    notebook.cells.last().outputs << Output(MimeBundle{JSONValue::Object{{MimeType::svg,
        JSONValue::string(u"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\"><rect width=\"40\" height=\"20\" fill=\"#2d7ff9\"/></svg>"_s)}}});
    QSignalSpy loads(web, SIGNAL(loadStarted()));
    panel->setNotebook(notebook);
    ASSERT_TRUE(loads.wait(webDeadline));
    ASSERT_EQ(frameReports(web).size(), 2);
    evaluate(web, clickInChart(u".px-tab[data-pane=data]"_s));
    test::saveScreenshot(window, u"artifacts-panel"_s);

    // Closed and opened again: the same view, no page load, the Data tab still chosen.
    panel.reset();
    EXPECT_EQ(holder.view(), web);
    EXPECT_EQ(web->parentWidget(), nullptr);
    panel = std::make_unique<ArtifactsView>(notebook, &holder, &window);
    column->addWidget(panel.get());
    QCoreApplication::processEvents();
    EXPECT_EQ(web->parentWidget(), panel->outputsView());
    settlePage(web);
    EXPECT_EQ(loads.count(), 1);
    const QJsonObject chart = reportOf(evaluate(web, u"window.pxProbes"_s).toObject(), u"chart"_s);
    EXPECT_EQ(chart[u"active"].toArray(), (QJsonArray{u"Data"_s}));

    // A stream reloads nothing; another chart does.
    notebook.cells << cellWith({Output(Stream{.text = u"more\n"_s})});
    panel->setNotebook(notebook);
    settlePage(web);
    EXPECT_EQ(loads.count(), 1);
    notebook.cells << cellWith(chartOutputs());
    panel->setNotebook(notebook);
    ASSERT_TRUE(loads.wait(webDeadline));
    EXPECT_EQ(loads.count(), 2);

    // Another session keeps its own.
    ArtifactsWebViewHolder other;
    ArtifactsView second(notebook, &other, &window);
    column->addWidget(&second);
    QCoreApplication::processEvents();
    ASSERT_NE(other.view(), nullptr);
    EXPECT_NE(other.view(), holder.view());
}

} // namespace
