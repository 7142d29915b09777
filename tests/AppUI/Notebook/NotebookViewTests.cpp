// The notebook view, its cards and the full-screen cell on the test display
// over a real session model: every look with its controls, the expand
// targets, the web views lent only to cards on screen, real notebooks from
// Debian's nbsphinx documentation, and a draft edited and run full screen in
// the real kernel. Each state saved light and dark.
#include "AppModel/Notebook/NotebookCellLogic.h"
#include "AppModel/Notebook/NotebookCellsModel.h"
#include "Support/Ids.h"
#include "AgentCore/SubagentLane.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppUI/Files/DiffView.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Kit/Spinner.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Notebook/FullScreenCellView.h"
#include "AppUI/Notebook/MarkdownLayout.h"
#include "AppUI/Notebook/NotebookCellView.h"
#include "AppUI/Kit/WholeTextView.h"
#include "AppUI/Notebook/MarkdownLayout.h"
#include "KernelKit/PythonKernel.h"
#include "support/StoredShapes.h"
#include "AppUI/Notebook/NotebookView.h"
#include "AppUI/Notebook/RichOutputProbes.h"
#include "AppUI/Notebook/RichOutputsWebView.h"
#include "AppUI/Shell/WebEngineStart.h"
#include "AppUI/Transcript/LiveWidgetPool.h"
#include "AppUI/Transcript/SubagentsCardView.h"
#include "NotebookKit/IpynbInterop.h"
#include "support/Deadlines.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/app/DrivenClock.h"
#include "support/app/SchemeScreenshots.h"
#include "support/app/Screenshots.h"

#include <QApplication>
#include <QClipboard>
#include <QWheelEvent>
#include <QDir>
#include <cmath>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// Builds a cell with a fresh random id, so two cells with equal content still count as different
// ones and pools keyed by id never mix them up. A language is set for code cells alone; the other
// kinds leave it empty.
Cell cellOf(CellKind kind, QString source, JSONValue::Object metadata = {}, QList<Output> outputs = {})
{
    Cell made;
    made.id = QUuid::createUuid();
    made.kind = std::move(kind);
    // Reads the kind back from the cell, because the parameter was moved from on the step before
    // and no longer holds a usable value.
    made.language = made.kind.kind() == CellKind::Kind::code ? std::optional(Language::python) : std::nullopt;
    made.source = std::move(source);
    made.metadata = std::move(metadata);
    made.outputs = std::move(outputs);
    return made;
}

// Wraps the text in a bundle whose one entry is HTML. A code cell with such an output is what
// makes a card ask for a web view in the tests below.
Output html(const QString &text)
{
    return Output(MimeBundle{JSONValue::Object{{MimeType::html, JSONValue::string(text)}}});
}

// Holds a session model over a temporary folder and at most one window on it. Tests change the
// model first or while the window is up, then read back geometry, pool loans or model state.
// Because the window is light except inside screenshot(), measurements and grabs taken around a
// screenshot can be compared.
class NotebookViewTest : public ::testing::Test {
protected:
    ~NotebookViewTest() override
    {
        // A kernel exists only in a test that ran code. It is shut down and waited for first,
        // while the model that owns the session is still whole.
        if (model.kernel())
            runTask(model.kernel()->shutdown(), kernelDeadline);
        // The view was built on a reference to the model, so it has to go before the model does.
        // Events still queued are then delivered while the model and folder are alive.
        window.reset();
        QCoreApplication::processEvents();
    }

    template <typename View, typename... Args>
    View &open(QSize size, Args &&...args)
    {
        // Replaces the window of an earlier call and destroys the view in it, so references and
        // lambdas over that earlier view must not be used after a second open().
        window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        // The model goes in first, any extra arguments (a clock, a cell id) next, and the window
        // last as parent. The window owns the view, and the caller only borrows the returned
        // reference.
        auto *view = new View(model, std::forward<Args>(args)..., window.get());
        column->addWidget(view);
        window->resize(size);
        Kit::applyScheme(window.get(), ColorScheme::light);
        window->show();
        // An EXPECT and not an ASSERT: GoogleTest's fatal assertions return without a value, which
        // a function that returns a reference can't do.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), scaledMs(5000)));
        QCoreApplication::processEvents();
        return *view;
    }

    void setCells(QList<Cell> cells)
    {
        // Works on a copy and swaps the cell list alone, so the notebook's id, metadata and
        // undecoded cells survive. The changed copy is then handed over in one step, which gives
        // the view one change to react to.
        Notebook notebook = model.notebook();
        notebook.cells = std::move(cells);
        model.setNotebook(notebook);
        QCoreApplication::processEvents();
    }

    // Saves the window in both schemes, named after the running test. For instance the state
    // "empty" in AnEmptyNotebookShowsItsEmptyState gives
    // NotebookViewTest.AnEmptyNotebookShowsItsEmptyState/empty-light and the same with -dark.
    void screenshot(const QString &state)
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString shots = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
        for (const auto &[scheme, name] : {std::pair{ColorScheme::light, u"light"_s}, {ColorScheme::dark, u"dark"_s}}) {
            Kit::applyScheme(window.get(), scheme);
            QTest::qWait(200); // the web views paint their frames; for the screenshot only
            EXPECT_FALSE(saveScreenshot(*window, shots + u'/' + state + u'-' + name).isEmpty());
        }
        // Goes back to the scheme open() set, so that what a test measures or grabs next isn't
        // taken in dark.
        Kit::applyScheme(window.get(), ColorScheme::light);
        QCoreApplication::processEvents();
    }

    // Clicks a card's control (`rect` in card coordinates) after bringing its row on screen.
    void click(NotebookView &view, int row, QRect NotebookCellView::Geometry::*rect)
    {
        // The assertions in here end this helper and not the calling test, so a caller goes on
        // after a failed click and its own expectations fail as well.
        QListView *list = view.listView();
        // Rows measured afresh (a diff computed meanwhile changes a height), then the row on screen.
        list->doItemsLayout();
        list->scrollTo(list->model()->index(row, 0));
        ASSERT_TRUE(eventually([&] { return list->viewport()->rect().intersects(view.cardRect(row)); },
                               std::chrono::seconds(5)));
        const QRect card = view.cardRect(row);
        ASSERT_TRUE(list->viewport()->rect().intersects(card)) << "row " << row << " is off screen";
        // Geometry is worked out from the cell and the card's width, with no regard to where the
        // card stands. Its rectangles start at the card's top left, which is why the click adds
        // that corner to reach viewport coordinates.
        const NotebookCellView::Geometry g = view.cellView()->geometry(model.notebook().cells.at(row), card.width());
        // A control the card doesn't show has an empty rectangle. Without this check the click
        // would land near the card's corner and the test would blame the wrong thing.
        ASSERT_FALSE((g.*rect).isEmpty()) << "row " << row;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, card.topLeft() + (g.*rect).center());
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order: window, then model, then folder. The model's folder
    // therefore exists for as long as the model does.
    TempWorkspace folder;
    AgentViewModel model{QUrl::fromLocalFile(folder.root()), std::nullopt, std::nullopt, nullptr};
    std::unique_ptr<QWidget> window;
};

