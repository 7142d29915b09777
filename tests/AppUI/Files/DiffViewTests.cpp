#include "AppUI/Files/DiffView.h"

#include "AppModel/Files/DiffRowsModel.h"
#include "AppModel/Files/DiffViewTexts.h"
#include "AppUI/Kit/Theme.h"
#include "ToolKit/DiffCache.h"

#include "support/Deadlines.h"

#include <algorithm>
#include "support/RunTask.h"
#include "support/app/Screenshots.h"

#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using LineDiff::DisplayRow;

// `count` numbered lines, each ended by a line feed when `finalFeed`, else all
// but the last; a tag keeps the texts of one test apart from every other's in
// the shared cache.
QString numberedLines(int count, bool finalFeed, const QString &tag = {})
{
    QString text;
    for (int i = 1; i <= count; ++i) {
        text += u"line "_s + QString::number(i) + tag;
        if (i < count || finalFeed)
            text += u'\n';
    }
    return text;
}

QString uniqueTag()
{
    return u" "_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool waitForDiff(const DiffView &view)
{
    return test::eventually([&] { return view.diff() != nullptr; }, std::chrono::seconds(10));
}

QStringList shownRows(const DiffView &view)
{
    QStringList rows;
    const QAbstractItemModel *model = view.rowsView()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        rows.append(model->index(row, 0).data().toString());
    return rows;
}

TEST(DiffView, CountsAndFoldedRows)
{
    // Lines 1 and 9 change: lines 2-4 and 6-8 are context, line 5 folds alone,
    // 13-30 fold into one gap after the context of line 9.
    QStringList before = numberedLines(30, false).split(u'\n');
    QStringList after = before;
    after[0] = u"first changed"_s;
    after[8] = u"ninth changed"_s;
    after.insert(9, u"inserted"_s);
    const ChangePreview preview(u"src/a.py"_s, ChangePreview::Kind::modify, before.join(u'\n'), after.join(u'\n'));
    DiffView view(preview, 320);
    ASSERT_TRUE(view.diff());
    EXPECT_EQ(view.diff()->adds, 3);
    EXPECT_EQ(view.diff()->removes, 2);
    EXPECT_EQ(DiffViewTexts::addsText(view.diff()->adds), u"+3"_s);
    EXPECT_EQ(DiffViewTexts::removesText(view.diff()->removes), u"\u22122"_s);

    const QStringList rows = shownRows(view);
    EXPECT_TRUE(rows.contains(u"\u22EF 1 unchanged line"_s)) << rows.join(u" | "_s).toStdString();
    EXPECT_EQ(rows.last(), u"\u22EF 18 unchanged lines"_s);
    const auto &collapsed = view.diff()->collapsed;
    for (qsizetype i = 0; i < collapsed.size(); ++i) {
        const auto *line = std::get_if<LineDiff::Line>(&collapsed[i].value);
        if (!line)
            continue;
        // Numbers on the sides the line exists on.
        EXPECT_EQ(line->beforeNumber.has_value(), line->op != LineDiff::Op::add);
        EXPECT_EQ(line->afterNumber.has_value(), line->op != LineDiff::Op::remove);
    }
    // Gap rows cannot be selected; line rows can.
    const QAbstractItemModel *model = view.rowsView()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        EXPECT_EQ(model->flags(model->index(row, 0)).testFlag(Qt::ItemIsSelectable), !collapsed[row].isGap());
}

TEST(DiffView, CreatedFileAddsEveryLineWithNoOldNumbers)
{
    const ChangePreview preview(u"new.txt"_s, ChangePreview::Kind::create, u""_s, u"a\n\nc"_s);
    DiffView view(preview, 320);
    ASSERT_TRUE(view.diff());
    EXPECT_EQ(view.diff()->adds, 3);
    EXPECT_EQ(view.diff()->removes, 0);
    EXPECT_EQ(DiffViewTexts::removesText(view.diff()->removes), u""_s);
    ASSERT_EQ(view.diff()->collapsed.size(), 3);
    for (const DisplayRow &row : view.diff()->collapsed) {
        const auto &line = std::get<LineDiff::Line>(row.value);
        EXPECT_EQ(line.op, LineDiff::Op::add);
        EXPECT_EQ(DiffViewTexts::lineNumberText(line.beforeNumber), u""_s);
    }
    // The empty middle line keeps a full row's height.
    view.resize(480, view.heightForWidth(480));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, test::scaledMs(5000)));
    const QListView *rows = view.rowsView();
    EXPECT_GT(rows->sizeHintForIndex(rows->model()->index(0, 0)).height(), 4);
    EXPECT_EQ(rows->sizeHintForIndex(rows->model()->index(1, 0)).height(),
              rows->sizeHintForIndex(rows->model()->index(0, 0)).height());
}

