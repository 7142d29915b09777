// What the views paint and lay out, read back from the test display and from
// the real widgets: the resize ghost's opacity, the new-session sheet's rows,
// frames and main button, the retry bar's button, the header's figures, the
// transcript's and the notebook's room between and around their rows, the
// notebook's diff, the Markdown editor's insertion point, the instructions
// editor's frame and the thinking box's strip and lines. One table; each
// case builds its own view, and each view is saved light and dark.
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Session/TranscriptModel.h"
#include "AppModel/Settings/InstructionsPaneController.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppModel/Shell/NewSessionSheetModel.h"
#include "AppModel/Shell/ResizeGhost.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Notebook/MarkdownTextEditor.h"
#include "AppUI/Notebook/NotebookCellView.h"
#include "AppUI/Notebook/NotebookView.h"
#include "AppUI/SessionPane/SessionView.h"
#include "AppUI/Settings/InstructionsPane.h"
#include "AppUI/Shell/NewSessionSheet.h"
#include "AppUI/Shell/SplitterHandle.h"
#include "AppUI/Transcript/ActivityViews.h"
#include "AppUI/Transcript/TranscriptScrollView.h"
#include "support/Deadlines.h"
#include "support/TempWorkspace.h"
#include "support/app/SchemeScreenshots.h"
#include "support/app/Screenshots.h"
#include "support/app/WorkspaceFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

// `color` (with its alpha) laid over the opaque `ground`.
QColor over(const QColor &color, const QColor &ground)
{
    // Source-over blending, one channel at a time: a channel of 1.0 at alpha 0.9 over 0.0 gives
    // 0.9. The result is opaque, so it can be compared directly with a pixel read from the screen.
    const qreal a = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * a + ground.redF() * (1 - a)),
                            float(color.greenF() * a + ground.greenF() * (1 - a)),
                            float(color.blueF() * a + ground.blueF() * (1 - a)));
}

