// The card sheet on real widgets over a board model on a real board store:
// what it shows for a seeded card, edits made from it reaching the card and
// the board file, and an edit made elsewhere updating the open sheet in place
// while the user's drafts, focus and caret stay.
#include "AppUI/CardDetail/CardDetailView.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/CardDetail/CardActivityModel.h"
#include "AppUI/CardDetail/CardDetailBlocks.h"
#include "AppUI/CardDetail/CardDetailSections.h"
#include "AppUI/CardDetail/CardLabelsSection.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Notebook/MarkdownText.h"
#include "BoardKit/Comment.h"
#include "ToolKit/TodoItem.h"
#include "support/Deadlines.h"
#include "support/Printers.h"
#include "support/app/BoardsFixture.h"
#include "support/app/MotionProbes.h"
#include "support/app/SchemeScreenshots.h"
#include "support/app/Screenshots.h"
#include "support/app/WidgetDriving.h"

#include <QApplication>
#include <QComboBox>
#include <QTextEdit>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QAbstractTextDocumentLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// Each call gives a new id and the current time. Events made one right after the other can carry
// the same time, so tests rely on their order in the card's list, not on their times.
CardEvent event(CardEvent::Actor actor, CardEvent::Kind kind, const QString &detail)
{
    return CardEvent::make(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), actor, kind, detail);
}

// The board goes to the store, while the id finds the same card again later in the cache, in the
// model or on an open sheet.
struct Seeded {
    PersistedBoard board;
    QUuid cardID;
};

// The expected values in the tests are derived from this card, so a change here moves them: its
// column is columns[2], Review; it has two queued instructions, two comments, eight events and a
// two-step plan. It has no complexity and no pending question, and tests that need those add them.
Seeded seeded()
{
    PersistedBoard board = boardWithColumns(u"Shop"_s, {u"Todo"_s, u"Doing"_s, u"Review"_s});
    Card card = boardCard(board.columns[2].id, u"Add the login page"_s);
    // The sheet's directory chip shows the last part of this path, "shop".
    card.targetDirectory = u"/home/me/shop"_s;
    card.costUSD = 1.5;
    card.updatedAt = QDateTime::currentDateTimeUtc();
    card.queue = {QueuedInstruction::forPellox(u"write tests"_s), QueuedInstruction::forPellox(u"ship"_s)};
    // The short comment, marked as a request to the agent. It accounts for the single work request
    // badge that the sheet is expected to show.
    Comment asked = Comment::make(QUuid::createUuid(), Comment::Author::user, u"@pellox Add a login form"_s,
                                  QDateTime::currentDateTimeUtc());
    asked.mentionsAgent = true;
    // With 700 x's after the opening words this body is long enough to get a scroller of its own,
    // while the first comment is not. Tests count on one scrolling and one plain row.
    Comment answered = Comment::make(QUuid::createUuid(), Comment::Author::pellox,
                                     u"Started on the **form**. "_s + QString(700, u'x'),
                                     QDateTime::currentDateTimeUtc());
    card.comments = {asked, answered};
    card.events = {event(CardEvent::Actor::user, CardEvent::Kind::createdBy, u"Created"_s)};
    // Six turns between the created and the moved event make 1 + 6 + 1 = 8 events, the number
    // expected in the activity count.
    for (int i = 0; i < 6; ++i)
        card.events << event(CardEvent::Actor::pellox, CardEvent::Kind::ranTurn, u"Ran turn "_s + QString::number(i));
    // The move is appended last, which makes it the newest event. It fills the banner's "Doing →
    // Review", stands at row 0 of the activity list, and names the column that a revert goes back
    // to.
    card.events << event(CardEvent::Actor::pellox, CardEvent::Kind::moved, u"Doing → Review"_s);
    card.plan = QList<TodoItem>{{.content = u"Sketch the form"_s, .status = TodoItem::Status::completed},
                                {.content = u"Wire the button"_s, .status = TodoItem::Status::inProgress}};
    board.cards = {card};
    return {board, card.id};
}

class CardDetailViewTest : public ::testing::Test {
protected:
    // With animations off a change shows its end state at once, so tests can check right after a
    // refresh. This runs before each test, so a test that turned them on and stopped early does
    // not pass them on to the next.
    void SetUp() override { Kit::setAnimationsEnabled(false); }

    // Shows a new sheet for the card and waits until its window is exposed and active, because
    // focus and key checks need an active window. The fixture owns the sheet: a second call
    // destroys the one before, and references to it end there. The waits use EXPECT, since ASSERT
    // returns without a value and cannot stand in a function that returns a reference.
    CardDetailView &open(const QUuid &cardID)
    {
        sheet = std::make_unique<CardDetailView>(*f.boards, cardID, [this](const QUuid &id) { opened = id; });
        sheet->resize(720, 900);
        sheet->show();
        sheet->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get(), scaledMs(5000)));
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet.get(), scaledMs(5000)));
        return *sheet;
    }
    // Lets the sheet's queued refresh run.
    static void settle() { ASSERT_TRUE(queuedEventsRan()); }

    // Declared before the sheet, so destroyed after it: the sheet is built on *f.boards and must
    // not outlive it.
    BoardsFixture f;
    std::unique_ptr<CardDetailView> sheet;
    std::optional<QUuid> opened;
};

// Reads the labels in child order. Tests address the chips by position, with the column's name
// first, so a chip added in front shifts their indexes.
QStringList chipTexts(const CardDetailView &sheet)
{
    QStringList texts;
    for (const MetaChip *chip : sheet.header()->findChildren<MetaChip *>(u"metaChip"_s))
        texts << chip->label();
    return texts;
}

// The comment rows in the thread's layout, top to bottom.
QList<QWidget *> laidOutRows(const CardDetailView &view)
{
    // Rows are read from the layout and not from findChildren, because child order is the order of
    // creation: a row rebuilt in the middle of the thread would come last there. A row left out of
    // the layout is missing here, which tests detect by comparing both counts.
    QList<QWidget *> rows;
    // One row is enough to find the others: its parent's layout holds an inner layout that
    // contains it, and the widgets of that inner layout are the thread. A thread without rows
    // gives an empty list.
    const QWidget *any = view.findChild<QWidget *>(u"commentRow"_s);
    if (!any)
        return rows;
    QLayout *body = any->parentWidget()->layout();
    for (int i = 0; i < body->count(); ++i) {
        // Items of the body that are plain widgets or spacers have no layout, and an inner layout
        // without the known row belongs to something else; both are skipped.
        QLayout *inner = body->itemAt(i)->layout();
        if (!inner || inner->indexOf(any) < 0)
            continue;
        for (int j = 0; j < inner->count(); ++j)
            if (QWidget *row = inner->itemAt(j)->widget())
                rows << row;
    }
    return rows;
}

} // namespace