// The notebook taken out of its window while it has the keyboard: the focus
// that leaves the dying view reaches no part of it that is already gone.
TEST_F(NotebookViewTest, TheViewGoesQuietlyWhileItHasTheFocus)
{
    NotebookView &view = open<NotebookView>(QSize(800, 600));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), scaledMs(5000)));
    view.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(eventually([&] {
        // The view may pass the focus on to a widget inside it, so either the view or a descendant
        // counts as having it.
        const QWidget *focused = QApplication::focusWidget();
        return focused && (focused == &view || view.isAncestorOf(focused));
    }));
    // Deleting a child widget takes it out of its parent, so the window doesn't delete it a second
    // time when the fixture resets it. The view goes while the window is still active, which
    // forces the focus to move during its destruction.
    delete &view;
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
}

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
    // The table card further down can borrow a web view only with the web engine up, so the test
    // stops here without it.
    ASSERT_NE(WebEngineStart::ensureReady(), nullptr);
    folder.write(u"report.md"_s, "# Report\n");
    SubagentLane lane;
    lane.id = u"r1"_s;
    lane.name = u"scout"_s;
    lane.phase = SubagentLane::Phase::completed;
    lane.lastActivity = u"→ read_file data.csv"_s;
    lane.startedAt = QDateTime::currentDateTimeUtc();
    // Cell metadata carries the lanes as a string, so the array is written out as JSON text and
    // the card has to decode it again.
    const QString lanes = QString::fromUtf8(QJsonDocument(QJsonArray{lane.toJson()}).toJson(QJsonDocument::Compact));
    // Kept in a variable because its id is needed twice over: in the cell list, and to mark the
    // cell as errored in the model.
    Cell errored = cellOf(CellKind::code(), u"total = sales['q3'].sum()"_s, {},
                          {Output(ExecError{.name = u"NameError"_s, .message = u"name 'sales' is not defined"_s,
                                            .traceback = {}})});
    // The rows checked by number below are: 0 the user's prompt, 1 the assistant's reply, 2 code
    // with a stream and a table, 3 the errored code, 4 a diff, 5 sub-agents, 6 a rich document
    // whose source is a file path, and 7 collapsed code. A cell added in between shifts these
    // numbers.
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
    // An error output alone is not what the test relies on: the run is also marked errored in the
    // model, and row 3 then offers the call to action that row 2 doesn't.
    model.setRunErrored({errored.id});
    NotebookView &view = open<NotebookView>({960, 760});
    ASSERT_EQ(view.listView()->model()->rowCount(), 8);
    // The view's own scrolls to the bottom as it appears are over.
    ASSERT_TRUE(eventually([&] { return view.tracker().pendingScrolls() == 0; }, std::chrono::seconds(5)));
    screenshot(u"bottom"_s);
    view.listView()->scrollToTop();
    QTest::qWait(300);
    screenshot(u"top"_s);

    // Measured anew at each call from the model's current cell and the card's current width, so it
    // stays right after a click has collapsed a card or changed its height.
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
    ASSERT_TRUE(eventually([&] { return view.listView()->viewport()->rect().intersects(view.cardRect(2)); },
                           std::chrono::seconds(5)));
    // The pool lends by cell id and not by row, so the id is fetched once and keeps naming the
    // card even if rows move.
    const QUuid tableCell = model.notebook().cells.at(2).id;
    ASSERT_TRUE(eventually([&] { return view.pool().lentTo(tableCell) != nullptr; }, std::chrono::seconds(5)));
    auto *web = static_cast<RichOutputsWebView *>(view.pool().lentTo(tableCell));
    // The web view lives inside the list's viewport, so its geometry is the card's own rectangle
    // moved by the card's top left corner.
    EXPECT_EQ(web->geometry(), geometry(2).web.translated(view.cardRect(2).topLeft()));

    // Toggle collapses through the model; expand opens the file, then (gone) the cell.
    click(view, 2, &NotebookCellView::Geometry::toggle);
    EXPECT_TRUE(NotebookCellLogic::isCollapsed(model.notebook().cells.at(2)));
    click(view, 6, &NotebookCellView::Geometry::expand);
    EXPECT_EQ(model.fullScreenFile(), QUrl::fromLocalFile(folder.path(u"report.md"_s)));
    // Cleared so that the next click starts from nothing. With the file then deleted, the same
    // control must fall back to the cell, and a leftover file address would hide a wrong result.
    model.setFullScreenFile(std::nullopt);
    QFile::remove(folder.path(u"report.md"_s));
    click(view, 6, &NotebookCellView::Geometry::expand);
    EXPECT_EQ(model.fullScreenCell(), model.notebook().cells.at(6).id);
    EXPECT_EQ(model.fullScreenFile(), std::nullopt);
}

// Stored cells that did not decode show in their places as cards that can't
// be read, with the reason: nothing on them runs, opens or changes the
// notebook, and cells added later come after them. A notebook of such cells
// alone is no empty notebook.
TEST_F(NotebookViewTest, CellsThatDidNotDecodeShowInTheirPlacesAsUnreadable)
{
    // Takes good cells through their real JSON form, so the hand-written broken entries stand
    // among stored cells of the true shape.
    const auto stored = [](const Cell &cell) { return QJsonValue(cell.toJson()); };
    const Cell prompt =
        cellOf(CellKind::markdown(), u"Plot the quarterly sales"_s, {{u"role"_s, JSONValue::string(u"user"_s)}});
    const Cell code = cellOf(CellKind::code(), u"import pandas as pd\nprint('loaded')"_s, {},
                             {Output(Stream{.text = u"loaded\n"_s})});
    const Cell reply = cellOf(CellKind::markdown(), u"**Done** — the chart is above."_s,
                              {{u"role"_s, JSONValue::string(u"assistant"_s)}});
    // Entries 0, 1 and 3 decode. Entry 2 has a number as its source; entry 4 has an id that is no
    // UUID, and a kind of its own. The last literal uses the delimiter j because its text contains
    // a closing bracket followed by a quote, which would end a plain raw string too early.
    const QJsonArray cells{
        stored(prompt),
        stored(code),
        QJsonDocument::fromJson(R"({"id": "7C9E6679-7425-40DE-944B-E07FC1F90AE7", "kind": {"code": {}},
            "source": 42, "outputs": [], "metadata": {}})").object(),
        stored(reply),
        QJsonDocument::fromJson(R"j({"id": "cell-7", "kind": {"spreadsheet": {}}, "source": "=SUM(A1:A9)",
            "outputs": [], "metadata": {}})j").object(),
    };
    const QJsonObject json{{u"id"_s, Ids::uuidText(QUuid::createUuid())},
                           {u"metadata"_s, QJsonObject{{u"schemaVersion"_s, 1}}},
                           {u"cells"_s, cells}};
    model.setNotebook(Notebook::fromJson(json));
    // Undecoded entries are kept apart from the cell list, so the notebook has three cells and two
    // unreadable ones. A list row is then not an index into the cells: row 3 is the reply, which
    // is cell 2.
    ASSERT_EQ(model.notebook().unreadableCells.size(), 2);
    NotebookView &view = open<NotebookView>({900, 700});
    EXPECT_FALSE(view.showsEmptyState());
    auto *rows = static_cast<NotebookCellsModel *>(view.listView()->model());
    ASSERT_EQ(rows->rowCount(), 5);
    for (const int row : {2, 4}) {
        SCOPED_TRACE(row);
        // A row is either unreadable or a cell, never both here; asking for the cell of an
        // unreadable row gives nothing, so callers have to check before they use it.
        ASSERT_TRUE(rows->unreadable(row));
        EXPECT_FALSE(rows->cell(row));
    }
    // The raw strings include the quotation marks, so the reason has to name the JSON field in
    // quotes. Row 4 is refused for its id, although its kind is unusual too.
    EXPECT_TRUE(rows->unreadable(2)->reason.contains(uR"("source")"_s));
    EXPECT_TRUE(rows->unreadable(4)->reason.contains(uR"("id")"_s));
    // Shot once the unreadable cards are laid out in the list.
    ASSERT_TRUE(eventually([&] { return !view.cardRect(2).isEmpty() && !view.cardRect(4).isEmpty(); },
                           std::chrono::seconds(5)));
    screenshot(u"unreadable"_s);

    QListView *list = view.listView();
    for (const int row : {2, 4}) {
        SCOPED_TRACE(row);
        list->scrollTo(rows->index(row));
        QCoreApplication::processEvents();
        const QRect card = view.cardRect(row);
        // Unreadable rows have no cell to measure, so this overload takes the stored entry itself
        // and needs no view object.
        const NotebookCellView::Geometry g = NotebookCellView::geometry(*rows->unreadable(row), card.width());
        // The reason shows under the header, and the card is as tall as both.
        EXPECT_GT(g.rawText.height(), 0);
        EXPECT_GE(list->visualRect(rows->index(row)).height(), g.height);
        EXPECT_TRUE(g.run.isEmpty());
        EXPECT_TRUE(g.expand.isEmpty());
        // Its help is the reason, as on every row that can't be read.
        QHelpEvent help(QEvent::ToolTip, card.center(), list->viewport()->mapToGlobal(card.center()));
        // Sent and not posted, so the handler has run by the time the next line reads the
        // tooltip's text.
        QCoreApplication::sendEvent(list->viewport(), &help);
        EXPECT_EQ(QToolTip::text(), u"Can't be read: "_s + rows->unreadable(row)->reason);
        // Hidden before the next row is asked, so that its text can't be mistaken for the one just
        // shown.
        QToolTip::hideText();
        // Clicks on its header and its text change nothing and open nothing.
        const Notebook before = model.notebook();
        // Both the header and the reason are tried with single and double clicks, since either
        // kind could be what opens or folds an ordinary card. The whole notebook is compared
        // afterwards, which catches a change to any cell.
        for (const QPoint at : {card.topLeft() + g.header.center(), card.topLeft() + g.rawText.center()}) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(model.notebook(), before);
        EXPECT_FALSE(model.fullScreenCell());
        EXPECT_FALSE(model.fullScreenFile());
    }

    // A cell the agent adds comes after every stored one.
    Notebook grown = model.notebook();
    // Appended as the fourth readable cell, it must still come out as row 5, after three readable
    // and two unreadable rows. The unreadable ones keep rows 2 and 4.
    grown.cells.append(cellOf(CellKind::code(), u"x = 42"_s));
    model.setNotebook(grown);
    QCoreApplication::processEvents();
    ASSERT_EQ(rows->rowCount(), 6);
    EXPECT_TRUE(rows->unreadable(2));
    EXPECT_TRUE(rows->unreadable(4));
    ASSERT_TRUE(rows->cell(5));
    EXPECT_EQ(rows->cell(5)->source, u"x = 42"_s);

    Notebook alone = model.notebook();
    // Clearing the cells leaves the two unreadable entries in place, which is why two rows remain
    // and the empty state stays away.
    alone.cells.clear();
    model.setNotebook(alone);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_EQ(rows->rowCount(), 2);
}