// The largest difference in any one channel, from 0 to 255, with alpha ignored: (10, 20, 30)
// against (12, 20, 25) gives 5. The tolerances in the checks below are in this unit.
int distance(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

std::string named(const QColor &color)
{
    return color.name().toStdString();
}

// What the X server shows of `widget`.
QImage shown(QWidget &widget)
{
    // RGB32 has no alpha, so pixels compare as opaque colours. Callers index the image with widget
    // coordinates, which holds while one point is one device pixel.
    return test::screenPixels(widget).convertToFormat(QImage::Format_RGB32);
}

// The runs of rows (top, bottom) in `image`'s columns [left, right) where some
// pixel is further than `threshold` from `ground`.
QList<std::pair<int, int>> bands(const QImage &image, int left, int right, const QColor &ground, int threshold)
{
    // Rows are scanned top to bottom, so the runs come out in order and never touch. Ink in rows
    // 14, 15, 16 and 30 gives {14, 16} and {30, 30}; an image without ink gives an empty list.
    QList<std::pair<int, int>> found;
    for (int y = 0; y < image.height(); ++y) {
        bool inked = false;
        // The column range is clamped to the image, and one inked pixel settles the row.
        for (int x = std::max(0, left); x < std::min(right, image.width()) && !inked; ++x)
            inked = distance(image.pixelColor(x, y), ground) > threshold;
        // A run ends at the first blank row: the last run's bottom is then no longer y - 1, and
        // the next inked row opens a new one.
        if (inked && (found.isEmpty() || found.constLast().second != y - 1))
            found.append({y, y});
        else if (inked)
            found.last().second = y;
    }
    return found;
}

// Holds one window at a time: show() replaces it, and ground(), screenshot() and the two expect
// helpers work on what it last put up.
class PaintedLooksTest : public test::WorkspaceFixture {
protected:
    ~PaintedLooksTest() override
    {
        // Members are destroyed in reverse order, so without this the window would go after the
        // settings that a SessionView in it was built on. Events posted by the teardown then run
        // while the base fixture still stands.
        window.reset();
        QCoreApplication::processEvents();
    }

    // A fresh window of `size` holding `content`, shown in the light scheme.
    template <typename T>
    T &show(T *content, QSize size)
    {
        // The assignment deletes the previous window and everything in it, so a reference returned
        // by an earlier call is dead from here on.
        window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        // Without margins the content fills the window, so its coordinates are the window's too.
        column->setContentsMargins(0, 0, 0, 0);
        // The window owns the content from here; callers pass a bare new and never delete it.
        content->setParent(window.get());
        column->addWidget(content);
        window->resize(size);
        // The scheme is set before the window appears, so the first paint is already light and the
        // expected colours can be worked out for light alone.
        Kit::applyScheme(window.get(), ColorScheme::light);
        window->show();
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. A window that is never exposed is reported and the case goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), test::scaledMs(5000)));
        QCoreApplication::processEvents();
        return *content;
    }

    // Read from the palette at the time of the call, so it is valid only once show() has made a
    // window.
    QColor ground() const { return window->palette().color(QPalette::Window); }

    // Cases call this after their colour checks, since it takes the view through the dark scheme
    // as well, while the expected colours are those of the light one.
    void screenshot(QWidget &shownWindow, const QString &state) { test::saveInBothSchemes(shownWindow, state); }

    // An editor on a rounded one-point frame in the secondary colour at 30 %,
    // its text four points in from the frame.
    void expectFramedEditor(QPlainTextEdit &editor)
    {
        EXPECT_EQ(editor.viewport()->geometry().topLeft(), QPoint(4, 4));
        // QRect::right() is the last column inside the rectangle, hence the extra 1: an editor 300
        // wide whose viewport covers columns 4 to 295 leaves 300 - 295 - 1 = 4.
        EXPECT_EQ(editor.width() - editor.viewport()->geometry().right() - 1, 4);
        const QColor base = editor.palette().color(QPalette::Base);
        // The stroke is translucent, so what reaches the screen is its blend with the editor's own
        // background, not the bare secondary colour.
        const QColor stroke = over(Kit::color(ColorRole::secondary, &editor, 0.3), base);
        // Declared outside the polled lambda so that a failure message names the colour of the
        // last frame looked at.
        QImage image;
        EXPECT_TRUE(test::eventually([&] {
            image = shown(editor);
            // The middles of the top and left edges are sampled because they lie clear of the
            // rounded corners.
            return distance(image.pixelColor(editor.width() / 2, 0), stroke) <= 24 &&
                   distance(image.pixelColor(0, editor.height() / 2), stroke) <= 24;
        })) << named(image.pixelColor(editor.width() / 2, 0)) << " against " << named(stroke);
        // The corner is rounded off: what lies beside the editor shows there.
        const QImage whole = shown(*editor.window());
        const QPoint at = editor.mapTo(editor.window(), QPoint(0, 0));
        // Three pixels left of the editor, at half its height. The editor must therefore sit at
        // least that far in from the window's left edge.
        const QColor outside = whole.pixelColor(at.x() - 3, at.y() + editor.height() / 2);
        // The very first pixel of the editor must look like its surroundings; a square corner
        // would show the stroke there.
        EXPECT_LE(distance(whole.pixelColor(at), outside), 12)
            << named(whole.pixelColor(at)) << " beside " << named(outside);
    }

    // A push button filled with the accent colour, faded to half while disabled.
    void expectProminent(QPushButton &button)
    {
        const QWidget *scheme = button.window();
        // The expected fill follows the button's state at the time of the call; whether the button
        // ought to be enabled is for the caller to check. The faded fill is blended with the
        // window's ground, so the button must lie directly on it.
        const QColor fill = button.isEnabled() ? Kit::color(ColorRole::accent, scheme)
                                               : over(Kit::color(ColorRole::accent, scheme, 0.5), ground());
        QImage image;
        EXPECT_TRUE(test::eventually([&] {
            image = shown(button);
            // Sampled near the left edge at half height, to stay off both the corners and the
            // label.
            return distance(image.pixelColor(5, button.height() / 2), fill) <= 2;
        })) << button.objectName().toStdString() << ": " << named(image.pixelColor(5, button.height() / 2))
            << " where the accent is " << named(fill);
    }

    std::unique_ptr<QWidget> window;
    test::TempWorkspace scratch;
    // Initialised from scratch, so it has to be declared after it.
    SettingsStore settings{scratch.path(u"pellox.conf"_s)};
};

