// The notebook view, its cards and the full-screen cell on the test display
// over a real session model: every look with its controls, the expand
// targets, the web views lent only to cards on screen, real notebooks from
// Debian's nbsphinx documentation, and a draft edited and run full screen in
// the real kernel. Each state saved light and dark.
#include "AppModel/Notebook/NotebookCellLogic.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Notebook/FullScreenCellView.h"
#include "AppUI/Notebook/NotebookCellView.h"
#include "AppUI/Notebook/NotebookView.h"
#include "AppUI/Notebook/RichOutputProbes.h"
#include "AppUI/Notebook/RichOutputsWebView.h"
#include "AppUI/Shell/WebEngineStart.h"
#include "NotebookKit/IpynbInterop.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/app/Screenshots.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

Cell cellOf(CellKind kind, QString source, JSONValue::Object metadata = {}, QList<Output> outputs = {})
{
    Cell made;
    made.id = QUuid::createUuid();
    made.kind = std::move(kind);
    made.language = made.kind.kind() == CellKind::Kind::code ? std::optional(Language::python) : std::nullopt;
    made.source = std::move(source);
    made.metadata = std::move(metadata);
    made.outputs = std::move(outputs);
    return made;
}

Output html(const QString &text)
{
    return Output(MimeBundle{JSONValue::Object{{MimeType::html, JSONValue::string(text)}}});
}

class NotebookViewTest : public ::testing::Test {
protected:
    ~NotebookViewTest() override
    {
        if (model.kernel())
            runTask(model.kernel()->shutdown(), kernelDeadline);
        window.reset();
        QCoreApplication::processEvents();
    }

    template <typename View, typename... Args>
    View &open(QSize size, Args &&...args)
    {
        window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        auto *view = new View(model, std::forward<Args>(args)..., window.get());
        column->addWidget(view);
        window->resize(size);
        Kit::applyScheme(window.get(), ColorScheme::light);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
        return *view;
    }

    void setCells(QList<Cell> cells)
    {
        Notebook notebook = model.notebook();
        notebook.cells = std::move(cells);
        model.setNotebook(notebook);
        QCoreApplication::processEvents();
    }

    void screenshot(const QString &state)
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString folder = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
        for (const auto &[scheme, name] : {std::pair{ColorScheme::light, u"light"_s}, {ColorScheme::dark, u"dark"_s}}) {
            Kit::applyScheme(window.get(), scheme);
            QTest::qWait(200); // the web views paint their frames; for the screenshot only
            EXPECT_FALSE(saveScreenshot(*window, folder + u'/' + state + u'-' + name).isEmpty());
        }
        Kit::applyScheme(window.get(), ColorScheme::light);
        QCoreApplication::processEvents();
    }

    // Clicks a card's control (`rect` in card coordinates) after bringing its row on screen.
    void click(NotebookView &view, int row, QRect NotebookCellView::Geometry::*rect)
    {
        QListView *list = view.listView();
        // Rows measured afresh (a diff computed meanwhile changes a height), then the row on screen.
        list->doItemsLayout();
        list->scrollTo(list->model()->index(row, 0));
        QTest::qWait(100);
        const QRect card = view.cardRect(row);
        ASSERT_TRUE(list->viewport()->rect().intersects(card)) << "row " << row << " is off screen";
        const NotebookCellView::Geometry g = view.cellView()->geometry(model.notebook().cells.at(row), card.width());
        ASSERT_FALSE((g.*rect).isEmpty()) << "row " << row;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, card.topLeft() + (g.*rect).center());
        QCoreApplication::processEvents();
    }

    TempWorkspace folder;
    AgentViewModel model{QUrl::fromLocalFile(folder.root()), std::nullopt, std::nullopt, nullptr};
    std::unique_ptr<QWidget> window;
};

TEST_F(NotebookViewTest, AnEmptyNotebookShowsItsEmptyState)
{
    NotebookView &view = open<NotebookView>({900, 600});
    EXPECT_TRUE(view.showsEmptyState());
    screenshot(u"empty"_s);
    setCells({cellOf(CellKind::code(), u"1 + 1"_s)});
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_EQ(view.listView()->model()->rowCount(), 1);
}