// Completing the card fades the header to its completed opacity, easing in
// and out: held halfway it stands halfway; then it rests there, and back at
// full opacity once the card is open again. With animations off the header
// changes at once.
TEST_F(CardDetailViewTest, CompletingTheCardFadesTheHeader)
{
    // The seeded card starts open, so the first click completes it and the header has to start at
    // full opacity.
    const Seeded s = seeded();
    f.stored(s.board);
    f.start();
    CardDetailView &view = open(s.cardID);
    auto *toggle = view.findChild<QPushButton *>(u"completeToggle"_s);
    auto *fade = view.findChild<QVariantAnimation *>(u"completedFade"_s);
    ASSERT_TRUE(toggle && fade);
    ASSERT_EQ(view.headerOpacity(), 1.0);
    // The cases run in order on one sheet, each click toggling what the one before left: every
    // "from" is the previous "to". Reordering them or dropping one breaks the chain.
    const struct {
        bool animations;
        qreal from;
        qreal to;
    } cases[] = {
        {true, 1.0, CardDetailView::completedOpacity},
        {true, CardDetailView::completedOpacity, 1.0},
        {false, 1.0, CardDetailView::completedOpacity},
        {false, CardDetailView::completedOpacity, 1.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.animations << " " << c.from << " → " << c.to);
        Kit::setAnimationsEnabled(c.animations);
        QTest::mouseClick(toggle, Qt::LeftButton);
        if (c.animations) {
            // The click does not have to start the fade at once, so the test waits for it to run
            // before it takes hold of it.
            ASSERT_TRUE(eventually([&] { return fade->state() == QAbstractAnimation::Running; }, std::chrono::seconds(5)));
            holdAt(*fade, 0.5);
            // Easing in and out is symmetric, so half the time is half the way. An opacity going
            // from 1.0 to 0.4, say, would stand at 0.7 here.
            EXPECT_NEAR(view.headerOpacity(), (c.from + c.to) / 2, 0.01);
            if (c.to < 1)
                saveInBothSchemes(view, u"completing"_s);
            release(*fade);
            ASSERT_TRUE(eventually([&] { return fade->state() == QAbstractAnimation::Stopped; }, std::chrono::seconds(5)));
        } else {
            // Without animations there is no running state to wait for. The test waits for the
            // card itself to change, then lets the sheet's refresh run, and the header must have
            // jumped to its end value with the fade still stopped.
            ASSERT_TRUE(eventually([&] { return f.cachedCard(s.cardID).resolvedCompleted() == (c.to < 1); },
                                   std::chrono::seconds(5)));
            settle();
            EXPECT_EQ(fade->state(), QAbstractAnimation::Stopped);
        }
        EXPECT_NEAR(view.headerOpacity(), c.to, 0.001);
        // At full opacity the header paints without an effect.
        EXPECT_EQ(view.header()->graphicsEffect() == nullptr, c.to == 1.0);
    }
    Kit::setAnimationsEnabled(false);
}

TEST_F(CardDetailViewTest, ACommentThatComesToScrollOrStopsKeepsItsPlaceInTheThread)
{
    const Seeded s = seeded();
    f.stored(s.board);
    BoardsViewModel &boards = f.start();
    CardDetailView &view = open(s.cardID);

    // 15 characters and 650 y's, long enough to scroll. It replaces a body in place, so the
    // comment keeps its id and its position while its row has to change its form.
    const QString longBody = u"A long answer. "_s + QString(650, u'y');
    struct Case {
        int index;
        QString body;
        bool scrolls;
    };
    // The cases build on each other. The first runs beside the seeded long answer; after the third
    // both comments are short; the last makes the second one long again.
    const QList<Case> cases{
        {0, longBody, true},                             // short → long
        {0, u"@pellox Add a login form"_s, false},       // and back
        {1, u"Started on the **form**."_s, false},       // long → short
        {1, longBody, true},                             // and back
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        // The body is changed through the board model and not through the sheet, so the sheet
        // learns of it as it does of any edit made elsewhere.
        boards.mutateNow(s.cardID, [&](Card &card) { card.comments[c.index].body = c.body; });
        settle();
        // A loaded machine may need more than one turn for the refresh and the layout pass after it.
        eventually([&] {
            const QList<QWidget *> shown = laidOutRows(view);
            return shown.size() == 2 && shown.at(0)->geometry().bottom() < shown.at(1)->geometry().top()
                   && (shown.at(c.index)->findChild<QScrollArea *>(u"commentScroller"_s) != nullptr) == c.scrolls;
        }, std::chrono::seconds(3));
        const Card card = f.cachedCard(s.cardID);
        const QList<QWidget *> rows = laidOutRows(view);
        ASSERT_EQ(rows.size(), card.comments.size());
        EXPECT_EQ(view.commentsSection()->rowCount(), card.comments.size());
        // A visible row with the right body at the right index shows that a row which changed its
        // form was put back in its place, not at the end of the thread.
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const auto *body = rows.at(i)->findChild<MarkdownText *>(u"commentBody"_s);
            ASSERT_TRUE(body);
            EXPECT_EQ(body->markdown(), card.comments.at(i).body) << i;
            EXPECT_TRUE(rows.at(i)->isVisible()) << i;
        }
        EXPECT_EQ(rows.at(c.index)->findChild<QScrollArea *>(u"commentScroller"_s) != nullptr, c.scrolls);
        // The row that was not edited must keep its own form. With two comments, 1 - index is the
        // other one: editing 0 checks 1, and editing 1 checks 0. What to expect follows from its
        // current body, since earlier cases may have changed it.
        EXPECT_EQ(rows.at(1 - c.index)->findChild<QScrollArea *>(u"commentScroller"_s) != nullptr,
                  CardDetail::commentScrolls(card.comments.at(1 - c.index).body));
        // One body per row: switching between the plain and the scrolling form must not leave the
        // former body beside the new one.
        EXPECT_EQ(rows.at(c.index)->findChildren<MarkdownText *>().size(), 1);
        // In order, one under the other, none left floating over another.
        EXPECT_LT(rows.at(0)->geometry().bottom(), rows.at(1)->geometry().top());
        // As many rows among the sheet's children as in the layout, so no replaced row lives on
        // outside it.
        EXPECT_EQ(view.findChildren<QWidget *>(u"commentRow"_s).size(), rows.size());
    }
    saveInBothSchemes(view, u"comment-came-to-scroll"_s);
}