// The follow rules, on the transcript's follow tracker and a clock the test
// moves: when each scroll to the bottom lands, in milliseconds after the start.
TEST_F(NotebookViewTest, FollowsTheBottomOnAClockTheTestMoves)
{
    // The view takes its waits from this clock, so no time passes for its scrolls unless the test
    // advances it.
    DrivenClock clock;
    const auto start = clock.now();
    const auto nowMs = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count(); };
    // Takes a moment counted from the start, not a duration: at(1100) after at(1000) moves the
    // clock by 100 ms. The moments must therefore rise from call to call.
    const auto at = [&](qint64 ms) { clock.advance(std::chrono::milliseconds(ms - nowMs())); };
    QList<Cell> cells;
    for (int i = 0; i < 30; ++i)
        cells << cellOf(CellKind::code(), u"print(%1)\nprint(%1 * 2)"_s.arg(i));
    setCells(cells);
    NotebookView &view = open<NotebookView>({700, 500}, clock);
    std::vector<qint64> scrolls;
    // Connected only after the view is up, yet the scroll at 0 is still recorded below: it runs
    // when the clock is first driven. Each entry is the clock's time at the moment the scroll
    // lands.
    QObject::connect(&view, &NotebookView::scrolledToBottom, [&] { scrolls.push_back(nowMs()); });
    // Adds a line to the last cell and keeps the number of cells, which is how streaming looks to
    // the view. A changed count is treated differently, as the new cell further down shows.
    const auto growLastCell = [&] {
        QList<Cell> now = model.notebook().cells;
        now.last().source += u"\nprint('more')"_s;
        setCells(now);
    };

    // Appearing: scrolls now, after 0.1 s and 0.3 s; one layout nudge after 0.05 s.
    at(1000);
    EXPECT_EQ(scrolls, (std::vector<qint64>{0, 100, 300}));
    EXPECT_EQ(view.layoutKicks(), 1);
    QScrollBar *bar = view.listView()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());

    // Streaming into the last cell: at most one scroll per 0.2 s, landing 0.1 s
    // later; the change at 1.1 s is dropped and never caught up.
    scrolls.clear();
    // Grown at 1000, it scrolls at 1100. Growth at 1100 is only 100 ms after the first and is
    // dropped. Growth at 1250 is 250 ms after the first, so it counts and scrolls at 1350. Going
    // on to 2000 shows that nothing is made up for later.
    growLastCell();
    at(1100);
    growLastCell();
    at(1250);
    growLastCell();
    at(2000);
    EXPECT_EQ(scrolls, (std::vector<qint64>{1100, 1350}));

    // Scrolled up, growth does not move the view; a new cell brings following back.
    bar->setValue(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.autoFollow());
    scrolls.clear();
    growLastCell();
    at(2500);
    EXPECT_TRUE(scrolls.empty());
    EXPECT_EQ(bar->value(), 0);
    // Added at 2500. Both scrolls it causes are counted from there: 100 ms gives 2600 and 150 ms
    // gives 2650.
    setCells(QList<Cell>(model.notebook().cells) << cellOf(CellKind::code(), u"print('new')"_s));
    EXPECT_TRUE(view.autoFollow());
    at(3000);
    // The throttled scroll 0.1 s later and the unthrottled one after 0.15 s.
    EXPECT_EQ(scrolls, (std::vector<qint64>{2600, 2650}));
    EXPECT_EQ(bar->value(), bar->maximum());

    // A turn that starts scrolls after 0.15 s; one that ends does not.
    scrolls.clear();
    // Started at 3000, the turn scrolls at 3150. It ends at 3500, and the 500 ms that follow bring
    // no further entry.
    model.setIsRunning(true);
    at(3500);
    model.setIsRunning(false);
    at(4000);
    EXPECT_EQ(scrolls, (std::vector<qint64>{3150}));

    // Emptied and filled again: the layout is nudged as content arrives.
    const int kicks = view.layoutKicks();
    setCells({});
    EXPECT_TRUE(view.showsEmptyState());
    setCells({cellOf(CellKind::code(), u"print(1)"_s)});
    EXPECT_EQ(view.layoutKicks(), kicks + 1);
    // The clock is a local and goes before the fixture's window, so what the view still waits for
    // on it is let go here.
    clock.releaseAll();
}

TEST_F(NotebookViewTest, ScrollingTwoHundredCellsKeepsTheWebViewsAtThePoolSize)
{
    ASSERT_NE(WebEngineStart::ensureReady(), nullptr);
    // Each cell has an HTML output and so wants a web view of its own: 200 requests against the
    // pool's small capacity.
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
        // Counts the web views visible at this scroll position by looking through the viewport's
        // children, independently of what the pool says about itself.
        int shown = 0;
        for (auto *child : view.listView()->viewport()->findChildren<RichOutputsWebView *>())
            shown += child->isVisible() ? 1 : 0;
        mostShown = std::max(mostShown, shown);
        // The first bound is on views made, the second on views out on loan at the moment. Cards
        // that leave the screen have to give theirs back, or later cards would push one of the two
        // past the capacity.
        EXPECT_LE(view.pool().created(), NotebookView::webViewCapacity);
        EXPECT_LE(view.pool().lent(), NotebookView::webViewCapacity);
    }
    // Without this the bounds above would also hold if no web view had ever been shown.
    EXPECT_GT(mostShown, 0);
    // The views found in the viewport match the number the pool made, so none was created past the
    // pool and none was lost on the way.
    EXPECT_EQ(view.listView()->viewport()->findChildren<RichOutputsWebView *>().size(), view.pool().created());
}