TEST(DiffView, ChangeThatTouchesNothingShowsOneGapAndNoCounts)
{
    const QString text = numberedLines(12, true);
    DiffView view(ChangePreview(u"same.txt"_s, ChangePreview::Kind::modify, text, text), 320);
    ASSERT_TRUE(view.diff());
    EXPECT_EQ(view.diff()->adds, 0);
    EXPECT_EQ(view.diff()->removes, 0);
    EXPECT_EQ(shownRows(view), QStringList{u"\u22EF 13 unchanged lines"_s});

    DiffView empty(ChangePreview(u"empty.txt"_s, ChangePreview::Kind::modify, u""_s, u""_s), 320);
    ASSERT_TRUE(empty.diff());
    EXPECT_TRUE(shownRows(empty).isEmpty());
}

TEST(DiffView, FiftyPiecesAtOnceFiftyOneThroughTheSharedCache)
{
    auto &cache = LineDiff::DiffCache::shared();
    const QString tag = uniqueTag();

    const qsizetype entriesBefore = cache.count();
    DiffView fifty(ChangePreview(u"f.txt"_s, ChangePreview::Kind::create, u""_s, numberedLines(50, false, tag)), 320);
    ASSERT_TRUE(fifty.diff()) << "computed at once";
    EXPECT_EQ(fifty.diff()->adds, 50);
    EXPECT_EQ(cache.count(), entriesBefore);

    DiffView fiftyOne(ChangePreview(u"f.txt"_s, ChangePreview::Kind::create, u""_s, numberedLines(50, true, tag)), 320);
    EXPECT_FALSE(fiftyOne.diff()) << "the placeholder shows until the cache answers";
    QSignalSpy shown(&fiftyOne, &DiffView::diffShown);
    ASSERT_TRUE(waitForDiff(fiftyOne));
    EXPECT_EQ(shown.count(), 1);
    // Against an empty text the final line feed leaves no empty last line.
    EXPECT_EQ(fiftyOne.diff()->adds, 50);
    EXPECT_EQ(cache.count(), entriesBefore + 1);
}

TEST(DiffView, AnotherPreviewReplacesTheEarlierResult)
{
    const QString tag = uniqueTag();
    const ChangePreview slow(u"slow.txt"_s, ChangePreview::Kind::create, u""_s, numberedLines(400, true, tag));
    const ChangePreview quick(u"quick.txt"_s, ChangePreview::Kind::modify, u"a\nb"_s, u"a\nc"_s);
    const ChangePreview alsoSlow(u"slow2.txt"_s, ChangePreview::Kind::modify, numberedLines(80, true, tag),
                                 numberedLines(81, true, tag));

    // Computed on the cache's thread: not shown yet, unless that thread ended
    // before this one reached its wait, as it can on a busy machine.
    DiffView view(slow, 320);
    EXPECT_TRUE(!view.diff() || view.diff()->adds == 400);
    // Given another change before the cache answers: the late answer is dropped.
    view.setPreview(quick);
    ASSERT_TRUE(view.diff());
    EXPECT_EQ(view.diff()->adds, 1);
    const auto quickDiff = view.diff();
    // The cache answers one call at a time, in order: asking it for the same
    // pair returns once the view's own call has been answered, however early
    // or late that was.
    // Its answer reaches the view before this one reaches the test: both
    // come back through this thread's queue in the order they were answered.
    test::runTask(LineDiff::DiffCache::shared().diff(slow.before, slow.after));
    EXPECT_EQ(view.diff(), quickDiff);
    EXPECT_EQ(view.preview().path, u"quick.txt"_s);

    // The same change again keeps the result; a new one computes its own.
    view.setPreview(quick);
    EXPECT_EQ(view.diff(), quickDiff);
    view.setPreview(alsoSlow);
    EXPECT_NE(view.diff(), quickDiff);
    ASSERT_TRUE(waitForDiff(view));
    EXPECT_EQ(view.diff()->adds, 1);
    EXPECT_EQ(view.diff()->removes, 0);
    EXPECT_EQ(shownRows(view).first(), u"\u22EF 77 unchanged lines"_s);

    // A precomputed diff is shown as given.
    const auto given = std::make_shared<const LineDiff::CachedDiff>(u"x"_s, u"y"_s);
    view.setPreview(ChangePreview(u"given.txt"_s, ChangePreview::Kind::modify, u"x"_s, u"y"_s), given);
    EXPECT_EQ(view.diff(), given);
}