// What the sheet's first paint finds of a long thread: where it stands, how
// far its rows reach, and whether one lies elsewhere than under the last.
class FirstPaintOfThread : public QObject
{
public:
    // The filter has to be installed before the sheet is shown, or the first paint is over before
    // anyone looks. As a QObject it drops out of the sheet's filters when it is destroyed.
    explicit FirstPaintOfThread(CardDetailView &sheet) : m_sheet(sheet) { sheet.installEventFilter(this); }

    bool painted = false;
    int rows = 0;
    int threadTop = 0;
    int reached = 0;
    int fold = 0;
    bool inOrder = true;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the first paint of the sheet itself counts; later ones would find rows that came in
        // afterwards. A filter sees the event before the widget does, so what is measured is the
        // state this paint starts from.
        if (painted || watched != &m_sheet || event->type() != QEvent::Paint)
            return false;
        painted = true;
        QWidget *viewport = m_sheet.findChild<QScrollArea *>(u"cardSections"_s)->viewport();
        fold = viewport->height();
        // Positions are taken in the viewport of the scrolled sections, where 0 is the top of the
        // visible part and "fold" its bottom edge.
        threadTop = m_sheet.commentsSection()->mapTo(viewport, QPoint(0, 0)).y();
        rows = m_sheet.commentsSection()->rowCount();
        // Starts at the top of the thread, so the first row may not lie above it, and a thread
        // without rows reaches no further than its own top.
        reached = threadTop;
        for (const QWidget *row : laidOutRows(m_sheet)) {
            const int top = row->mapTo(viewport, QPoint(0, 0)).y();
            // Rows may touch but not overlap. A row at 100 that is 40 high reaches 140, so the
            // next passes at 140 and fails at 139. One failure keeps inOrder false for good.
            inOrder = inOrder && top >= reached;
            reached = top + row->height();
        }
        // The event is never swallowed, so the sheet paints as it would without the filter.
        return false;
    }

private:
    CardDetailView &m_sheet;
};

// A long thread's first paint has the rows of the sheet's first screen and
// no more than it needs (at most twelve), each in its place; the rest come in
// after it. Cards with more above the thread reach less far into it.
TEST_F(CardDetailViewTest, ALongThreadsFirstPaintHasTheRowsOfItsFirstScreenInPlace)
{
    QList<QUuid> cards;
    // Without tags the thread starts high on the sheet; 24 tags push it down, so fewer rows are
    // needed to reach the fold.
    for (const int tags : {0, 24}) {
        PersistedBoard board = boardWithColumns(u"Shop %1"_s.arg(tags), {u"Todo"_s});
        Card card = boardCard(board.columns[0].id, u"A long talk"_s);
        // Sixty comments are well over the twelve allowed in the first paint. Every third has a
        // list and is taller, so rows differ in height and their places cannot come from one fixed
        // row height.
        for (int i = 0; i < 60; ++i)
            card.comments << Comment::make(QUuid::createUuid(), i % 2 ? Comment::Author::pellox : Comment::Author::user,
                                           i % 3 ? u"Comment %1"_s.arg(i) : u"Comment %1\n\n- one\n- two"_s.arg(i),
                                           QDateTime::currentDateTimeUtc());
        QStringList labels;
        for (int i = 0; i < tags; ++i)
            labels << u"tag-%1"_s.arg(i);
        card.labels = labels;
        board.cards = {card};
        f.stored(board);
        cards << card.id;
    }
    f.start();
    for (const QUuid &id : cards) {
        SCOPED_TRACE(f.cachedCard(id).labels.value_or(QStringList()).size());
        // Built by hand because open() waits for the window to be exposed and active, which could
        // let the first paint pass before the filter is in place.
        sheet = std::make_unique<CardDetailView>(*f.boards, id, [](const QUuid &) {});
        sheet->resize(720, 900);
        FirstPaintOfThread first(*sheet);
        sheet->show();
        ASSERT_TRUE(eventually([&] { return first.painted; }, std::chrono::seconds(5)));
        EXPECT_TRUE(first.inOrder);
        EXPECT_LE(first.rows, 12);
        // This keeps the next check honest: a thread starting below the fold would count as
        // reaching it without a single row.
        EXPECT_LT(first.threadTop, first.fold);
        // Down to the fold, or twelve rows.
        EXPECT_TRUE(first.reached >= first.fold || first.rows == 12) << first.reached << " of " << first.fold;
        // The remaining rows come in through the event loop, which eventually() keeps running
        // until the section says it is complete.
        ASSERT_TRUE(eventually([&] { return sheet->commentsSection()->complete(); }, std::chrono::seconds(10)));
        EXPECT_EQ(sheet->commentsSection()->rowCount(), 60);
        // The sheet goes before the filter object does, at the end of this round, and before the
        // next card's sheet is built.
        sheet.reset();
    }
}