TEST_F(NotebookViewTest, AHiddenNotebookLaysOutNoCardAndAShownOneKeepsOnlyTheCardsOnScreen)
{
    NotebookView &view = open<NotebookView>({900, 600});
    // Hidden before the cells arrive, so that filling the model happens entirely behind the chat.
    view.hide();
    QList<Cell> cells;
    for (int i = 0; i < 300; ++i) {
        const bool user = i % 2 == 0;
        cells.append(cellOf(CellKind::markdown(),
                            user ? u"Question %1: what changed in the invoices?"_s.arg(i)
                                 : u"Turn %1 changed **three** things:\n\n- the total\n- the due date\n- the address\n\n"
                                   "The rest is as before, and the tax rate still applies to every line."_s.arg(i),
                            {{u"role"_s, JSONValue::string(user ? u"user"_s : u"assistant"_s)}}));
    }
    setCells(cells);
    QListView *list = view.listView();
    // Asks for the layout outright, so the zero below means that the hidden view declined the work
    // and not that it was merely still waiting to be done.
    list->doItemsLayout();
    QCoreApplication::processEvents();
    // While the chat shows, the notebook's 300 cards are laid out nowhere.
    EXPECT_EQ(view.cellView()->markdownLayouts().size(), 0);

    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->verticalScrollBar()->maximum() > 0; }, 5000));
    const MarkdownLayoutCache &kept = view.cellView()->markdownLayouts();
    // Moves by half a viewport, so each card is painted at some stop. The end is tested after the
    // repaint: the last value may overshoot, the bar holds it at its maximum, and the bottom is
    // painted and checked before the loop leaves.
    for (int value = 0;; value += list->viewport()->height() / 2) {
        list->verticalScrollBar()->setValue(value);
        // Paints at once, where update() would only queue it, so the cache already holds this
        // position's cards when its size is read.
        list->viewport()->repaint();
        EXPECT_LE(kept.size(), kept.capacity()) << "at " << value;
        if (value >= list->verticalScrollBar()->maximum())
            break;
    }
    EXPECT_GT(kept.size(), 0);
    // The cards are the heights their markdown lays out to at the width shown.
    for (int row : {0, 1, 150, 299}) {
        list->scrollTo(list->model()->index(row, 0));
        const QRect card = view.cardRect(row);
        const NotebookCellView::Geometry g = view.cellView()->geometry(cells.at(row), card.width());
        EXPECT_EQ(card.height(), g.height) << "row " << row;
        // Lays the same markdown out independently with the settings a card uses: wrapped code,
        // body font, light scheme and the card's text width. A card's heights are whole pixels
        // while the layout's is fractional, so it is rounded up, which leaves the last line uncut.
        MarkdownLayout fresh;
        fresh.setWrapsCode(true);
        fresh.setStyle(Kit::font(Kit::TextStyle::body), ColorScheme::light);
        fresh.setWidth(g.markdown.width());
        fresh.setMarkdown(cells.at(row).source);
        EXPECT_EQ(g.markdown.height(), int(std::ceil(fresh.height()))) << "row " << row;
    }
    screenshot(u"conversation-bottom"_s);
}

// Hands the notebook's own delegate every row to measure and paint, and
// counts the rows measured.
class CountingDelegate : public QAbstractItemDelegate
{
public:
    // Keeps a reference to the inner delegate without owning it, so that one has to outlive this
    // object.
    CountingDelegate(QAbstractItemDelegate &inner, QObject *parent) : QAbstractItemDelegate(parent), m_inner(inner) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Counts calls and not distinct rows: a row measured twice adds two. The counter is
        // mutable because measuring is const in Qt's delegate interface.
        ++measured;
        return m_inner.sizeHint(option, index);
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        m_inner.paint(painter, option, index);
    }
    mutable int measured = 0;

private:
    QAbstractItemDelegate &m_inner;
};

TEST_F(NotebookViewTest, AnAppendedCellIsTheOnlyOneMeasuredAndTheListLooksAsIfLaidOutAfresh)
{
    NotebookView &view = open<NotebookView>({900, 600});
    QListView *list = view.listView();
    QScrollBar *bar = list->verticalScrollBar();
    // Runs with a short and a long notebook under the same limit on measurements. Work that grew
    // with the number of cells would pass at neither or only at 40.
    for (const int earlier : {40, 400}) {
        SCOPED_TRACE(earlier);
        QList<Cell> cells;
        for (int i = 0; i < earlier; ++i)
            cells.append(cellOf(CellKind::markdown(),
                                i % 2 == 0 ? u"Question %1: which shop sold the most?"_s.arg(i)
                                           : u"Answer %1: the **bakery**, then\n\n- the cinema\n- the shop"_s.arg(i),
                                {{u"role"_s, JSONValue::string(i % 2 == 0 ? u"user"_s : u"assistant"_s)}}));
        setCells(cells);
        // Waits until the list rests at its bottom, since only a view that is following there
        // scrolls to the appended cell.
        ASSERT_TRUE(eventually([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); },
                               std::chrono::seconds(5)));
        // A list view doesn't take ownership of its delegate. The list is only the parent here,
        // and the test puts the real delegate back before it deletes this one.
        auto *counting = new CountingDelegate(*view.cellView(), list);
        list->setItemDelegate(counting);
        // Changing the delegate makes the list measure its rows again. That is finished here so
        // that the count, set to zero next, covers the append alone.
        list->doItemsLayout();
        QCoreApplication::processEvents();

        counting->measured = 0;
        model.recordConversationCell(u"assistant"_s, u"The newest answer: the **bakery** leads, as before."_s);
        ASSERT_EQ(list->model()->rowCount(), earlier + 1);
        // Laid out below the cell before it, at the height its markdown takes, and followed to.
        const Cell newest = model.notebook().cells.last();
        // Polled, because the model has the new row at once while its layout and the scroll to it
        // come later.
        ASSERT_TRUE(eventually(
            [&] {
                const QRect card = list->visualRect(list->model()->index(earlier, 0));
                const QRect before = list->visualRect(list->model()->index(earlier - 1, 0));
                // QRect's bottom() is the last row of pixels inside, so a card that follows
                // without a gap starts at bottom() + 1: a card at 0 with height 50 has its bottom
                // at 49, and the next top is 50.
                return card.top() == before.bottom() + 1 && view.cardRect(earlier).height()
                           == view.cellView()->geometry(newest, view.cardRect(earlier).width()).height
                       && bar->value() == bar->maximum() && list->viewport()->rect().intersects(card);
            },
            std::chrono::seconds(5)));
        QCoreApplication::processEvents();
        // The new cell, and the one before it (no longer the last), whatever the notebook's length.
        EXPECT_LE(counting->measured, 4);

        // What shows is what a layout of every cell shows.
        const QImage appended = list->viewport()->grab().toImage();
        // The scroll position is compared before the pictures, because a shifted list would make
        // them differ even with the same layout. The full layout passes every row through the
        // delegate, so it has to come after the count was checked.
        const int value = bar->value();
        list->doItemsLayout();
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->value(), value);
        EXPECT_TRUE(list->viewport()->grab().toImage() == appended);

        list->setItemDelegate(view.cellView());
        // Deleted after the list has its own delegate back, so the list never points at a deleted
        // one.
        delete counting;
    }
    screenshot(u"appended"_s);
}

