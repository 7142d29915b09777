// The notebook views in the real application with the real kernel: a turn
// scripted on a loopback server speaking OpenRouter's stream format calls
// run_code for a plotly chart, a matplotlib figure and a pandas table, which
// appear as notebook cells; a cell re-run that fails shows the call to
// action and "Run all above" mends it; the full-screen cell runs an edited
// draft with Ctrl+R and leaves with Escape; the artifacts panel shows every
// renderable output in its one kept web view, closed and reopened without a
// page load, and its chart saves as a PNG twice its size. Each state saved
// light and dark.
#include "AppModel/Notebook/ArtifactsPanel.h"
#include "AppModel/Notebook/NotebookCellLogic.h"
#include "AppModel/Notebook/NotebookExporter.h"
#include "AppModel/Notebook/NotebookRenderer.h"
#include "AppUI/Shell/MainMenu.h"
#include "NotebookKit/IpynbInterop.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Notebook/ArtifactsView.h"
#include "AppUI/Notebook/FullScreenCellView.h"
#include "AppUI/Notebook/NotebookCellView.h"
#include "AppUI/Notebook/NotebookView.h"
#include "AppUI/Notebook/RichOutputProbes.h"
#include "AppUI/Notebook/RichOutputsWebView.h"
#include "AppUI/Transcript/LiveWidgetPool.h"
#include "AppUI/SessionPane/ComposerField.h"
#include "ModelKit/Backend.h"
#include "ModelKit/ModelCatalog.h"
#include "Secrets/Keychain.h"
#include "AppTestSupport.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/app/e2e/AppHarness.h"
#include "support/model/OpenRouterScript.h"

#include <QDir>
#include <QAction>
#include <QFileDialog>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pellox {
namespace {

using test::LoopbackHttpServer;
using test::ScriptedReply;

constexpr auto kernelWait = 120s;

const QString chartCode = u"import plotly.express as px\n"
                          "fig = px.bar(x=['apples', 'pears', 'plums'], y=[3, 1, 2], title='Fruit sold')\n"
                          "fig"_s;
const QString figureCode = u"import matplotlib.pyplot as plt\nplt.figure(figsize=(4, 2.5))\n_ = plt.plot([1, 2, 3], [2, 1, 3])"_s;
const QString tableCode = u"import pandas as pd\npd.DataFrame({'fruit': ['apples', 'pears'], 'sold': [3, 1]})"_s;
const QString counterCode = u"counter = 1"_s;
// Passes once after the line above, fails when run again on its own.
const QString checkCode = u"counter += 1\nassert counter == 2, counter\nprint('counter', counter)"_s;

QJsonObject code(const QString &source)
{
    return {{u"code"_s, source}};
}

class NotebookEndToEnd : public test::AppHarness {
protected:
    void SetUp() override { ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter))); }
    void TearDown() override { Keychain::remove(keychainAccount(Backend::openRouter)); }

    static WorkspaceViewModel &workspace() { return WorkspaceViewModel::shared(); }

    AgentViewModel &openSession(const QString &name)
    {
        const QString folder = projects().path(name);
        AgentViewModel &session = test::openNewSession(folder);
        session.setBackend(Backend::openRouter);
        session.setModel(ModelCatalog::defaultCloud.toString());
        session.setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
        session.setApprovalPolicy(ApprovalPolicy::autoApproveAll);
        // The kernel starts at once on Debian's python3, outside the sandbox.
        session.setSandboxDisabled(true);
        return session;
    }

    void runTurn(AgentViewModel &session, const QString &message)
    {
        auto *field = waitForVisible<ComposerField>(u"composerField"_s);
        ASSERT_TRUE(field);
        type(field, message);
        key(field, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return session.isRunning(); }, 10s));
        ASSERT_TRUE(waitFor([&] { return !session.isRunning(); }, kernelWait));
    }

    // Clicks a card's control after bringing its row on screen.
    void clickCard(NotebookView &view, AgentViewModel &session, int row, QRect NotebookCellView::Geometry::*rect)
    {
        QListView *list = view.listView();
        // Rows measured afresh (a diff computed meanwhile changes a height), then the row on screen.
        list->doItemsLayout();
        list->scrollTo(list->model()->index(row, 0));
        ASSERT_TRUE(waitFor([&] { return list->viewport()->rect().intersects(view.cardRect(row)); }));
        const QRect card = view.cardRect(row);
        ASSERT_TRUE(list->viewport()->rect().intersects(card)) << "row " << row << " is off screen";
        const NotebookCellView::Geometry g = view.cellView()->geometry(session.notebook().cells.at(row), card.width());
        ASSERT_FALSE((g.*rect).isEmpty()) << "row " << row;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, card.topLeft() + (g.*rect).center());
        QCoreApplication::processEvents();
    }

    static int rowOf(const AgentViewModel &session, const QString &source)
    {
        const QList<Cell> &cells = session.notebook().cells;
        for (int row = 0; row < cells.size(); ++row) {
            if (cells[row].source == source)
                return row;
        }
        return -1;
    }

    test::KeyringLock keyringLock;
    LoopbackHttpServer server;
};