TEST_F(CardDetailViewTest, ALongThreadComesInWholeAndInOrderWhileEditsLandAndTheDraftStays)
{
    PersistedBoard board = boardWithColumns(u"Shop"_s, {u"Todo"_s});
    Card card = boardCard(board.columns[0].id, u"A long talk"_s);
    // Eighty comments leave many rows still to come after the first paint, so the edits below can
    // land while the thread is being filled.
    for (int i = 0; i < 80; ++i)
        card.comments << Comment::make(QUuid::createUuid(), i % 2 ? Comment::Author::pellox : Comment::Author::user,
                                       u"Comment %1 with **some** text"_s.arg(i), QDateTime::currentDateTimeUtc());
    board.cards = {card};
    f.stored(board);
    BoardsViewModel &boards = f.start();
    CardDetailView &view = open(card.id);
    QPlainTextEdit *composer = view.composerBar()->field();
    // The draft is typed before the edits, so a refresh that rebuilt the composer or moved the
    // focus would show at the end of the test.
    composer->setFocus();
    QTest::keyClicks(composer, u"my draft"_s);

    // Edits made elsewhere while the thread may still be coming in.
    boards.mutateNow(card.id, [](Card &c) {
        // The edit comes before the removal, so index 70 still means "Comment 70". Once index 5 is
        // gone, that comment stands at 69.
        c.comments[70].body = u"Edited far down"_s;
        c.comments.removeAt(5);
    });
    // Sent through the model with a text of its own, so the draft in the sheet's composer is not
    // what gets submitted and must still be there afterwards.
    boards.submitCardComposer(card.id, u"A new last word"_s);
    ASSERT_TRUE(eventually([&] { return view.commentsSection()->complete(); }, std::chrono::seconds(10)));
    settle();

    const Card now = f.cachedCard(card.id);
    // 80 comments, less the removed one, plus the new last one, make 80 again. The count alone
    // would not show a missed edit, so the loop below compares each body.
    ASSERT_EQ(now.comments.size(), 80);
    const QList<QWidget *> rows = laidOutRows(view);
    ASSERT_EQ(rows.size(), now.comments.size());
    EXPECT_EQ(view.commentsSection()->rowCount(), now.comments.size());
    EXPECT_EQ(view.findChildren<QWidget *>(u"commentRow"_s).size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const auto *body = rows.at(i)->findChild<MarkdownText *>(u"commentBody"_s);
        ASSERT_TRUE(body);
        EXPECT_EQ(body->markdown(), now.comments.at(i).body) << i;
        EXPECT_TRUE(rows.at(i)->isVisible()) << i;
        if (i > 0)
            EXPECT_LT(rows.at(i - 1)->geometry().bottom(), rows.at(i)->geometry().top()) << i;
    }
    EXPECT_EQ(view.composerBar()->text(), u"my draft"_s);
    EXPECT_TRUE(composer->hasFocus());
}

TEST_F(CardDetailViewTest, ManyTagsTakeSeveralLinesWithTheTagFieldShownAfterThem)
{
    PersistedBoard board = boardWithColumns(u"Shop"_s, {u"Todo"_s});
    Card card = boardCard(board.columns[0].id, u"Well tagged"_s);
    QStringList labels;
    // Thirty tags do not fit on one line of a 720 pixel wide sheet, so the chips have to wrap.
    for (int i = 0; i < 30; ++i)
        labels << u"tag-%1"_s.arg(i);
    card.labels = labels;
    board.cards = {card};
    f.stored(board);
    f.start();
    CardDetailView &view = open(card.id);
    auto *tags = view.findChild<CardLabelsSection *>();
    ASSERT_TRUE(tags);
    // The tag field is part of the flow while a tag is being added, so it has to be open to be
    // measured with the chips.
    tags->startAdding();
    settle();

    QWidget *chips = child<QWidget>(view, u"tagChips"_s);
    // The chips' height has to be the one their layout needs at the width they really got. A
    // height worked out for another width would cut off the last line or leave a gap.
    EXPECT_EQ(chips->height(), chips->heightForWidth(chips->width()));
    EXPECT_GT(chips->height(), 3 * tags->labelField()->height()) << "the tags wrap onto several lines";
    EXPECT_TRUE(chips->rect().contains(tags->labelField()->geometry()));
    // Lying inside the chips' rectangle is not enough: the region is empty when the field is
    // hidden, covered or clipped away by a parent, so some of it must really be on show.
    EXPECT_FALSE(tags->labelField()->visibleRegion().isEmpty());
    saveInBothSchemes(view, u"many-tags"_s);
}

TEST_F(CardDetailViewTest, TheTitleTakesTheRowsWidthAndAtMostTwoLines)
{
    const QString words = u"Total the invoices of March and April for the bakery and write the summary"_s;
    struct Case {
        const char *name;
        QString title;
        int lines;
    };
    // The last title is the second one three times over, far more than two lines hold, and it
    // still has to end at two.
    const Case cases[] = {
        {"short", u"Ship it"_s, 1},
        {"two lines", words, 2},
        {"longer than two lines", words + u", "_s + words + u", "_s + words, 2},
    };
    PersistedBoard board = boardWithColumns(u"Shop"_s, {u"Todo"_s});
    // The cards are appended in the order of the cases, so cards[i] belongs to cases[i] in the
    // loop below.
    for (const Case &c : cases)
        board.cards.append(boardCard(board.columns[0].id, c.title));
    f.stored(board);
    f.start();
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        // Each round replaces the sheet of the round before. It is then made smaller than open()
        // leaves it, because at 640 pixels the middle title needs its second line.
        CardDetailView &view = open(board.cards[i].id);
        view.resize(640, 560);
        settle();
        auto *title = child<QLabel>(view, u"cardTitle"_s);
        QWidget *header = child<QWidget>(view, u"cardHeader"_s);
        const QFontMetrics metrics(title->font());
        // Its lines at its width, and room for all of them.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return title->heightForWidth(title->width()) == c.lines * metrics.lineSpacing() &&
                   title->height() >= c.lines * metrics.lineSpacing();
        })) << title->height() << " high, " << title->width() << " wide, lines of " << metrics.lineSpacing();
        // A one-line title must be at least as wide as its text. A wrapped one must take over two
        // thirds of the header: in a header 600 wide, more than 400.
        if (c.lines == 1)
            EXPECT_GE(title->width(), metrics.horizontalAdvance(c.title));
        else
            EXPECT_GT(title->width(), header->width() * 2 / 3) << "the title wraps at the row's width, not in a column";
        if (i == 2)
            saveInBothSchemes(view, u"long-title"_s);
    }
}