TEST(DiffView, LongListsScrollInsideTheirFrame)
{
    const ChangePreview preview(u"big.txt"_s, ChangePreview::Kind::create, u""_s, numberedLines(40, false));
    DiffView view(preview, 200);
    view.resize(480, view.heightForWidth(480));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, test::scaledMs(5000)));
    EXPECT_EQ(view.rowsView()->height(), 200);
    ASSERT_TRUE(test::eventually([&] { return view.rowsView()->verticalScrollBar()->maximum() > 0; },
                                 std::chrono::seconds(5)));

    // A short list takes only its rows' height.
    DiffView shortView(ChangePreview(u"s.txt"_s, ChangePreview::Kind::create, u""_s, u"a\nb"_s), 200);
    shortView.resize(480, shortView.heightForWidth(480));
    EXPECT_LT(shortView.rowsView()->height(), 100);
    EXPECT_GT(shortView.rowsView()->height(), 0);
}

// Every state for a person to look at, in both schemes: the widget with gaps,
// a created file, a long path, the loading bars, and the painting entry.
TEST(DiffView, ScreenshotsInBothSchemes)
{
    QStringList before = numberedLines(30, false).split(u'\n');
    QStringList after = before;
    after[2] = u"    return value  # changed, and a long line that has to wrap because it does not fit in the box at all"_s;
    after.removeAt(10);
    after[20] = u""_s;
    const ChangePreview modify(u"src/package/module.py"_s, ChangePreview::Kind::modify, before.join(u'\n'),
                               after.join(u'\n'));
    const ChangePreview create(u"docs/notes.md"_s, ChangePreview::Kind::create, u""_s, u"# Notes\n\nFirst line."_s);
    const ChangePreview longPath(
        u"a/very/long/path/that/goes/on/and/on/through/many/folders/before/it/reaches/the/file/name.cpp"_s,
        ChangePreview::Kind::modify, u"x\n"_s, u"y\n"_s);
    const ChangePreview pending(u"pending.txt"_s, ChangePreview::Kind::modify, numberedLines(60, true, uniqueTag()),
                                u""_s);

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *modifyView = new DiffView(modify, 320);
        layout->addWidget(modifyView);
        layout->addWidget(new DiffView(create, 320));
        layout->addWidget(new DiffView(longPath, 320));
        auto *pendingView = new DiffView(pending, 120);
        layout->addWidget(pendingView);
        Kit::applyScheme(&window, scheme);
        window.resize(520, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, test::scaledMs(5000)));
        ASSERT_TRUE(waitForDiff(*pendingView));
        // Each box is exactly as tall as its header and rows, once the layout
        // has taken the diff in.
        ASSERT_TRUE(test::eventually([&] {
            const QList<DiffView *> views = window.findChildren<DiffView *>();
            return std::all_of(views.cbegin(), views.cend(),
                               [](const DiffView *view) { return view->height() == view->heightForWidth(view->width()); });
        }, std::chrono::seconds(5)));
        for (const DiffView *view : window.findChildren<DiffView *>())
            EXPECT_EQ(view->height(), view->heightForWidth(view->width())) << view->preview().path.toStdString();
        const QString name = scheme == ColorScheme::light ? u"light"_s : u"dark"_s;
        EXPECT_FALSE(test::saveScreenshot(window, u"diff-view-"_s + name).isEmpty());

        // The painting entry: the same change drawn without a widget.
        QImage image(QSize(520, 260) * window.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(window.devicePixelRatioF());
        image.fill(Kit::color(ColorRole::windowBackground, scheme));
        {
            QPainter painter(&image);
            const LineDiff::CachedDiff diff(modify.before, modify.after);
            const int height = DiffView::paintedHeight(500, &diff, 180);
            DiffView::paint(painter, QRect(10, 10, 500, height), modify, &diff, 180, scheme);
            const int placeholderTop = 20 + height;
            DiffView::paint(painter, QRect(10, placeholderTop, 500, DiffView::paintedHeight(500, nullptr, 180)), pending,
                            nullptr, 180, scheme);
        }
        EXPECT_TRUE(image.save(QCoreApplication::applicationDirPath() + u"/../screenshots/diff-view-painted-"_s + name
                               + u".png"_s));
    }
}

} // namespace
} // namespace pellox