// The cases share one workspace and one model and run in table order, so what a case leaves in the
// model is what the next one starts from.
TEST_F(PaintedLooksTest, EachViewPaintsAndLaysOutItsMeasures)
{
    // The folders exist before sessions are stored against them, and both are in place before
    // make(). The recent-folder case later looks for acme's row.
    for (const QString &name : {u"acme"_s, u"bakery"_s})
        QDir().mkpath(scratch.path(u"projects/"_s + name));
    storeSession(u"Invoice parser"_s, scratch.path(u"projects/acme"_s));
    storeSession(u"Sourdough timer"_s, scratch.path(u"projects/bakery"_s));
    make();
    // Outlives every case, because several views are built on it by reference.
    AgentViewModel model{QUrl::fromLocalFile(scratch.root()), std::nullopt, std::nullopt, nullptr};
    const auto user = [](const QString &body) {
        TranscriptItem item;
        item.kind = TranscriptItem::Kind::user;
        item.body = body;
        return item;
    };

    struct Case {
        const char *name;
        std::function<void()> check;
    };
    // The lambdas capture by reference, which is sound because they run within this function, in
    // the loop at its end.
    const Case cases[] = {
        {"the resize ghost line is the accent at 0.9",
         [&] {
             ResizeGhost ghost;
             auto &host = show(new QWidget, {240, 120});
             // Qt keeps a child hidden when it is created after its parent was shown, so the pixel
             // check also covers the line making itself visible.
             new ResizeGhostLine(ghost, &host);
             // Half of the host's 240, set after the line is attached, so the line has to follow
             // the change. The pixel read is (120, 60), the middle of the host.
             ghost.setX(120);
             const QColor expected = over(Kit::color(ColorRole::accent, &host, 0.9), ground());
             QImage image;
             EXPECT_TRUE(test::eventually([&] {
                 image = shown(host);
                 return distance(image.pixelColor(120, 60), expected) <= 2;
             })) << named(image.pixelColor(120, 60)) << " against " << named(expected);
         }},
        {"a recent folder: a faint rounded row, its enclosing path at the far end",
         [&] {
             auto &sheet = show(new NewSessionSheet(*workspace, nullptr), {560, 600});
             sheet.model().setMode(NewSessionSheetModel::Mode::existing);
             QPushButton *row = nullptr;
             // The row is looked up afresh on each try, as it may not exist yet when the mode has
             // just changed.
             ASSERT_TRUE(test::eventually([&] {
                 row = sheet.findChild<QPushButton *>(u"recent-acme"_s);
                 return row && row->isVisible();
             }));
             const QColor fill = over(Kit::color(ColorRole::secondary, row, 0.05), ground());
             QImage image;
             EXPECT_TRUE(test::eventually([&] {
                 image = shown(*row);
                 return distance(image.pixelColor(3, row->height() / 2), fill) <= 2;
             })) << named(image.pixelColor(3, row->height() / 2)) << " against " << named(fill);
             EXPECT_EQ(row->height(), 5 + QFontMetrics(row->font()).height() + 5);
             // The text: the name after the symbol, the path ending 8 in from the right.
             QList<int> inked;
             // Collects, in ascending order, each column that holds ink well away from the fill;
             // the break keeps a column from being listed twice.
             for (int x = 0; x < image.width(); ++x) {
                 for (int y = 0; y < image.height(); ++y) {
                     if (distance(image.pixelColor(x, y), fill) > 60) {
                         inked.append(x);
                         break;
                     }
                 }
             }
             ASSERT_FALSE(inked.isEmpty());
             // The last inked column must fall within four columns: for a row 500 wide, from 488
             // to 491. The slack allows for the blank space a font leaves beside its last glyph.
             EXPECT_GE(inked.constLast(), row->width() - 8 - 4);
             EXPECT_LT(inked.constLast(), row->width() - 8);
             // Neighbouring inked columns differ by 1, so a difference of 16 means 15 blank
             // columns between them. Only the widest gap in the row is looked at.
             int widestGap = 0;
             for (qsizetype i = 1; i < inked.size(); ++i)
                 widestGap = std::max(widestGap, inked.at(i) - inked.at(i - 1));
             EXPECT_GE(widestGap, 8 + 8) << "no room between the name and the path";
             screenshot(sheet, u"recent-folders"_s);
         }},
        {"the project description editor's frame, and Create project filled with the accent",
         [&] {
             auto &sheet = show(new NewSessionSheet(*workspace, nullptr), {560, 600});
             auto *create = sheet.findChild<QPushButton *>(u"createProject"_s);
             ASSERT_TRUE(create);
             // Checked as the sheet opens and again once a project name has enabled the button, so
             // that both fills can be seen.
             expectProminent(*create);
             sheet.model().setProjectName(u"Invoices"_s);
             ASSERT_TRUE(test::eventually([&] { return create->isEnabled(); }));
             expectProminent(*create);
             auto *description = sheet.findChild<QPlainTextEdit *>(u"projectDescription"_s);
             ASSERT_TRUE(description);
             expectFramedEditor(*description);
             screenshot(sheet, u"project"_s);
         }},
        {"the global instructions editor's frame is the same",
         [&] {
             // The path lies in the scratch folder, which keeps the test away from the user's own
             // instructions.
             InstructionsPaneController controller(scratch.path(u"pellox/AGENTS.md"_s));
             auto &pane = show(new InstructionsPane(controller), {640, 520});
             auto *editor = pane.findChild<QPlainTextEdit *>(u"instructions.editor"_s);
             ASSERT_TRUE(editor);
             expectFramedEditor(*editor);
             screenshot(*window, u"instructions"_s);
         }},
        {"Retry filled with the accent, the header's figures in a monospaced family",
         [&] {
             // The view is built before the model changes, so the button and the figures have to
             // follow the model's updates.
             auto &view = show(new SessionView(model, true, settings), {1000, 700});
             model.setStatus(u"1.2M↑ 345.6K↓ · $12.3456 · 98% context"_s);
             model.setLastTurn(PendingTurn{u"hi"_s, u"hi"_s, u"hi"_s});
             model.setLastErrorMessage(u"HTTP 503: busy"_s);
             model.setLastTurnErrored(true);
             auto *retry = view.findChild<QPushButton *>(u"retryButton"_s);
             ASSERT_TRUE(retry);
             ASSERT_TRUE(test::eventually([&] { return retry->isVisible(); }));
             expectProminent(*retry);
             auto *figures = view.findChild<QLabel *>(u"usageStatus"_s);
             ASSERT_TRUE(figures);
             // QFontInfo describes the font actually found on this machine; QFont would only
             // repeat what was asked for.
             EXPECT_TRUE(QFontInfo(figures->font()).fixedPitch()) << QFontInfo(figures->font()).family().toStdString();
             const QFontMetrics metrics(figures->font());
             // Equal advances keep the figures from shifting as they change. The 1 is the
             // reference because it is usually the narrowest digit in a proportional font.
             for (const QString &digit : {u"0"_s, u"1"_s, u"4"_s, u"7"_s, u"8"_s})
                 EXPECT_EQ(metrics.horizontalAdvance(digit), metrics.horizontalAdvance(u"1"_s)) << digit.toStdString();
             screenshot(*window, u"retry-and-figures"_s);
             // The model is shared, so the error is cleared before the next cases build their own
             // SessionView on it.
             model.setLastTurnErrored(false);
         }},
        {"the transcript: 14 around its rows, 13 between them",
         [&] {
             model.transcript()->reset({user(u"Total the invoices for March."_s), user(u"And April too."_s)});
             auto &view = show(new SessionView(model, true, settings), {900, 600});
             auto *list = view.findChild<TranscriptScrollView *>(u"TranscriptScrollView"_s);
             ASSERT_TRUE(list);
             // (4, 4) lies inside the 14-point margin, so this is the bare background.
             const QColor back = shown(*list).pixelColor(4, 4);
             QList<std::pair<int, int>> cards;
             ASSERT_TRUE(test::eventually([&] {
                 const QImage image = shown(*list);
                 // Four columns at the centre of the list are enough, since a card's fill differs
                 // from the background on every row it covers.
                 cards = bands(image, list->width() / 2 - 2, list->width() / 2 + 2, back, 2);
                 return cards.size() == 2;
             })) << cards.size();
             EXPECT_EQ(cards.at(0).first, 14);
             // Counts the blank rows between the cards: if the first covers rows 14 to 53 and the
             // second starts at 67, 67 - 53 - 1 = 13.
             EXPECT_EQ(cards.at(1).first - cards.at(0).second - 1, 13);
             const QImage image = shown(*list);
             const int middle = (cards.at(0).first + cards.at(0).second) / 2;
             // Walks right along the first card's middle row until the background ends. The number
             // of columns passed is the left margin, and the width stops the walk if no card is
             // met.
             int left = 0;
             while (left < image.width() && distance(image.pixelColor(left, middle), back) <= 2)
                 ++left;
             EXPECT_EQ(left, 14);
             screenshot(*window, u"transcript"_s);
         }},
        {"the transcript's welcome icon is read by its name",
         [&] {
             // An empty transcript is what brings up the welcome content.
             model.transcript()->reset({});
             auto &view = show(new SessionView(model, true, settings), {900, 600});
             auto *list = view.findChild<TranscriptScrollView *>(u"TranscriptScrollView"_s);
             ASSERT_TRUE(list);
             QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list);
             ASSERT_TRUE(table);
             // The accessible children are listed again on each try, and a null child is skipped.
             EXPECT_TRUE(test::eventually([&] {
                 for (int i = 0; i < table->childCount(); ++i)
                     if (QAccessibleInterface *child = table->child(i);
                         child && child->text(QAccessible::Name) == u"pellox app icon"_s)
                         return true;
                 return false;
             }));
         }},
        {"the notebook: 16 at its ends, 12 between its cards; its diff padded only above and below",
         [&] {
             const auto cell = [](CellKind kind, const QString &source, JSONValue::Object metadata = {}) {
                 Cell made;
                 made.id = QUuid::createUuid();
                 made.kind = std::move(kind);
                 made.source = source;
                 made.metadata = std::move(metadata);
                 return made;
             };
             // Starts from a copy of the model's notebook, so everything but the cells stays as it
             // was.
             Notebook notebook = model.notebook();
             notebook.cells = {cell(CellKind::markdown(), u"# Invoices"_s),
                               cell(CellKind::diff(), u"edit totals.py"_s,
                                    {{u"diff.path"_s, JSONValue::string(u"totals.py"_s)},
                                     {u"diff.kind"_s, JSONValue::string(u"modify"_s)},
                                     {u"diff.before"_s, JSONValue::string(u"a = 1\nb = 2\n"_s)},
                                     {u"diff.after"_s, JSONValue::string(u"a = 1\nb = 3\n"_s)}})};
             model.setNotebook(notebook);
             auto &view = show(new NotebookView(model), {800, 700});
             QListView *list = view.listView();
             const QColor back = shown(*list).pixelColor(2, 2);
             QList<std::pair<int, int>> cards;
             ASSERT_TRUE(test::eventually([&] {
                 // Columns 60 to 63 lie well inside both cards, past the margin beside them.
                 cards = bands(shown(*list), 60, 64, back, 2);
                 return cards.size() == 2;
             })) << cards.size();
             EXPECT_EQ(cards.at(0).first, 16);
             EXPECT_EQ(cards.at(1).first - cards.at(0).second - 1, 12);
             // Index 1 is the diff cell. Its layout is asked for at the width the card really has,
             // so the figures below match what is on screen.
             const QRect card = view.cardRect(1);
             const NotebookCellView::Geometry laidOut =
                 view.cellView()->geometry(model.notebook().cells.at(1), card.width());
             // One point on each side and no more: a card 700 wide gives a diff 698 wide, starting
             // at 1.
             EXPECT_EQ(laidOut.diff.left(), 1);
             EXPECT_EQ(laidOut.diff.width(), card.width() - 2);
             // One point, then four of padding below the header: a header 28 high puts the diff at
             // 33.
             EXPECT_EQ(laidOut.diff.top(), laidOut.header.height() + 1 + 4);
             screenshot(*window, u"notebook"_s);
         }},
        {"the Markdown editor's insertion point is the accent",
         [&] {
             auto &editor = show(new MarkdownTextEditor, {400, 200});
             editor.setText(u"Totals"_s);
             editor.setFocus();
             // At the end of the text no glyph shares the caret's column.
             editor.moveCursor(QTextCursor::End);
             const QColor accent = Kit::color(ColorRole::accent, &editor);
             QImage image;
             QRect caret;
             // The insertion point blinks, so a single frame could miss it; polling catches it
             // while it is lit. cursorRect() is in viewport coordinates, which is why the viewport
             // is captured and not the editor.
             EXPECT_TRUE(test::eventually([&] {
                 caret = editor.cursorRect();
                 image = shown(*editor.viewport());
                 return distance(image.pixelColor(caret.left(), caret.center().y()), accent) <= 2;
             })) << named(image.pixelColor(caret.left(), caret.center().y())) << " against " << named(accent);
         }},
        {"the thinking box: a strip fading into indigo, lines 3 apart, at most four with the end cut",
         [&] {
             // Thirty words are far more than four lines can hold at this width, which forces the
             // cut. Capital Ms have no descenders or separate dots, so each line of text reads as
             // one unbroken band.
             QString latest;
             for (int i = 0; i < 30; ++i)
                 latest += u"MMMM "_s;
             QString history;
             for (int i = 0; i < 8; ++i)
                 history += u"MMMM "_s;
             auto &box = show(new ThinkingStreamBox, {300, 240});
             // The newline divides the text: what precedes it goes to the history, and the last
             // line is the current thought.
             box.setText(history + u"\n"_s + latest.trimmed(), std::nullopt);
             auto *past = box.findChild<QTextEdit *>(u"thinkingHistory"_s);
             QWidget *current = box.findChild<QWidget *>(u"thinkingCurrent"_s);
             ASSERT_TRUE(past && current);
             ASSERT_TRUE(test::eventually([&] { return past->isVisible() && current->height() > 0; }));
             // The strip: from nothing at its top to indigo at 7.5 % at the history's bottom edge.
             const int x = past->width() - 30;
             QImage image;
             EXPECT_TRUE(test::eventually([&] {
                 image = shown(*past);
                 // The strip is 18 high, so height - 19 is the first row above it and height - 1
                 // its last. That last row's centre is 17.5 / 18 = 35 / 36 of the way down, which
                 // makes its expected opacity about 7.3 %, not the full 7.5 %.
                 const QColor above = image.pixelColor(x, past->height() - 19);
                 const QColor bottom = image.pixelColor(x, past->height() - 1);
                 // The first test alone might pass with no strip at all if the tint were faint
                 // enough; this one demands a visible difference.
                 return distance(bottom, over(Kit::color(ColorRole::indigo, past, 0.075 * 35 / 36), above)) <= 2 &&
                        distance(above, bottom) >= 3;
             })) << named(image.pixelColor(x, past->height() - 19)) << " over "
                 << named(image.pixelColor(x, past->height() - 1));
             // Lines one line's height and 3 points apart, in both panels.
             for (QWidget *panel : {current, static_cast<QWidget *>(past)}) {
                 const QImage text = shown(*panel);
                 // The ground is read near the top right corner, and the high threshold lets only
                 // text count, not the faint strip behind it.
                 const QList<std::pair<int, int>> lines =
                     bands(text, 0, text.width(), text.pixelColor(text.width() - 2, 2), 60);
                 ASSERT_GE(lines.size(), 2) << panel->objectName().toStdString();
                 const QFont font = panel == current ? Kit::font(Kit::TextStyle::callout, QFont::Medium)
                                                     : Kit::font(Kit::TextStyle::callout);
                 // Measured from the top of one line's ink to the top of the next: a font 16 high
                 // gives 19, with 1 allowed for rounding.
                 EXPECT_NEAR(lines.at(1).first - lines.at(0).first, QFontMetrics(font).height() + 3, 1)
                     << panel->objectName().toStdString();
                 if (panel == current) {
                     EXPECT_EQ(lines.size(), 4);
                     auto *view = current->findChild<QTextEdit *>();
                     ASSERT_TRUE(view);
                     EXPECT_TRUE(view->toPlainText().endsWith(u"…"_s)) << view->toPlainText().toStdString();
                     // What is cut off still copies.
                     view->selectAll();
                     // Emptied first, so that text left over from before cannot satisfy the check.
                     QApplication::clipboard()->clear();
                     view->copy();
                     EXPECT_EQ(QApplication::clipboard()->text().toStdString(), latest.trimmed().toStdString());
                     // Drops the selection, which would otherwise show in the screenshot.
                     view->moveCursor(QTextCursor::Start);
                 }
             }
             // The box keeps the whole thought even though its panel shows a shortened one.
             EXPECT_EQ(box.current(), latest.trimmed());
             screenshot(*window, u"thinking"_s);
         }},
    };
    for (const Case &c : cases) {
        // Puts the case's name on each failure inside it, including those raised in the shared
        // helpers.
        SCOPED_TRACE(c.name);
        // A failed ASSERT returns only from the case's own lambda, so the remaining cases still
        // run.
        c.check();
    }
}

} // namespace
} // namespace pellox