TEST_F(CardDetailViewTest, ShowsTheCardAndFollowsEditsInPlace)
{
    const Seeded s = seeded();
    f.stored(s.board);
    BoardsViewModel &boards = f.start();
    CardDetailView &view = open(s.cardID);

    EXPECT_GE(view.minimumWidth(), 640);
    EXPECT_GE(view.minimumHeight(), 520);
    EXPECT_EQ(child<QLabel>(view, u"cardTitle"_s)->text(), u"Add the login page"_s);
    const QStringList chips = chipTexts(view);
    // Fatal, because the positions below would be out of range with fewer chips.
    ASSERT_EQ(chips.size(), 5);
    EXPECT_EQ(chips.at(0), u"Review"_s);
    EXPECT_EQ(chips.at(1), u"shop"_s);
    EXPECT_EQ(chips.at(3), u"2 queued"_s);
    EXPECT_EQ(chips.at(4), u"$1.50"_s);
    EXPECT_TRUE(view.autoMoveBanner()->isVisible());
    EXPECT_EQ(child<QLabel>(view, u"autoMoveText"_s)->text(), u"pellox moved this card (Doing → Review)"_s);
    EXPECT_EQ(view.commentsSection()->rowCount(), 2);
    // Only the long answer scrolls, and only the comment that mentions the agent has a badge, so
    // there is one of each among two rows.
    EXPECT_EQ(view.findChildren<QScrollArea *>(u"commentScroller"_s).size(), 1);
    EXPECT_EQ(view.findChildren<CapsuleBadge *>(u"workRequestBadge"_s).size(), 1);
    EXPECT_EQ(child<QLabel>(view, u"activityCount"_s)->text(), u"8"_s);
    EXPECT_EQ(view.activitySection()->list()->height(), 128);
    // The list shows the newest event first: the move was appended last and stands at row 0.
    EXPECT_EQ(view.activitySection()->model()->index(0).data().toString(), u"Doing → Review"_s);
    EXPECT_EQ(view.activitySection()->model()->index(0).data(CardActivityModel::ActorRole).toString(), u"pellox"_s);
    EXPECT_FALSE(view.planSection()->showsLive());
    EXPECT_EQ(view.planSection()->shownPlan().size(), 2);
    EXPECT_FALSE(view.prButton()->isVisible());
    // With no complexity set the picker shows its own name; once one is chosen it shows that
    // instead.
    EXPECT_EQ(child<QToolButton>(view, u"complexityPicker"_s)->text(), u"Complexity"_s);
    saveInBothSchemes(view, u"card"_s);

    // A draft in the composer, with a mention completed by Tab.
    QPlainTextEdit *composer = view.composerBar()->field();
    composer->setFocus();
    // Three letters after the @ are enough for a suggestion. Tab then completes the mention with a
    // space after it and must not move the focus to the next control.
    QTest::keyClicks(composer, u"@pel"_s);
    EXPECT_EQ(view.composerBar()->mentionSuggestion(), u"pellox"_s);
    EXPECT_TRUE(child<QWidget>(view, u"mentionSuggestionRow"_s)->isVisible());
    QTest::keyClick(composer, Qt::Key_Tab);
    EXPECT_EQ(view.composerBar()->text(), u"@pellox "_s);
    EXPECT_EQ(view.composerBar()->mentionSuggestion(), std::nullopt);
    EXPECT_TRUE(composer->hasFocus());
    QTest::keyClicks(composer, u"tidy up"_s);
    QTextCursor caret = composer->textCursor();
    // Position 3 lies inside "@pellox", after "@pe". A refresh that set the text again would send
    // the caret to the start or the end, and either would be noticed.
    caret.setPosition(3);
    composer->setTextCursor(caret);
    saveInBothSchemes(view, u"composer-draft"_s);

    // An edit made elsewhere: the rows stay, the draft, focus and caret too.
    QWidget *firstRow = view.findChildren<QWidget *>(u"commentRow"_s).value(0);
    boards.renameCard(s.cardID, u"Add the sign-in page"_s);
    // A comment sent through the model makes the third row, and must not clear the composer, whose
    // own draft was not sent.
    boards.submitCardComposer(s.cardID, u"Looks good"_s);
    settle();
    EXPECT_EQ(child<QLabel>(view, u"cardTitle"_s)->text(), u"Add the sign-in page"_s);
    EXPECT_EQ(view.commentsSection()->rowCount(), 3);
    EXPECT_EQ(view.findChildren<QWidget *>(u"commentRow"_s).value(0), firstRow);
    EXPECT_EQ(view.composerBar()->text(), u"@pellox tidy up"_s);
    EXPECT_TRUE(composer->hasFocus());
    EXPECT_EQ(composer->textCursor().position(), 3);

    // Removed elsewhere: "Card not found", the sheet stays open.
    boards.deleteCard(s.cardID);
    settle();
    EXPECT_TRUE(view.showsNotFound());
    EXPECT_TRUE(view.isVisible());
    saveInBothSchemes(view, u"not-found"_s);
    QTest::mouseClick(child<QPushButton>(view, u"closeNotFound"_s), Qt::LeftButton);
    EXPECT_FALSE(view.isVisible());
}

TEST_F(CardDetailViewTest, RenamesByDoubleClickAndReturnAndKeepsTheTitleOnEscape)
{
    const Seeded s = seeded();
    f.stored(s.board);
    f.start();
    CardDetailView &view = open(s.cardID);
    QWidget *display = child<QWidget>(view, u"cardTitleDisplay"_s);
    QLineEdit *field = child<QLineEdit>(view, u"cardTitleField"_s);

    struct Case {
        QString typed;
        int key;
        QString title;
    };
    // The second and third cases expect the title set by the first. Escape drops what was typed,
    // and Return on blank text leaves edit mode without renaming.
    const QList<Case> cases{
        {u"Sign-in page"_s, Qt::Key_Return, u"Sign-in page"_s},
        {u"Thrown away"_s, Qt::Key_Escape, u"Sign-in page"_s},
        {u"   "_s, Qt::Key_Return, u"Sign-in page"_s},
    };
    for (const Case &c : cases) {
        QTest::mouseDClick(display, Qt::LeftButton, {}, display->rect().center());
        ASSERT_TRUE(view.editingTitle());
        // The field may get the focus only after the double click returns. Keys typed before that
        // could be lost.
        ASSERT_TRUE(eventually([&] { return field->hasFocus(); }, std::chrono::seconds(2)));
        // The field starts with the current title, so it is selected for the typed text to replace
        // it.
        field->selectAll();
        QTest::keyClicks(field, c.typed);
        if (c.typed == u"Sign-in page")
            saveInBothSchemes(view, u"title-editing"_s);
        QTest::keyClick(field, Qt::Key(c.key));
        EXPECT_FALSE(view.editingTitle()) << c.typed.toStdString();
        EXPECT_TRUE(view.isVisible()) << "Return and Escape in the field leave the sheet open";
        EXPECT_EQ(f.cachedCard(s.cardID).title, c.title) << c.typed.toStdString();
    }
    // The cached card changes at once, the board file later, so the fixture has to settle before
    // the file is read.
    f.settle();
    EXPECT_EQ(f.onDisk(s.board.id)->cards.at(0).title, u"Sign-in page"_s);

    // An Escape that no field takes closes the sheet, unless it would drop a draft.
    QPlainTextEdit *composer = view.composerBar()->field();
    composer->setFocus();
    QTest::keyClicks(composer, u"half a thought"_s);
    QTest::keyClick(composer, Qt::Key_Escape);
    EXPECT_TRUE(view.isVisible()) << "Escape in a composer holding a draft keeps the sheet";
    EXPECT_EQ(view.composerBar()->text(), u"half a thought"_s);
    // The same key in the same field now closes the sheet, so it was the draft that kept it open.
    composer->clear();
    QTest::keyClick(composer, Qt::Key_Escape);
    EXPECT_FALSE(view.isVisible());
}