TEST_F(NotebookEndToEnd, ChartFigureAndTableFromRunCodeShowAsCellsAndInTheKeptArtifactsPage)
{
    start();
    AgentViewModel &session = openSession(u"fruit"_s);
    test::scriptTurn(server, {
        {.toolName = u"run_code"_s, .toolArguments = code(chartCode)},
        {.toolName = u"run_code"_s, .toolArguments = code(figureCode)},
        {.toolName = u"run_code"_s, .toolArguments = code(tableCode)},
        {.text = u"Here are the **fruit** numbers."_s},
    });
    runTurn(session, u"Chart the fruit sold."_s);
    for (const QString &source : {chartCode, figureCode, tableCode})
        ASSERT_GE(rowOf(session, source), 0) << source.toStdString();
    const Cell chartCell = session.notebook().cells.at(rowOf(session, chartCode));
    ASSERT_TRUE(NotebookRenderer::hasChart(chartCell.outputs));
    EXPECT_FALSE(NotebookCellLogic::richSelection(session.notebook().cells.at(rowOf(session, figureCode)).outputs).isEmpty());
    EXPECT_FALSE(NotebookCellLogic::richSelection(session.notebook().cells.at(rowOf(session, tableCode)).outputs).isEmpty());

    // The notebook: the cards, the chart's web view 500 tall.
    EXPECT_EQ(session.artifactsWeb().view(), nullptr); // the artifacts panel was never shown
    click(waitForVisible<QPushButton>(u"notebookToggle"_s));
    auto *notebook = waitForVisible<NotebookView>(u"NotebookView"_s);
    ASSERT_TRUE(notebook);
    const int chartRow = rowOf(session, chartCode);
    // Brought to the top, again after any of the view's own scrolls to the bottom as it appears.
    ASSERT_TRUE(waitFor([&] {
        notebook->listView()->scrollTo(notebook->listView()->model()->index(chartRow, 0), QAbstractItemView::PositionAtTop);
        const QWidget *lent = notebook->pool().lentTo(chartCell.id);
        return lent && lent->isVisible();
    }));
    EXPECT_EQ(notebook->pool().lentTo(chartCell.id)->height(), 500);
    QTest::qWait(1500); // the chart draws; for the screenshot only
    screenshot(u"notebook-chart"_s);

    // The artifacts panel: every renderable output in one page of the one kept web view.
    click(waitForVisible(u"artifactsToggle"_s));
    auto *artifacts = waitForVisible<ArtifactsView>(u"ArtifactsView"_s);
    ASSERT_TRUE(artifacts);
    EXPECT_FALSE(artifacts->showsEmptyState());
    ASSERT_NE(session.artifactsWeb().view(), nullptr);
    auto *kept = qobject_cast<QWidget *>(session.artifactsWeb().view());
    const QList<Output> renderable = ArtifactsPanel::outputs(session.notebook());
    EXPECT_EQ(artifacts->outputsView()->pageText(), NotebookRenderer::document(renderable));
    EXPECT_GE(renderable.size(), 3);
    // The probes see the page from its next load on.
    test::Probes::load().install(kept);
    test::evaluate(kept, u"(location.reload(), true)"_s, false);
    const QJsonObject reports = test::frameReports(kept);
    const QJsonObject chartReport = test::reportOf(reports, u"chart"_s);
    EXPECT_GT(chartReport[u"svgs"].toInt(), 0);
    EXPECT_EQ(test::evaluate(kept, u"document.querySelectorAll('.item').length"_s, false).toInt(), renderable.size());
    screenshot(u"artifacts"_s);

    // Closed and opened again: the same view, no page load.
    QSignalSpy loads(kept, SIGNAL(loadStarted()));
    click(waitForVisible(u"closeArtifacts"_s));
    ASSERT_TRUE(waitFor([&] { return !session.showArtifacts(); }));
    click(waitForVisible(u"artifactsToggle"_s));
    ASSERT_TRUE(waitForVisible<ArtifactsView>(u"ArtifactsView"_s));
    EXPECT_EQ(session.artifactsWeb().view(), kept);
    EXPECT_TRUE(kept->isVisible());
    test::evaluate(kept, u"true"_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(loads.count(), 0);

    // "⤓ PNG": the save dialog, and a PNG twice the chart's size. The page
    // followed the screenshots' scheme switches: its frames are drawn first.
    test::frameReports(kept);
    test::evaluate(kept, test::clickInChart(u".px-dl"_s));
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *found = qobject_cast<QFileDialog *>(top);
            if (found && found->objectName() == u"chartSaveDialog"_s && found->isVisible())
                dialog = found;
        }
        return dialog != nullptr;
    }, 60s));
    screenshot(u"save-chart"_s, dialog, false);
    // The proposed name, in a folder of the test's.
    dialog->setDirectory(projects().root());
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    EXPECT_EQ(dialog->selectedFiles().first(), projects().path(u"chart.png"_s));
    static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, which QDialog makes public
    QImage saved;
    ASSERT_TRUE(waitFor([&] { return saved.load(projects().path(u"chart.png"_s), "PNG"); }, 60s))
        << workspace().notice().value_or(u"no notice"_s).toStdString() << " in "
        << QDir(projects().root()).entryList().join(u' ').toStdString();
    EXPECT_EQ(saved.size(), QSize(chartReport[u"w"].toInt() * 2, chartReport[u"h"].toInt() * 2));

    // Another session keeps its own kept web view, made when its panel is first shown.
    AgentViewModel &other = openSession(u"second"_s);
    EXPECT_EQ(other.artifactsWeb().view(), nullptr);
    other.setShowArtifacts(true);
    // The selected session's pane is the one shown.
    ASSERT_TRUE(waitFor([&] {
        for (ArtifactsView *panel : mainWindow().findChildren<ArtifactsView *>()) {
            if (panel->isVisible() && panel->showsEmptyState())
                return true;
        }
        return false;
    }));
    EXPECT_EQ(other.artifactsWeb().view(), nullptr); // nothing to show yet: no web view
    Notebook charted = other.notebook();
    charted.cells = {chartCell};
    other.setNotebook(charted);
    ASSERT_TRUE(waitFor([&] { return other.artifactsWeb().view() != nullptr; }));
    EXPECT_NE(other.artifactsWeb().view(), session.artifactsWeb().view());
    EXPECT_EQ(session.artifactsWeb().view(), kept);
}