TEST_F(NotebookViewTest, EveryLookWithItsControlsAndExpandTargets)
{
    ASSERT_NE(WebEngineStart::ensureReady(), nullptr);
    folder.write(u"report.md"_s, "# Report\n");
    SubagentLane lane;
    lane.id = u"r1"_s;
    lane.name = u"scout"_s;
    lane.phase = SubagentLane::Phase::completed;
    lane.lastActivity = u"→ read_file data.csv"_s;
    lane.startedAt = QDateTime::currentDateTimeUtc();
    const QString lanes = QString::fromUtf8(QJsonDocument(QJsonArray{lane.toJson()}).toJson(QJsonDocument::Compact));
    Cell errored = cellOf(CellKind::code(), u"total = sales['q3'].sum()"_s, {},
                          {Output(ExecError{.name = u"NameError"_s, .message = u"name 'sales' is not defined"_s,
                                            .traceback = {}})});
    setCells({
        cellOf(CellKind::markdown(), u"Plot the quarterly sales"_s, {{u"role"_s, JSONValue::string(u"user"_s)}}),
        cellOf(CellKind::markdown(), u"**Sure** — here is the chart and a table."_s,
               {{u"role"_s, JSONValue::string(u"assistant"_s)}}),
        cellOf(CellKind::code(), u"import pandas as pd\nprint('loaded')\npd.DataFrame({'q': [1, 2]})"_s, {},
               {Output(Stream{.text = u"loaded\n"_s}), html(u"<table><tr><th>q</th></tr><tr><td>1</td></tr></table>"_s)}),
        errored,
        cellOf(CellKind::diff(), u"edit app.py"_s,
               {{u"diff.path"_s, JSONValue::string(u"app.py"_s)}, {u"diff.kind"_s, JSONValue::string(u"modify"_s)},
                {u"diff.before"_s, JSONValue::string(u"a = 1\nb = 2\n"_s)},
                {u"diff.after"_s, JSONValue::string(u"a = 1\nb = 3\n"_s)}}),
        cellOf(CellKind::subagents(), QString(),
               {{u"subagents"_s, JSONValue::string(lanes)}, {u"subagents.summary"_s, JSONValue::string(u"1 done"_s)}}),
        cellOf(CellKind::richDoc(), folder.path(u"report.md"_s)),
        cellOf(CellKind::code(), u"\n\nx = 42\n"_s, {{u"collapsed"_s, JSONValue::boolean(true)}}),
    });
    model.setRunErrored({errored.id});
    NotebookView &view = open<NotebookView>({960, 760});
    ASSERT_EQ(view.listView()->model()->rowCount(), 8);
    QTest::qWait(300);
    screenshot(u"bottom"_s);
    view.listView()->scrollToTop();
    QTest::qWait(300);
    screenshot(u"top"_s);

    const auto geometry = [&](int row) {
        return view.cellView()->geometry(model.notebook().cells.at(row), view.cardRect(row).width());
    };
    // Conversation, diff and sub-agent cards have neither run nor expand controls.
    for (int row : {0, 1, 4, 5}) {
        EXPECT_TRUE(geometry(row).run.isEmpty()) << row;
        EXPECT_TRUE(geometry(row).expand.isEmpty()) << row;
    }
    EXPECT_FALSE(geometry(4).diff.isEmpty());
    EXPECT_FALSE(geometry(2).web.isEmpty());
    EXPECT_EQ(geometry(2).web.height(), 340);
    EXPECT_FALSE(geometry(3).cta.isEmpty()); // errored: "Run all above"
    EXPECT_TRUE(geometry(2).cta.isEmpty());
    EXPECT_EQ(geometry(7).height, geometry(7).header.height()); // collapsed: header only

    // The table card borrowed a web view placed over its outputs region.
    view.listView()->scrollTo(view.listView()->model()->index(2, 0));
    QTest::qWait(100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.lender().lent().contains(model.notebook().cells.at(2).id); }, 5000));
    RichOutputsWebView *web = view.lender().lent().value(model.notebook().cells.at(2).id);
    EXPECT_EQ(web->geometry(), geometry(2).web.translated(view.cardRect(2).topLeft()));

    // Toggle collapses through the model; expand opens the file, then (gone) the cell.
    click(view, 2, &NotebookCellView::Geometry::toggle);
    EXPECT_TRUE(NotebookCellLogic::isCollapsed(model.notebook().cells.at(2)));
    click(view, 6, &NotebookCellView::Geometry::expand);
    EXPECT_EQ(model.fullScreenFile(), QUrl::fromLocalFile(folder.path(u"report.md"_s)));
    model.setFullScreenFile(std::nullopt);
    QFile::remove(folder.path(u"report.md"_s));
    click(view, 6, &NotebookCellView::Geometry::expand);
    EXPECT_EQ(model.fullScreenCell(), model.notebook().cells.at(6).id);
    EXPECT_EQ(model.fullScreenFile(), std::nullopt);
}

TEST_F(NotebookViewTest, ScrollingTwoHundredCellsKeepsTheWebViewsAtThePoolSize)
{
    ASSERT_NE(WebEngineStart::ensureReady(), nullptr);
    QList<Cell> cells;
    for (int i = 0; i < 200; ++i)
        cells << cellOf(CellKind::code(), u"table(%1)"_s.arg(i), {},
                        {html(u"<table><tr><td>row %1</td></tr></table>"_s.arg(i))});
    setCells(cells);
    NotebookView &view = open<NotebookView>({900, 900});
    QScrollBar *bar = view.listView()->verticalScrollBar();
    bar->setValue(0);
    int mostShown = 0;
    for (int value = 0; value <= bar->maximum(); value += 600) {
        bar->setValue(value);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        int shown = 0;
        for (auto *child : view.listView()->viewport()->findChildren<RichOutputsWebView *>())
            shown += child->isVisible() ? 1 : 0;
        mostShown = std::max(mostShown, shown);
        EXPECT_LE(view.lender().made(), WebViewLender::capacity);
        EXPECT_LE(view.lender().lent().size(), WebViewLender::capacity);
    }
    EXPECT_GT(mostShown, 0);
    EXPECT_EQ(view.listView()->viewport()->findChildren<RichOutputsWebView *>().size(), view.lender().made());
}