// A long step wraps in its field, which grows from one line to three and
// then scrolls; it never scrolls sideways.
TEST_F(CardDetailViewTest, APlanStepWrapsInAFieldOfOneToThreeLines)
{
    const Seeded s = seeded();
    f.stored(s.board);
    f.start();
    CardDetailView &view = open(s.cardID);
    QTest::mouseClick(child<QPushButton>(view, u"planEdit"_s), Qt::LeftButton);
    ASSERT_TRUE(view.planSection()->editing());
    QPlainTextEdit *field = view.findChildren<QPlainTextEdit *>(u"planStepText"_s).value(0);
    ASSERT_TRUE(field);
    // Goes through every scroll area above the field and brings the field into view in each,
    // because the lines are later counted as they appear on the screen.
    for (QWidget *up = field->parentWidget(); up; up = up->parentWidget())
        if (auto *scroller = qobject_cast<QScrollArea *>(up))
            scroller->ensureWidgetVisible(field, 0, 80);
    // The layout of a plain text edit gives its document's height in lines, not pixels, and counts
    // wrapped lines, so this is the number of lines the text takes at the field's present width.
    const auto documentLines = [&] { return int(field->document()->documentLayout()->documentSize().height()); };
    // Words that stay between the base line and the x-height: wrapped lines never touch on the screen.
    const auto textOf = [&](int lines) {
        QString text = u"sum"_s;
        field->setPlainText(text);
        // The text grows until it wraps often enough, so it fits whatever width and font the field
        // has. For one line "sum" is enough and the loop does not run.
        while (documentLines() < lines) {
            text += u" some more acorns"_s;
            field->setPlainText(text);
        }
        return text;
    };
    QList<int> heights;
    for (const int lines : {1, 2, 3, 6}) {
        SCOPED_TRACE(lines);
        const QString text = textOf(lines);
        // Measuring has left the text in the field. It is cleared and typed again, so that it
        // reaches the draft and the field grows through key presses as it does for a user.
        field->clear();
        field->setFocus();
        QTest::keyClicks(field, text);
        EXPECT_EQ(view.planSection()->draft().steps().at(0).content, text);
        // Without the focus no caret is drawn, so it cannot disturb the count of the lines on the
        // screen.
        field->clearFocus();
        QCoreApplication::processEvents();
        EXPECT_FALSE(field->horizontalScrollBar()->isVisible());
        // The field shows at most three lines: a text of 6 gives min(6, 3) = 3, and the others are
        // shown in full.
        EXPECT_TRUE(eventually([&] { return textLinesOnScreen(*field->viewport()) == std::min(lines, 3); }))
            << textLinesOnScreen(*field->viewport());
        heights << field->height();
        if (lines == 6)
            saveInBothSchemes(view, u"plan-step-three-lines"_s);
    }
    // The heights belong to 1, 2, 3 and 6 lines: each step up to three makes the field higher, and
    // six lines leave it as high as three.
    EXPECT_LT(heights[0], heights[1]);
    EXPECT_LT(heights[1], heights[2]);
    EXPECT_EQ(heights[2], heights[3]);
}

TEST_F(CardDetailViewTest, EditsCyclesAndSavesThePlan)
{
    const Seeded s = seeded();
    f.stored(s.board);
    f.start();
    CardDetailView &view = open(s.cardID);
    CardPlanSection *plan = view.planSection();

    QTest::mouseClick(child<QPushButton>(view, u"planEdit"_s), Qt::LeftButton);
    ASSERT_TRUE(plan->editing());
    // The buttons come in the order of the steps, so index 0 is the completed step and index 1 the
    // one in progress.
    QList<QToolButton *> statuses = view.findChildren<QToolButton *>(u"planStepStatus"_s);
    ASSERT_EQ(statuses.size(), 2);
    // completed → pending
    QTest::mouseClick(statuses.at(0), Qt::LeftButton);
    EXPECT_EQ(statuses.at(0)->property("symbol").toString(), u"circle"_s);
    QPlainTextEdit *second = view.findChildren<QPlainTextEdit *>(u"planStepText"_s).at(1);
    second->selectAll();
    // Blanks in place of a step's text keep the step in the draft for now; saving is what drops
    // it.
    QTest::keyClicks(second, u"  "_s);
    QLineEdit *newStep = child<QLineEdit>(view, u"planNewStep"_s);
    QToolButton *add = child<QToolButton>(view, u"planAddStep"_s);
    QTest::keyClicks(newStep, u"  "_s);
    EXPECT_FALSE(add->isEnabled());
    // Return on a blank new step adds nothing and leaves the text alone, as the disabled button
    // would suggest.
    QTest::keyClick(newStep, Qt::Key_Return);
    EXPECT_EQ(plan->draft().steps().size(), 2);
    EXPECT_EQ(newStep->text(), u"  "_s);
    newStep->clear();
    QTest::keyClicks(newStep, u"Ship it "_s);
    QTest::keyClick(newStep, Qt::Key_Return);
    EXPECT_EQ(newStep->text(), QString());
    // Two steps and the added one. The step that was blanked still has its row until the plan is
    // saved.
    EXPECT_EQ(view.findChildren<QToolButton *>(u"planStepStatus"_s).size(), 3);
    saveInBothSchemes(view, u"plan-editing"_s);

    QTest::mouseClick(child<QPushButton>(view, u"planSave"_s), Qt::LeftButton);
    EXPECT_FALSE(plan->editing());
    const QList<TodoItem> saved = f.cachedCard(s.cardID).resolvedPlan();
    // Of the three drafted steps two are saved: the first as pending after its click, the blank
    // one gone, and "Ship it " without its trailing space, pending as a new step.
    EXPECT_EQ(saved, (QList<TodoItem>{{.content = u"Sketch the form"_s, .status = TodoItem::Status::pending},
                                      {.content = u"Ship it"_s, .status = TodoItem::Status::pending}}));
    settle();
    EXPECT_EQ(plan->shownPlan(), saved);
    f.settle();
    EXPECT_EQ(f.onDisk(s.board.id)->cards.at(0).resolvedPlan(), saved);

    // Collapsing hides the buttons and the list.
    QWidget *toggle = child<QWidget>(view, u"planToggle"_s);
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(4, toggle->height() / 2));
    EXPECT_TRUE(plan->collapsed());
    EXPECT_FALSE(child<QPushButton>(view, u"planEdit"_s)->isVisible());
}