TEST_F(NotebookEndToEnd, AFailedRerunOffersRunAllAboveAndTheFullScreenCellRunsAnEditedDraft)
{
    start();
    AgentViewModel &session = openSession(u"counter"_s);
    test::scriptTurn(server, {
        {.toolName = u"run_code"_s, .toolArguments = code(counterCode)},
        {.toolName = u"run_code"_s, .toolArguments = code(checkCode)},
        {.text = u"The counter checks out."_s},
    });
    runTurn(session, u"Check the counter."_s);
    for (const QString &source : {counterCode, checkCode})
        ASSERT_GE(rowOf(session, source), 0) << source.toStdString();
    click(waitForVisible<QPushButton>(u"notebookToggle"_s));
    auto *notebook = waitForVisible<NotebookView>(u"NotebookView"_s);
    ASSERT_TRUE(notebook);

    // Run the check again: it fails, and the call to action offers "Run all above", which mends it.
    const int checkRow = rowOf(session, checkCode);
    const QUuid checkID = session.notebook().cells.at(checkRow).id;
    clickCard(*notebook, session, checkRow, &NotebookCellView::Geometry::run);
    ASSERT_TRUE(waitFor([&] { return session.runErrored().contains(checkID) && !session.rerunningCell(); }, kernelWait));
    const auto geometry = [&] {
        return notebook->cellView()->geometry(session.notebook().cells.at(checkRow), notebook->cardRect(checkRow).width());
    };
    EXPECT_FALSE(geometry().cta.isEmpty());
    EXPECT_TRUE(notebookStreamText(session.notebook().cells.at(checkRow).outputs).contains(u"AssertionError"_s));
    notebook->listView()->scrollToBottom();
    QCoreApplication::processEvents();
    screenshot(u"errored"_s);
    clickCard(*notebook, session, checkRow, &NotebookCellView::Geometry::ctaButton);
    ASSERT_TRUE(waitFor([&] { return !session.runErrored().contains(checkID) && !session.rerunningCell(); }, kernelWait));
    EXPECT_TRUE(geometry().cta.isEmpty());
    EXPECT_EQ(notebookStreamText(session.notebook().cells.at(checkRow).outputs), u"counter 2"_s);

    // Full screen: an edited draft runs with Ctrl+R; Escape leaves.
    clickCard(*notebook, session, rowOf(session, counterCode), &NotebookCellView::Geometry::expand);
    auto *full = waitForVisible<FullScreenCellView>(u"FullScreenCellView"_s);
    ASSERT_TRUE(full);
    ASSERT_TRUE(full->editor());
    full->editor()->setPlainText(u"counter = 10\nprint('counter is', counter)"_s);
    full->editor()->setFocus();
    key(&mainWindow(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] {
        const Cell &cell = session.notebook().cells.at(rowOf(session, u"counter = 10\nprint('counter is', counter)"_s));
        return !session.rerunningCell() && notebookStreamText(cell.outputs) == u"counter is 10"_s;
    }, kernelWait));
    screenshot(u"full-screen-ran"_s);
    key(&mainWindow(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !session.fullScreenCell(); }));
    EXPECT_TRUE(waitFor([&] { return !find<FullScreenCellView>(u"FullScreenCellView"_s); }));

    // File ▸ Export Notebook as Jupyter: the save dialog in the working folder, then the file and its notice.
    QAction *exportItem = menuAction(&mainWindow(), MenuCommand::exportNotebookAsJupyter);
    ASSERT_TRUE(exportItem);
    EXPECT_TRUE(exportItem->isEnabled());
    EXPECT_EQ(exportItem->shortcut(), QKeySequence(u"Ctrl+Shift+E"_s));
    exportItem->trigger();
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *found = qobject_cast<QFileDialog *>(top);
            if (found && found->objectName() == u"notebookExportDialog"_s && found->isVisible())
                dialog = found;
        }
        return dialog != nullptr;
    }));
    const QString expected = QDir(session.workingDirectory().toLocalFile())
                                 .filePath(NotebookExporter::defaultFileName(session.sessionTitle(), ExportFormat::jupyter));
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    EXPECT_EQ(dialog->selectedFiles().first(), expected);
    screenshot(u"export-dialog"_s, dialog, false);
    static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, which QDialog makes public
    ASSERT_TRUE(waitFor([&] { return QFile::exists(expected); }));
    EXPECT_TRUE(waitFor([&] { return workspace().notice() == u"Exported "_s + QFileInfo(expected).fileName(); }));
    EXPECT_EQ(IpynbInterop::importNotebook([&] {
                  QFile file(expected);
                  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
              }()).cells.size(),
              session.notebook().cells.size());

}

} // namespace
} // namespace pellox