TEST_F(NotebookViewTest, RealNotebooksFromNbsphinxShowEveryCell)
{
    ASSERT_NE(WebEngineStart::ensureReady(), nullptr);
    const QDir data(testData(u"notebooks/nbsphinx"_s));
    const QStringList files = data.entryList({u"*.ipynb"_s}, QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), 7);
    NotebookView &view = open<NotebookView>({960, 760});
    for (const QString &file : files) {
        QFile in(data.filePath(file));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const Notebook imported = IpynbInterop::importNotebook(in.readAll());
        ASSERT_FALSE(imported.cells.isEmpty()) << file.toStdString();
        setCells(imported.cells);
        EXPECT_EQ(view.listView()->model()->rowCount(), imported.cells.size()) << file.toStdString();
        // Every card has room for what it draws.
        for (int row = 0; row < imported.cells.size(); ++row)
            EXPECT_GT(view.listView()->visualRect(view.listView()->model()->index(row, 0)).height(), 0);
        view.listView()->scrollToTop();
        QTest::qWait(100);
        screenshot(QFileInfo(file).baseName());
    }
}

TEST_F(NotebookViewTest, FullScreenCellEditsADraftRunsItWithCtrlRAndLeavesWithEscape)
{
    model.setSandboxDisabled(true);
    Cell code = cellOf(CellKind::code(), u"print('stored')"_s);
    setCells({code, cellOf(CellKind::markdown(), u"notes"_s)});
    model.setFullScreenCell(code.id);

    // Nothing sent: the stored source stays after leaving.
    {
        FullScreenCellView &view = open<FullScreenCellView>({900, 640}, code.id);
        EXPECT_EQ(view.findChild<QLabel *>(u"fullScreenStatus"_s)->text(), u"No output."_s);
        EXPECT_EQ(view.editor()->toPlainText(), u"print('stored')"_s);
        EXPECT_GE(view.editor()->minimumHeight(), 120);
        EXPECT_EQ(view.findChild<QPushButton *>(u"runCell"_s)->toolTip(),
                  u"Re-run this code in the session kernel (Ctrl+R)"_s);
        view.editor()->setPlainText(u"print('edited')"_s);
        view.findChild<QToolButton *>(u"exitFullScreen"_s)->click();
        EXPECT_EQ(model.fullScreenCell(), std::nullopt);
        EXPECT_EQ(model.notebook().cells.at(0).source, u"print('stored')"_s);
    }

    model.setFullScreenCell(code.id);
    FullScreenCellView &view = open<FullScreenCellView>({900, 640}, code.id);
    view.editor()->setFocus();
    view.editor()->setPlainText(u"print('edited')"_s);
    QTest::keyClick(view.editor(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(model.notebook().cells.at(0).source, u"print('edited')"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rerunningCell() == code.id; }, 10'000)
                || !model.notebook().cells.at(0).outputs.isEmpty());
    EXPECT_FALSE(view.findChild<QPushButton *>(u"runCell"_s)->isEnabled() && model.rerunningCell() == code.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.rerunningCell() && !model.notebook().cells.at(0).outputs.isEmpty(); },
                                int(std::chrono::milliseconds(kernelDeadline).count())));
    EXPECT_EQ(view.findChild<QLabel *>(u"fullScreenStream"_s)->text(), u"edited"_s);
    screenshot(u"ran"_s);
    QTest::keyClick(view.editor(), Qt::Key_Escape);
    EXPECT_EQ(model.fullScreenCell(), std::nullopt);

    // Another kind: no editor, no run buttons; a cell gone: "Artifact" and nothing below.
    FullScreenCellView &notes = open<FullScreenCellView>({900, 640}, model.notebook().cells.at(1).id);
    EXPECT_EQ(notes.editor(), nullptr);
    EXPECT_FALSE(notes.findChild<QPushButton *>(u"runCell"_s)->isVisible());
    EXPECT_EQ(notes.findChild<QLabel *>(u"fullScreenStatus"_s)->text(), u"No output."_s);
    FullScreenCellView &gone = open<FullScreenCellView>({900, 640}, QUuid::createUuid());
    EXPECT_EQ(gone.findChild<QLabel *>(u"fullScreenCellTitle"_s)->text(), u"Artifact"_s);
    EXPECT_FALSE(gone.findChild<QPushButton *>(u"runAllAbove"_s)->isVisible());
    screenshot(u"gone"_s);
}

} // namespace