TEST_F(NotebookViewTest, RealNotebooksFromNbsphinxShowEveryCell)
{
    ASSERT_NE(WebEngineStart::ensureReady(), nullptr);
    const QDir data(testData(u"notebooks/nbsphinx"_s));
    const QStringList files = data.entryList({u"*.ipynb"_s}, QDir::Files, QDir::Name);
    // Makes sure the test data is there; with an empty folder the loop would check nothing and
    // pass.
    ASSERT_GE(files.size(), 7);
    // One view is used for all the files, so each notebook also has to take over cleanly from the
    // one before, with its cards, heights and borrowed web views.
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

// A sub-agent card draws the transcript's embedded lanes card; code in a
// painted card wraps; a cell being re-run turns the kit's spinner over its
// run button, in the card and full screen.
TEST_F(NotebookViewTest, LanesCardWrappedCodeAndTheRunSpinner)
{
    // The lanes are given a start 75 seconds back, so a card that shows elapsed time has more than
    // a minute to show.
    const auto laneOf = [](QString id, QString name, SubagentLane::Phase phase, QString activity) {
        SubagentLane lane;
        lane.id = std::move(id);
        lane.name = std::move(name);
        lane.phase = phase;
        lane.lastActivity = std::move(activity);
        lane.startedAt = QDateTime::currentDateTimeUtc().addSecs(-75);
        return lane;
    };
    const QList<SubagentLane> lanes = {
        laneOf(u"r1"_s, u"scout"_s, SubagentLane::Phase::completed, u"→ read_file data.csv"_s),
        laneOf(u"r2"_s, u"analyst"_s, SubagentLane::Phase::running, u"→ run_code"_s),
        laneOf(u"r3"_s, u"writer"_s, SubagentLane::Phase::failed, u"quota exceeded"_s),
    };
    QJsonArray encoded;
    for (const SubagentLane &lane : lanes)
        encoded << lane.toJson();
    // Adds up to 416 characters: 17 before the arguments, 320 in them, 78 in the separators and
    // one bracket. That is far wider than the 760-pixel window, whichever way a card treats it.
    const QString longLine = u"result = compute("_s + QStringList(40, u"argument"_s).join(u", "_s) + u")"_s;
    // Held back from the list below and added last. The same source then appears twice, in a
    // painted markdown block that wraps and in a code card that scrolls.
    Cell code = cellOf(CellKind::code(), longLine);
    setCells({
        cellOf(CellKind::subagents(), QString(),
               {{u"subagents"_s, JSONValue::string(QString::fromUtf8(QJsonDocument(encoded).toJson()))}}),
        cellOf(CellKind::subagents(), QString(), {{u"subagents"_s, JSONValue::string(u"[{not json"_s)}}),
        cellOf(CellKind::markdown(), u"Here:\n\n```python\n"_s + longLine + u"\n```\n"_s,
               {{u"role"_s, JSONValue::string(u"assistant"_s)}}),
    });
    // Prompts between, so that the code card can leave the screen.
    QList<Cell> cells = model.notebook().cells;
    for (int i = 0; i < 6; ++i)
        cells << cellOf(CellKind::markdown(), u"Prompt %1"_s.arg(i), {{u"role"_s, JSONValue::string(u"user"_s)}});
    // Taken before the code cell is appended, so the size is that cell's row: three cells and six
    // prompts make it row 9.
    const int codeRow = int(cells.size());
    setCells(cells << code);
    NotebookView &view = open<NotebookView>({760, 480});
    // Past the scrolls to the bottom as the view appears.
    ASSERT_TRUE(eventually([&] { return view.tracker().pendingScrolls() == 0; }, std::chrono::seconds(5)));
    view.listView()->scrollToTop();
    QCoreApplication::processEvents();
    const auto geometry = [&](int row) {
        return view.cellView()->geometry(model.notebook().cells.at(row), view.cardRect(row).width());
    };
    // The lanes card's own measure of three lanes; undecodable lanes draw none.
    const NotebookCellView::Geometry cardGeometry = geometry(0);
    // With a null painter the card draws nothing and returns its height. The list's measure and
    // the transcript's are thus compared through the same function.
    EXPECT_EQ(cardGeometry.lanes.height(),
              SubagentsCardView::paint(nullptr, QRect(0, 0, cardGeometry.lanes.width(), 0), lanes, true, {}, nullptr));
    // Three lanes must take more room than the first one alone, so equal heights above can't come
    // from a card that ignores its lanes.
    EXPECT_GT(cardGeometry.lanes.height(),
              SubagentsCardView::paint(nullptr, QRect(0, 0, cardGeometry.lanes.width(), 0), lanes.mid(0, 1), true, {},
                                       nullptr));
    EXPECT_EQ(geometry(1).lanes.height(), 0);

    // A code block too long for the card wraps onto more lines instead of running past its edge.
    MarkdownLayout clipped;
    clipped.setMarkdown(model.notebook().cells.at(2).source);
    clipped.setWidth(geometry(2).markdown.width());
    EXPECT_LT(clipped.height(), geometry(2).markdown.height());
    MarkdownLayout wrapped;
    wrapped.setWrapsCode(true);
    wrapped.setMarkdown(model.notebook().cells.at(2).source);
    wrapped.setWidth(geometry(2).markdown.width());
    EXPECT_EQ(int(std::ceil(wrapped.height())), geometry(2).markdown.height());
    // Starts at a value that is no valid overflow, so the 0 expected below must have been written
    // by the call. Block 0 is the paragraph "Here:", block 1 the code.
    qreal overflow = -1;
    ASSERT_GE(wrapped.codeBlockAt(wrapped.blockRect(1).center(), &overflow), 0);
    EXPECT_EQ(overflow, 0);
    // The source of a code card keeps its one line: it scrolls sideways instead of wrapping.
    EXPECT_LT(geometry(codeRow).source.height(), 2 * QFontMetrics(Kit::monospacedFont(Kit::TextStyle::callout)).height());
    EXPECT_GT(geometry(codeRow).sourceWidth, geometry(codeRow).source.width());
    screenshot(u"lanes-and-wrapped-code"_s);

    // Re-running: the spinner turns over the run button while the card is on screen.
    Kit::Spinner *spinner = view.runSpinner();
    ASSERT_NE(spinner, nullptr);
    EXPECT_FALSE(spinner->isVisible());
    view.listView()->scrollToBottom();
    // The model names the cell that runs, and the view places its single spinner accordingly. The
    // spinner follows the card off the screen and back without the model changing in between.
    model.setRerunningCell(code.id);
    ASSERT_TRUE(eventually([&] { return spinner->isVisible(); }, std::chrono::seconds(5)));
    // The run button's rectangle is moved into viewport coordinates, the ones the spinner's
    // geometry is in.
    const QRect run = geometry(codeRow).run.translated(view.cardRect(codeRow).topLeft());
    EXPECT_TRUE(run.contains(spinner->geometry().center()));
    screenshot(u"running"_s);
    view.listView()->scrollToTop();
    ASSERT_TRUE(eventually([&] { return !spinner->isVisible(); }, std::chrono::seconds(5))); // its card left the screen
    view.listView()->scrollToBottom();
    ASSERT_TRUE(eventually([&] { return spinner->isVisible(); }, std::chrono::seconds(5)));
    model.setRerunningCell(std::nullopt);
    ASSERT_TRUE(eventually([&] { return !spinner->isVisible(); }, std::chrono::seconds(5)));

    // Full screen: the Run button's label gives way to the spinner, and comes back.
    model.setRerunningCell(code.id);
    // Opening this replaces the notebook's window, so the notebook view, its spinner and the
    // geometry lambda above are finished with from here on.
    FullScreenCellView &full = open<FullScreenCellView>({900, 640}, code.id);
    auto *runButton = full.findChild<QPushButton *>(u"runCell"_s);
    EXPECT_TRUE(full.runSpinner()->isVisible());
    EXPECT_FALSE(runButton->isEnabled());
    EXPECT_TRUE(runButton->text().isEmpty());
    // The spinner's geometry is relative to the button and is compared with the button's own
    // rectangle, so it has to fit inside the button entirely.
    EXPECT_TRUE(runButton->rect().contains(full.runSpinner()->geometry()));
    screenshot(u"full-screen-running"_s);
    test::expectDividersFollowTheScheme(*window);
    model.setRerunningCell(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_FALSE(full.runSpinner()->isVisible());
    EXPECT_EQ(runButton->text(), u"Run"_s);
    EXPECT_TRUE(runButton->isEnabled());
}

TEST_F(NotebookViewTest, ARunningLaneOpensItsTraceAndItsSpinnerTurns)
{
    // The switch is shared by the whole kit and not tied to this view, so its state is remembered
    // and put back at the end for the tests that follow.
    const bool animations = Kit::animationsEnabled();
    Kit::setAnimationsEnabled(true);
    SubagentLane running;
    running.id = u"r1"_s;
    running.name = u"analyst"_s;
    running.phase = SubagentLane::Phase::running;
    running.task = u"Total the invoices"_s;
    running.lastActivity = u"→ run_code"_s;
    running.startedAt = QDateTime::currentDateTimeUtc().addSecs(-10);
    for (int i = 0; i < 3; ++i)
        running.trace.append({i, SubagentTraceEntry::Kind::tool, u"→ read_file invoices-%1.csv"_s.arg(i)});
    SubagentLane done;
    done.id = u"r2"_s;
    done.name = u"scout"_s;
    done.phase = SubagentLane::Phase::completed;
    done.task = u"Count the rows"_s;
    QJsonArray encoded{running.toJson(), done.toJson()};
    setCells({cellOf(CellKind::subagents(), QString(),
                     {{u"subagents"_s, JSONValue::string(QString::fromUtf8(QJsonDocument(encoded).toJson()))}})});
    NotebookView &view = open<NotebookView>({760, 480});
    QWidget *viewport = view.listView()->viewport();
    // Decoded from the stored cell as the card does it, and used below to measure lanes on exactly
    // the data the card shows.
    const QList<SubagentLane> lanes = NotebookCellLogic::subagentLanes(model.notebook().cells.at(0));
    ASSERT_EQ(lanes.size(), 2);
    const auto geometry = [&] { return view.cellView()->geometry(model.notebook().cells.at(0), view.cardRect(0).width()); };
    // Finds a lane's rectangle in the viewport. The open lanes are passed along because an open
    // trace pushes the lanes below it down. A lane that isn't there gives an empty rectangle.
    const auto laneOnScreen = [&](const QString &id) {
        const NotebookCellView::Geometry g = geometry();
        const std::optional<QRect> lane = SubagentsCardView::laneRect(
            g.lanes, lanes, true, view.cellView()->expandedLanes(model.notebook().cells.at(0).id), id, viewport);
        return lane ? lane->translated(view.cardRect(0).topLeft()) : QRect();
    };
    const int folded = geometry().height;

    // The running lane's spinner turns: its pixels change while nothing else does.
    const QRect spinner = QRect(laneOnScreen(u"r1"_s).topLeft() + QPoint(0, 1), QSize(14, 14));
    const QImage before = viewport->grab(spinner).toImage();
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewport->grab(spinner).toImage() != before; }));

    // A tap on the running lane opens its trace, as in the transcript: on the
    // cards' clock the card takes the trace's room as it fades in, held
    // halfway half of it, then all; closing gives it back the same way. The
    // list lays the card out at each step.
    const int laneWidth = geometry().lanes.width();
    // The trace's room is the difference between two null-painter measurements of the same lanes,
    // one with r1 open and one with none. The steps below can then be checked without fixed pixel
    // numbers.
    const int room = SubagentsCardView::paint(nullptr, QRect(0, 0, laneWidth, 0), lanes, true, {u"r1"_s}, nullptr)
        - SubagentsCardView::paint(nullptr, QRect(0, 0, laneWidth, 0), lanes, true, {}, nullptr);
    ASSERT_GT(room, 0);
    // Checks the computed height at once, then waits for the list to give the row that height. One
    // pixel of slack covers halving: a room of 45 gives 22 in whole numbers where the card may
    // round 22.5 up.
    const auto stands = [&](int height) {
        return std::abs(geometry().height - height) <= 1
            && QTest::qWaitFor([&] { return std::abs(view.cardRect(0).height() - geometry().height) <= 1; });
    };
    SubagentsCardView::Motion &motion = view.cellView()->laneMotion();
    // From here the card's animation moves only through stepClock(), so it can be measured halfway
    // without racing real time.
    motion.pauseClock();
    const QPoint runningLane = laneOnScreen(u"r1"_s).center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, runningLane);
    // The lane counts as open as soon as it is clicked, while the card still has its folded
    // height. State changes first and the room follows with the clock.
    EXPECT_EQ(view.cellView()->expandedLanes(model.notebook().cells.at(0).id), QSet<QString>{u"r1"_s});
    EXPECT_TRUE(stands(folded));
    motion.stepClock(SubagentsCardView::Motion::expandMs / 2);
    EXPECT_TRUE(stands(folded + room / 2)) << geometry().height << " from " << folded << " by " << room;
    screenshot(u"lane-opening"_s);
    // Adds a full duration to the half already gone, one and a half in all, so the motion has to
    // stop at the full room and not run past it.
    motion.stepClock(SubagentsCardView::Motion::expandMs);
    EXPECT_TRUE(stands(folded + room)) << geometry().height;
    screenshot(u"lane-open"_s);
    // A finished lane does not open; the running one closes again.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, laneOnScreen(u"r2"_s).center());
    EXPECT_EQ(view.cellView()->expandedLanes(model.notebook().cells.at(0).id), QSet<QString>{u"r1"_s});
    // The point found while the card was folded still hits the lane, because the trace opens below
    // and the card's top stays put.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, runningLane);
    EXPECT_TRUE(view.cellView()->expandedLanes(model.notebook().cells.at(0).id).isEmpty());
    motion.stepClock(SubagentsCardView::Motion::expandMs / 2);
    EXPECT_TRUE(stands(folded + room / 2)) << geometry().height;
    motion.stepClock(SubagentsCardView::Motion::expandMs);
    EXPECT_TRUE(stands(folded)) << geometry().height;
    // With animations off the trace takes and gives back its room at once, the clock standing still.
    Kit::setAnimationsEnabled(false);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, runningLane);
    EXPECT_TRUE(stands(folded + room)) << geometry().height;
    QTest::mouseClick(viewport, Qt::LeftButton, {}, runningLane);
    EXPECT_TRUE(stands(folded)) << geometry().height;
    motion.resumeClock();
    Kit::setAnimationsEnabled(animations);
}