TEST_F(CardDetailViewTest, ComposerKeysSendACommentAndKeepABlankText)
{
    PersistedBoard board = boardWithColumns(u"Shop"_s, {u"Todo"_s});
    Card card = boardCard(board.columns[0].id, u"Tidy"_s);
    board.cards = {card};
    f.stored(board);
    f.start();
    CardDetailView &view = open(card.id);
    QPlainTextEdit *composer = view.composerBar()->field();
    QToolButton *send = child<QToolButton>(view, u"composerSend"_s);
    composer->setFocus();

    // A card without events shows no activity header; one without comments the note.
    EXPECT_FALSE(child<QWidget>(view, u"activityToggle"_s)->isVisible());
    EXPECT_TRUE(child<QLabel>(view, u"commentsEmpty"_s)->isVisible());
    EXPECT_TRUE(child<QLabel>(view, u"planPlaceholder"_s)->isVisible());

    // Blank text cannot be sent: the button is disabled, and Return neither posts it nor clears it
    // nor adds a line.
    QTest::keyClicks(composer, u"   "_s);
    EXPECT_FALSE(send->isEnabled());
    QTest::keyClick(composer, Qt::Key_Return);
    EXPECT_EQ(view.composerBar()->text(), u"   "_s);
    composer->clear();
    QTest::keyClicks(composer, u"first"_s);
    QTextCursor caret = composer->textCursor();
    // The caret is put at the start to show that Shift+Return does not break the line there: the
    // new line goes to the end, and the caret with it, so "second" lands after it.
    caret.setPosition(0);
    composer->setTextCursor(caret);
    QTest::keyClick(composer, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(view.composerBar()->text(), u"first\n"_s);
    QTest::keyClicks(composer, u"second"_s);
    // The symbol tells what sending would do: a bubble for a plain comment, a paper plane once the
    // text mentions the agent, as it does at the end of this test.
    EXPECT_EQ(send->property("symbol").toString(), u"bubble.right.fill"_s);
    QTest::keyClick(composer, Qt::Key_Return);
    EXPECT_EQ(view.composerBar()->text(), QString());
    // Read without waiting: Return has stored the comment by the time the key press is over. The
    // sheet's rows follow with the refresh after it.
    const Card stored = f.cachedCard(card.id);
    ASSERT_EQ(stored.comments.size(), 1);
    EXPECT_EQ(stored.comments.at(0).body, u"first\nsecond"_s);
    settle();
    EXPECT_EQ(view.commentsSection()->rowCount(), 1);
    EXPECT_FALSE(child<QLabel>(view, u"commentsEmpty"_s)->isVisible());

    // "@y" offers the user's own label now that the card has a comment by the user.
    QTest::keyClicks(composer, u"@y"_s);
    EXPECT_EQ(view.composerBar()->mentionSuggestion(), u"you"_s);
    // Right accepts the suggestion too. Here no space follows the name, whereas Tab turned "@pel"
    // into "@pellox " with one.
    QTest::keyClick(composer, Qt::Key_Right);
    EXPECT_EQ(view.composerBar()->text(), u"@you"_s);
    composer->clear();
    // Capitals make no difference to a mention of the agent.
    QTest::keyClicks(composer, u"@PELLOX go"_s);
    EXPECT_EQ(send->property("symbol").toString(), u"paperplane.fill"_s);
}

TEST_F(CardDetailViewTest, ComplexityRevertAnswerAndDelete)
{
    const Seeded s = seeded();
    PersistedBoard board = s.board;
    // The question and the session's executor work together: the executor's name appears in the
    // answer field's placeholder and as the mention in front of the posted answer.
    board.cards[0].pendingQuestion = u"Which colour should the button be?"_s;
    board.cards[0].externalSessionExecutor = QueuedInstruction::Executor::claude;
    f.stored(board);
    f.start();
    CardDetailView &view = open(s.cardID);

    // Complexity from its menu.
    QToolButton *picker = view.complexityPicker();
    QAction *moderate = nullptr;
    // The action is found by its label, since the menu's order is not fixed here. The label is
    // "Moderate", the stored value "moderate".
    for (QAction *action : picker->menu()->actions())
        if (action->text() == u"Moderate")
            moderate = action;
    ASSERT_TRUE(moderate);
    moderate->trigger();
    EXPECT_EQ(f.cachedCard(s.cardID).complexity, u"moderate"_s);
    settle();
    EXPECT_EQ(picker->text(), u"Moderate"_s);

    // Revert from the banner: back in Doing, the banner gone.
    QTest::mouseClick(child<QPushButton>(view, u"revertMove"_s), Qt::LeftButton);
    // The seeded move reads "Doing → Review", so a revert has to lead to columns[1]. The move is
    // waited for and not read right after the click.
    const QUuid doing = s.board.columns[1].id;
    ASSERT_TRUE(eventually([&] { return f.cachedCard(s.cardID).columnID == doing; }, std::chrono::seconds(5)));
    settle();
    EXPECT_FALSE(view.autoMoveBanner()->isVisible());
    EXPECT_EQ(chipTexts(view).value(0), u"Doing"_s);

    // The question of claude, answered.
    EXPECT_TRUE(child<QWidget>(view, u"pendingQuestion"_s)->isVisible());
    EXPECT_EQ(child<QLabel>(view, u"questionText"_s)->text(), u"Which colour should the button be?"_s);
    QPlainTextEdit *answer = view.commentsSection()->answerField();
    EXPECT_EQ(answer->placeholderText(), u"Answer claude…"_s);
    QPushButton *sendAnswer = child<QPushButton>(view, u"sendAnswer"_s);
    EXPECT_FALSE(sendAnswer->isEnabled());
    QTest::keyClicks(answer, u"Blue"_s);
    saveInBothSchemes(view, u"question"_s);
    QTest::mouseClick(sendAnswer, Qt::LeftButton);
    const Card answered = f.cachedCard(s.cardID);
    EXPECT_FALSE(answered.pendingQuestion.has_value());
    // The answer becomes the card's last comment, addressed to the one who asked: "Blue" is stored
    // as "@claude Blue". The question is cleared in the same step.
    EXPECT_EQ(answered.comments.last().body, u"@claude Blue"_s);
    EXPECT_EQ(answer->toPlainText(), QString());
    settle();
    EXPECT_FALSE(child<QWidget>(view, u"pendingQuestion"_s)->isVisible());

    // Delete asks first; Cancel keeps the card, Delete removes it and closes the sheet.
    for (const QString &choice : {u"Cancel"_s, u"Delete"_s}) {
        QTest::mouseClick(child<QToolButton>(view, u"deleteCard"_s), Qt::LeftButton);
        QMessageBox *confirm = nullptr;
        // The box must open without blocking: the click has to return before the test can look for
        // it and press one of its buttons.
        ASSERT_TRUE(eventually([&] { return (confirm = view.findChild<QMessageBox *>()) && confirm->isVisible(); },
                                    std::chrono::seconds(3)));
        EXPECT_EQ(confirm->text(), u"Delete \"Add the login page\"?"_s);
        if (choice == u"Delete")
            saveInBothSchemes(view, u"delete-confirm"_s);
        // Becomes null when the box is destroyed. Without that wait the second round could find
        // the cancelled box and click in it.
        const QPointer<QMessageBox> closing(confirm);
        QTest::mouseClick(buttonWithText(confirm, choice), Qt::LeftButton);
        // Closed, it deletes itself: the next look finds only a new one.
        ASSERT_TRUE(eventually([&] { return closing.isNull(); }, std::chrono::seconds(3)));
    }
    EXPECT_FALSE(f.boards->card(s.cardID).has_value());
    EXPECT_FALSE(view.isVisible());
}

TEST_F(CardDetailViewTest, TabWalksTheSheetsControlsInReadingOrderAndTheKeysRenameAndClose)
{
    const Seeded s = seeded();
    f.stored(s.board);
    BoardsViewModel &boards = f.start();
    CardDetailView &view = open(s.cardID);
    settle();
    // Presses Tab from the focused widget until the focus comes to one already seen, or to none,
    // and returns the stops in order with their widgets. The limit of 80 ends a walk that never
    // comes round.
    const auto walk = [&](bool backwards) {
        QStringList names;
        QList<QWidget *> seen;
        for (int press = 0; press < 80; ++press) {
            QWidget *focused = QApplication::focusWidget();
            if (!focused || seen.contains(focused))
                break;
            seen << focused;
            names << focused->objectName();
            QTest::keyClick(focused, Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        }
        return std::pair{names, seen};
    };
    const auto [forth, reached] = walk(false);
    // The named controls come as the sheet reads: the title line, the meta
    // row, the sections top to bottom, the composer last.
    const QStringList reading{u"cardTitleDisplay"_s, u"closeCard"_s,  u"completeToggle"_s, u"openSession"_s,
                              u"complexityPicker"_s, u"deleteCard"_s, u"revertMove"_s,     u"addTag"_s,
                              u"editDescription"_s,  u"attachFiles"_s, u"planEdit"_s,      u"composerField"_s};
    QStringList seenInOrder;
    // The walk starts wherever the focus was when the sheet opened, so the order is read from the
    // title on and wraps past the end. With 15 stops and the title at 12, i = 5 reads stop 17 % 15
    // = 2.
    const qsizetype from = forth.indexOf(u"cardTitleDisplay"_s);
    ASSERT_GE(from, 0) << forth.join(u", "_s).toStdString();
    for (qsizetype i = 0; i < forth.size(); ++i) {
        const QString &name = forth.at((from + i) % forth.size());
        // Stops outside the list, such as unnamed ones, may lie in between; only the order of the
        // listed names is compared, and a missing or repeated one fails.
        if (reading.contains(name))
            seenInOrder << name;
    }
    EXPECT_EQ(seenInOrder, reading) << forth.join(u", "_s).toStdString();
    // Every control the keyboard can stop at is on the way.
    for (QWidget *control : view.findChildren<QWidget *>()) {
        // Compared by widget and not by name, since several controls can share a name. Hidden and
        // disabled controls are left out, as Tab passes over them.
        const bool kind = qobject_cast<QAbstractButton *>(control) || qobject_cast<QLineEdit *>(control)
                          || qobject_cast<QPlainTextEdit *>(control) || qobject_cast<QTextEdit *>(control);
        if (kind && control->isVisible() && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus))
            EXPECT_TRUE(reached.contains(control)) << control->objectName().toStdString();
    }
    // Shift+Tab walks the same way back.
    const auto [back, unused] = walk(true);
    QStringList reversed = back;
    std::reverse(reversed.begin(), reversed.end());
    // Both walks start at the same stop. Forth A B C D comes back as A D C B, reversed B C D A;
    // moving the last to the front gives A B C D again.
    reversed.prepend(reversed.takeLast());
    EXPECT_EQ(reversed, forth);

    // The title is renamed by keys alone.
    auto *title = child(view, u"cardTitleDisplay"_s);
    ASSERT_TRUE(title);
    title->setFocus(Qt::TabFocusReason);
    saveInBothSchemes(view, u"title-focused"_s);
    QTest::keyClick(title, Qt::Key_Return);
    auto *field = child<QLineEdit>(view, u"cardTitleField"_s);
    ASSERT_TRUE(eventually([&] { return field->hasFocus() && view.editingTitle(); }));
    // Selects the present title, so the typed one replaces it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, u"Add the signup page"_s);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(view.editingTitle());
    EXPECT_EQ(boards.card(s.cardID)->card.title, u"Add the signup page"_s);
    // The focus must return from the hidden field to the title, or a keyboard user would lose
    // their place in the sheet.
    EXPECT_TRUE(title->hasFocus());

    // Escape from a control closes the sheet.
    auto *close = child(view, u"closeCard"_s);
    close->setFocus(Qt::TabFocusReason);
    QTest::keyClick(close, Qt::Key_Escape);
    EXPECT_TRUE(eventually([&] { return !view.isVisible(); }));
}