TEST_F(NotebookViewTest, CodeOutputAndConversationTextSelectAndCopyAndCodeScrollsSideways)
{
    const QString longLine = u"result = compute("_s + QStringList(30, u"argument"_s).join(u", "_s) + u")"_s;
    const QString source = u"total = 1250\n"_s + longLine;
    setCells({
        cellOf(CellKind::markdown(), u"The **total** is 1,250 euros."_s, {{u"role"_s, JSONValue::string(u"assistant"_s)}}),
        cellOf(CellKind::code(), source, {}, {Output(Stream{.text = u"1250\nsaved totals.csv\n"_s})}),
    });
    NotebookView &view = open<NotebookView>({760, 560});
    view.listView()->scrollToTop();
    QCoreApplication::processEvents();
    QWidget *viewport = view.listView()->viewport();
    // Gives the text's rectangle in viewport coordinates, or nothing where the card has no text of
    // that sort. Mouse events go to the viewport, so the translation is needed.
    const auto textOf = [&](int row, NotebookCellView::TextRegion region) {
        const QRect card = view.cardRect(row);
        const auto text = view.cellView()->selectableText(model.notebook().cells.at(row), card.width(), region, viewport);
        return text ? std::optional(text->rect.translated(card.topLeft())) : std::nullopt;
    };
    using Region = NotebookCellView::TextRegion;
    // What is copied is the text as shown: the stream without its final line break, and the
    // markdown without its asterisks. The long source line comes back whole, although the card
    // can't show it in its width.
    const struct {
        int row;
        Region region;
        QString copied;
    } cases[] = {
        {1, Region::source, source},
        {1, Region::stream, u"1250\nsaved totals.csv"_s},
        {0, Region::markdown, u"The total is 1,250 euros."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row * 10 + int(c.region));
        const std::optional<QRect> rect = textOf(c.row, c.region);
        ASSERT_TRUE(rect);
        // A drag from the text's start past its end selects all of it; Ctrl+C copies it.
        QTest::mousePress(viewport, Qt::LeftButton, {}, rect->topLeft() + QPoint(1, 3));
        // The press alone makes the view lend a live text widget to this cell, laid exactly over
        // the painted text. The painted card can't hold a selection; the lent widget does.
        const QUuid cell = model.notebook().cells.at(c.row).id;
        ASSERT_EQ(view.textLoan(), cell);
        QWidget *lent = view.livePool().lentTo(cell);
        ASSERT_TRUE(lent);
        EXPECT_TRUE(lent->isVisible());
        EXPECT_EQ(lent->geometry().topLeft(), rect->topLeft());
        // Moves in two steps, as a real drag does, and ends beyond the last character so that the
        // final position is past the text in both directions.
        for (const QPoint &to : {rect->center(), rect->bottomRight() + QPoint(40, 20)})
            QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, rect->bottomRight() + QPoint(40, 20));
        // Emptied first, so the text found afterwards can't be left over from the case before.
        QApplication::clipboard()->clear();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : lent, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), c.copied);
        if (c.region == Region::source)
            screenshot(u"code-selected"_s);
    }
    // A press outside any text hands the view back.
    const QRect codeBox = view.cellView()->geometry(model.notebook().cells.at(1), view.cardRect(1).width()).source;
    // Aims 6 pixels above the source box and 20 to the right, which is on the card but on none of
    // its text.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, view.cardRect(1).topLeft() + codeBox.topLeft() + QPoint(20, -6));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.textLoan().isNull(); }));

    // The long line scrolls sideways under a sideways wheel, as far as its end and no farther.
    const Cell &code = model.notebook().cells.at(1);
    const int width = view.cardRect(1).width();
    const int most = view.cellView()->maxCodeOffset(code, width);
    // The offset's limit depends on the card's width. If it were 0 the line would fit, and the
    // checks below would have nothing to scroll.
    ASSERT_GT(most, 0);
    const QPoint over = textOf(1, Region::source)->center();
    // Sends the wheel event straight to the viewport with the same amount as pixel and angle
    // delta. 120 is one notch of an ordinary wheel, and a negative x moves towards the line's end.
    const auto wheel = [&](QPoint delta) {
        QWheelEvent event(over, viewport->mapToGlobal(over), delta, delta, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &event);
    };
    wheel(QPoint(-120, 0));
    EXPECT_GT(view.cellView()->codeOffset(code.id), 0);
    // Two hundred notches of 120 make 24,000, far beyond the line's width, so the offset must stop
    // exactly at its limit. The same run back has to stop at 0.
    for (int i = 0; i < 200; ++i)
        wheel(QPoint(-120, 0));
    EXPECT_EQ(view.cellView()->codeOffset(code.id), most);
    screenshot(u"code-scrolled"_s);
    for (int i = 0; i < 200; ++i)
        wheel(QPoint(120, 0));
    EXPECT_EQ(view.cellView()->codeOffset(code.id), 0);
}

TEST_F(NotebookViewTest, ALongCellShowsItsStartAndOpensWholeFromItsShowAllLink)
{
    NotebookView &view = open<NotebookView>({760, 560});
    QListView *list = view.listView();
    for (const LongTextShape &shape : longTextShapes()) {
        SCOPED_TRACE(shape.name);
        setCells({
            cellOf(CellKind::markdown(), shape.text, {{u"role"_s, JSONValue::string(u"assistant"_s)}}),
            cellOf(CellKind::code(), shape.text),
        });
        for (int row = 0; row < 2; ++row) {
            SCOPED_TRACE(row);
            const Cell &cell = model.notebook().cells.at(row);
            list->doItemsLayout();
            list->scrollTo(list->model()->index(row, 0), QAbstractItemView::PositionAtTop);
            // Worked out at each call, since scrolling moves the card. It is used to scroll until
            // the link's lower edge is 40 pixels above the viewport's: with a bottom at 1300 and a
            // viewport 500 high, the bar moves by 840 and the link ends at 460.
            const auto link = [&] {
                const QRect card = view.cardRect(row);
                const QRect at = view.cellView()->geometry(cell, card.width()).showAll;
                return at.isEmpty() ? at : at.translated(card.topLeft());
            };
            ASSERT_FALSE(link().isEmpty());
            // Bring the link itself on screen: it lies below the shown start.
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + link().bottom() -
                                                list->viewport()->height() + 40);
            ASSERT_TRUE(eventually([&] { return list->viewport()->rect().contains(link()); }, std::chrono::seconds(5)));
            if (row == 0) {
                // A remembered height shows that the card went through the markdown layout, and
                // the shown length is then held to the limit. The code card has no such layout, so
                // its other branch looks at the selectable text.
                const auto &kept = view.cellView()->markdownLayouts();
                ASSERT_TRUE(kept.lastHeight(cell.id).has_value());
                EXPECT_LE(MarkdownLayout::shownLength(cell.source), MarkdownLayout::shownCharacterLimit);
            } else {
                const auto shown = view.cellView()->selectableText(cell, view.cardRect(row).width(),
                                                                   NotebookCellView::TextRegion::source, list->viewport());
                ASSERT_TRUE(shown);
                EXPECT_LE(shown->text.size(), MarkdownLayout::shownCharacterLimit);
                // The part shown has to be the beginning of the source, unchanged, and not a
                // sample from elsewhere or a version with marks added.
                EXPECT_TRUE(cell.source.startsWith(shown->text));
            }
            // Pictures are taken for the shape of this one size only, which keeps the files from
            // overwriting each other under the same state name.
            if (shape.text.size() == 300'000)
                screenshot(row == 0 ? u"elided-conversation-cell"_s : u"elided-code-cell"_s);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, link().center());
            WholeTextWindow *whole = nullptr;
            ASSERT_TRUE(eventually([&] {
                // Looked for beneath the test window, its ancestor. The pointer is set again on
                // each poll until a window is there and visible.
                whole = window->findChild<WholeTextWindow *>();
                return whole && whole->isVisible();
            }, std::chrono::seconds(10)));
            EXPECT_EQ(whole->view()->wholeText(), shape.text);
            whole->close();
            // Waits until the closed window is really gone. Otherwise the next round's search
            // could find this one and compare it with the wrong text.
            ASSERT_TRUE(eventually([&] { return !window->findChild<WholeTextWindow *>(); }, std::chrono::seconds(5)));
        }
    }
}

// A long code cell shows only its start; copying from it gives what was
// written once the selection reaches the cut, and only what a selection short
// of the cut covers.
TEST_F(NotebookViewTest, CopyingFromALongCodeCellGivesWhatWasWritten)
{
    NotebookView &view = open<NotebookView>({760, 560});
    QListView *list = view.listView();
    QWidget *viewport = list->viewport();
    for (const LongTextShape &shape : longTextShapes()) {
        SCOPED_TRACE(shape.name);
        setCells({cellOf(CellKind::code(), shape.text)});
        const Cell &cell = model.notebook().cells.at(0);
        // The card is measured and its code's start on screen.
        std::optional<NotebookCellView::SelectableText> shown;
        QPoint start;
        ASSERT_TRUE(eventually([&] {
            list->doItemsLayout();
            list->scrollToTop();
            shown = view.cellView()->selectableText(cell, view.cardRect(0).width(), NotebookCellView::TextRegion::source,
                                                    viewport);
            if (!shown)
                return false;
            start = shown->rect.translated(view.cardRect(0).topLeft()).topLeft() + QPoint(1, 3);
            return viewport->rect().contains(start);
        }, std::chrono::seconds(20)));
        // The cases below mean something only if the card cuts the text; with all of it shown,
        // copying would be right without any special handling.
        ASSERT_LT(shown->text.size(), shape.text.size()) << "the card shows all of it";
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        ASSERT_EQ(view.textLoan(), cell.id);
        auto *lent = qobject_cast<QPlainTextEdit *>(view.livePool().lentTo(cell.id));
        ASSERT_TRUE(lent);
        // Released where it was pressed, so nothing is selected yet and the loan stays for the
        // keys that follow.
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, start);
        QTest::keyClick(lent, Qt::Key_Home, Qt::ControlModifier);
        // The lent widget holds only the shown start, so its end is the cut. The next line checks
        // that the selection reaches that very position.
        QTest::keyClick(lent, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_EQ(lent->textCursor().selectionEnd(), shown->text.size());
        QApplication::clipboard()->clear();
        QTest::keyClick(lent, Qt::Key_C, Qt::ControlModifier);
        // Compared with == inside EXPECT_TRUE, so that a failure prints the short message and not
        // two very long texts.
        EXPECT_TRUE(QApplication::clipboard()->text() == shape.text) << "a selection to the cut copies the rest too";

        QApplication::clipboard()->clear();
        lent->selectAll();
        lent->copy(); // what the view's context menu's Copy does
        EXPECT_TRUE(QApplication::clipboard()->text() == shape.text) << "Select All and Copy";

        // Selects from position 10 to 30, well short of the cut, so exactly the 20 characters from
        // index 10 must be copied and none of the hidden rest.
        QTextCursor part = lent->textCursor();
        part.setPosition(10);
        part.setPosition(30, QTextCursor::KeepAnchor);
        lent->setTextCursor(part);
        QApplication::clipboard()->clear();
        QTest::keyClick(lent, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), shape.text.mid(10, 20));
    }
}

TEST_F(NotebookViewTest, ALongDiffBorrowsADiffViewThatScrollsThroughTheWholeChange)
{
    QStringList before;
    QStringList after;
    for (int i = 0; i < 200; ++i) {
        before << u"value_%1 = %1"_s.arg(i);
        after << u"value_%1 = %2"_s.arg(i).arg(i * 2);
    }
    setCells({cellOf(CellKind::diff(), u"edit values.py"_s,
                     {{u"diff.path"_s, JSONValue::string(u"values.py"_s)},
                      {u"diff.kind"_s, JSONValue::string(u"modify"_s)},
                      {u"diff.before"_s, JSONValue::string(before.join(u'\n') + u'\n')},
                      {u"diff.after"_s, JSONValue::string(after.join(u'\n') + u'\n')}})});
    NotebookView &view = open<NotebookView>({760, 560});
    const QUuid cell = model.notebook().cells.at(0).id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.livePool().lentTo(cell) != nullptr; }));
    // The live pool lends more than one type of widget, a text editor in the tests above, so the
    // cast also checks that this cell was given a diff view.
    auto *diff = qobject_cast<DiffView *>(view.livePool().lentTo(cell));
    ASSERT_TRUE(diff);
    // Over the card's diff box, once the card is measured with the computed diff.
    const auto box = [&] {
        const QRect card = view.cardRect(0);
        return view.cellView()->geometry(model.notebook().cells.at(0), card.width()).diff.translated(card.topLeft());
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return diff->geometry() == box() && box().height() > 200; }))
        << diff->geometry().height() << " " << box().height();
    // The card stops growing at this height however long the change is, and the diff view's own
    // scroll bar has to reach the rest.
    EXPECT_LE(diff->height(), NotebookCellView::diffMaxHeight);
    // Its rows scroll inside the box to the change's last line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return diff->diff() != nullptr; }));
    QScrollBar *bar = diff->rowsView()->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum());
    EXPECT_EQ(bar->value(), bar->maximum());
    screenshot(u"long-diff"_s);
}

TEST_F(NotebookViewTest, FullScreenCellEditsADraftRunsItWithCtrlRAndLeavesWithEscape)
{
    model.setSandboxDisabled(true);
    Cell code = cellOf(CellKind::code(), u"print('stored')"_s);
    setCells({code, cellOf(CellKind::markdown(), u"notes"_s)});
    // The model must name this cell as the full-screen one, or the later checks that leaving
    // clears it would hold from the start.
    model.setFullScreenCell(code.id);

    // Nothing sent: the stored source stays after leaving.
    {
        FullScreenCellView &view = open<FullScreenCellView>({900, 640}, code.id);
        EXPECT_EQ(view.findChild<QLabel *>(u"fullScreenStatus"_s)->text(), u"No output."_s);
        EXPECT_EQ(view.editor()->toPlainText(), u"print('stored')"_s);
        EXPECT_GE(view.editor()->minimumHeight(), 120);
        EXPECT_EQ(view.findChild<QPushButton *>(u"runCell"_s)->toolTip(),
                  u"Re-run this code in the session kernel (Ctrl+R)"_s);
        // Changes the draft in the editor alone. The notebook's source is written only when the
        // draft is run, so leaving by the button must drop it.
        view.editor()->setPlainText(u"print('edited')"_s);
        view.findChild<QToolButton *>(u"exitFullScreen"_s)->click();
        EXPECT_EQ(model.fullScreenCell(), std::nullopt);
        EXPECT_EQ(model.notebook().cells.at(0).source, u"print('stored')"_s);
    }

    // Leaving cleared the full-screen cell, so it is set again. The new view starts from the
    // stored source, not from the draft that was dropped.
    model.setFullScreenCell(code.id);
    FullScreenCellView &view = open<FullScreenCellView>({900, 640}, code.id);
    view.editor()->setFocus();
    view.editor()->setPlainText(u"print('edited')"_s);
    QTest::keyClick(view.editor(), Qt::Key_R, Qt::ControlModifier);
    // Checked without waiting: the draft goes into the notebook as part of the key press, before
    // the kernel has answered.
    EXPECT_EQ(model.notebook().cells.at(0).source, u"print('edited')"_s);
    // A quick run could be over before a poll sees it as running, so an output that is already
    // there is accepted as well.
    ASSERT_TRUE(eventually([&] { return model.rerunningCell() == code.id; }, std::chrono::seconds(10))
                || !model.notebook().cells.at(0).outputs.isEmpty());
    // Fails only if the button is enabled while the cell is running. Once the run is over the
    // second half is false, and either button state will do.
    EXPECT_FALSE(view.findChild<QPushButton *>(u"runCell"_s)->isEnabled() && model.rerunningCell() == code.id);
    // Waits for both signs, the run no longer marked and an output present, with the longer kernel
    // deadline because the first run also has to start the kernel.
    ASSERT_TRUE(eventually([&] { return !model.rerunningCell() && !model.notebook().cells.at(0).outputs.isEmpty(); },
                                std::chrono::milliseconds(int(std::chrono::milliseconds(kernelDeadline).count()))));
    // print() ends its line with a line break, which the label leaves out.
    EXPECT_EQ(view.findChild<QLabel *>(u"fullScreenStream"_s)->text(), u"edited"_s);
    screenshot(u"ran"_s);
    QTest::keyClick(view.editor(), Qt::Key_Escape);
    EXPECT_EQ(model.fullScreenCell(), std::nullopt);

    // Another kind: no editor, no run buttons; a cell gone: "Artifact" and nothing below.
    FullScreenCellView &notes = open<FullScreenCellView>({900, 640}, model.notebook().cells.at(1).id);
    EXPECT_EQ(notes.editor(), nullptr);
    EXPECT_FALSE(notes.findChild<QPushButton *>(u"runCell"_s)->isVisible());
    EXPECT_EQ(notes.findChild<QLabel *>(u"fullScreenStatus"_s)->text(), u"No output."_s);
    // A fresh random id matches no cell in the notebook, which is what the view meets when its
    // cell has been removed.
    FullScreenCellView &gone = open<FullScreenCellView>({900, 640}, QUuid::createUuid());
    EXPECT_EQ(gone.findChild<QLabel *>(u"fullScreenCellTitle"_s)->text(), u"Artifact"_s);
    EXPECT_FALSE(gone.findChild<QPushButton *>(u"runAllAbove"_s)->isVisible());
    screenshot(u"gone"_s);
}

} // namespace
