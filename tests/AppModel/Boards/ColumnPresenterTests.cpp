// What a column of the board canvas shows: the shown cards, the counts, the
// help texts of its action controls, its menu and its sort selection.
#include "AppModel/Boards/ColumnPresenter.h"

#include "support/app/BoardsFixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// A board with one column "Todo" holding cards named by `titles`; a title
// ending in "*" is completed (the star left off).
PersistedBoard todoBoard(const QStringList &titles, bool hideCompleted)
{
    PersistedBoard board = boardWithCards(u"B"_s, {u"Todo"_s, u"Done"_s}, {titles});
    // When false, the column keeps whatever setting boardWithCards gave it.
    if (hideCompleted)
        board.columns[0].hideCompleted = true;
    return board;
}

QStringList titles(const QList<Card> &cards)
{
    QStringList out;
    for (const Card &card : cards)
        out << card.title;
    return out;
}

} // namespace

TEST(ColumnPresenter, ShownCardsAndCountsTable)
{
    const QStringList five{u"alpha"_s, u"beta"_s, u"gamma"_s, u"delta*"_s, u"epsilon*"_s};
    const QStringList all{u"alpha"_s, u"beta"_s, u"gamma"_s, u"delta"_s, u"epsilon"_s};
    const struct {
        const char *what;
        QStringList cards;
        bool hide;
        // The three values are the search text, whether the column filter is open, and the column
        // filter's text. In {"a", true, "ph"} the search alone would keep alpha, beta, gamma and
        // delta, and the column filter narrows them to alpha.
        ColumnPresenter::Filter filter;
        QStringList shown;
        // The number of shown cards, followed by the column's total while filtering. The total
        // includes hidden completed cards: "gam" shows one of five, so "1/5", although only three
        // cards are open.
        QString count;
        // Counts the completed cards the column hides, whatever the search is: it stays "+2 done"
        // when only gamma matches. Absent when completed cards are shown.
        std::optional<QString> done;
        // Follows from there being search text, even blank text, and not from cards having been
        // left out. Text in a closed column filter does not count.
        bool filtering;
        // Needs filtering, at least one card in the column and none shown. An empty column with a
        // search therefore stays false, while blanks over a single hidden card give true.
        bool noMatches;
    } cases[] = {
        {"hiding two completed of five", five, true, {}, {u"alpha"_s, u"beta"_s, u"gamma"_s}, u"3"_s, u"+2 done"_s,
         false, false},
        {"a search matching one open card", five, true, {u"gam"_s, false, {}}, {u"gamma"_s}, u"1/5"_s, u"+2 done"_s, true, false},
        {"showing completed cards", five, false, {}, all, u"5"_s,
         std::nullopt, false, false},
        {"a search of blanks filters nothing but counts as filtering", five, false, {u"   "_s, false, {}}, all, u"5/5"_s, std::nullopt, true, false},
        {"every card completed and hidden, no search", {u"a*"_s, u"b*"_s}, true, {}, {}, u"0"_s, u"+2 done"_s, false,
         false},
        {"blanks over a column whose cards are all hidden", {u"a*"_s}, true, {u" "_s, false, {}}, {}, u"0/1"_s, u"+1 done"_s, true,
         true},
        {"an empty column with a search", {}, false, {u"x"_s, false, {}}, {}, u"0/0"_s, std::nullopt, true, false},
        {"nothing matches", five, false, {u"zzz"_s, false, {}}, {}, u"0/5"_s, std::nullopt, true, true},
        {"the column filter on top of the search", five, false, {u"a"_s, true, u"ph"_s}, {u"alpha"_s}, u"1/5"_s,
         std::nullopt, true, false},
        {"a closed column filter does not filter", five, false, {{}, false, u"ph"_s}, all, u"5"_s, std::nullopt, false, false},
    };
    for (const auto &c : cases) {
        const PersistedBoard board = todoBoard(c.cards, c.hide);
        const ColumnPresenter column(board, board.columns[0], c.filter);
        EXPECT_EQ(titles(column.cards()), c.shown) << c.what;
        EXPECT_EQ(column.countText(), c.count) << c.what;
        EXPECT_EQ(column.hiddenDoneText(), c.done) << c.what;
        EXPECT_EQ(column.isFiltering(), c.filtering) << c.what;
        EXPECT_EQ(column.showsNoMatches(), c.noMatches) << c.what;
    }
}

TEST(ColumnPresenter, ActionHelpAndRunControlTable)
{
    using RunControl = ColumnPresenter::RunControl;
    const struct {
        // An unknown scope such as "someday" reads as per card.
        QString scope;
        // An absent trigger reads the same as "onEntry".
        std::optional<QString> trigger;
        QStringList cards;
        QString search;
        // Shows only for an aggregate action. A per-card action keeps its run control while
        // running, so further cards can still be started.
        bool running;
        QString gear;
        // The aggregate count is that of the shown cards: with "a" as the search, ab, ac and ad
        // match and x and y do not, giving 3.
        QString run;
        // None when no card is shown, whether the column is empty or the search matches nothing.
        // In the last row the help text still says 0 cards.
        RunControl control;
    } cases[] = {
        {u"aggregate"_s, u"manual"_s, {u"a"_s, u"b"_s, u"c"_s, u"x"_s, u"y"_s}, u"a"_s, false,
         u"Batch action (all cards), manual \u25B6 only: Summarise"_s,
         u"Run the Todo action now over all 1 card(s)"_s, RunControl::run},
        {u"aggregate"_s, std::nullopt, {u"ab"_s, u"ac"_s, u"ad"_s, u"x"_s, u"y"_s}, u"a"_s, false,
         u"Batch action (all cards), runs on entry: Summarise"_s,
         u"Run the Todo action now over all 3 card(s)"_s, RunControl::run},
        {u"aggregate"_s, u"onEntry"_s, {u"a"_s}, {}, true, u"Batch action (all cards), runs on entry: Summarise"_s,
         u"Run the Todo action now over all 1 card(s)"_s, RunControl::running},
        {u"perCard"_s, u"manual"_s, {u"a"_s}, {}, true, u"Per-card action, manual \u25B6 only: Summarise"_s,
         u"Run the Todo action now on each card"_s, RunControl::run},
        {u"someday"_s, std::nullopt, {u"a"_s}, {}, false, u"Per-card action, runs on entry: Summarise"_s,
         u"Run the Todo action now on each card"_s, RunControl::run},
        {u"perCard"_s, std::nullopt, {}, {}, false, u"Per-card action, runs on entry: Summarise"_s,
         u"Run the Todo action now on each card"_s, RunControl::none},
        {u"aggregate"_s, std::nullopt, {u"a"_s}, u"zzz"_s, false, u"Batch action (all cards), runs on entry: Summarise"_s,
         u"Run the Todo action now over all 0 card(s)"_s, RunControl::none},
    };
    for (const auto &c : cases) {
        PersistedBoard board = todoBoard(c.cards, false);
        // The action is set on the board before the presenter is built from that board.
        board.columns[0].action = ColumnAction{.instruction = u"Summarise"_s, .scope = c.scope, .trigger = c.trigger};
        const ColumnPresenter column(board, board.columns[0], {c.search, false, {}}, c.running);
        EXPECT_EQ(column.actionGearHelp(), c.gear);
        EXPECT_EQ(column.actionRunHelp(), c.run);
        EXPECT_EQ(column.runControl(), c.control) << c.gear.toStdString();
    }
    // A column without an action offers no run control even though it holds a card.
    const PersistedBoard plain = todoBoard({u"a"_s}, false);
    EXPECT_EQ(ColumnPresenter(plain, plain.columns[0], {}).runControl(), RunControl::none);
}

TEST(ColumnPresenter, RunHelpKeepsPlaceholdersOfTheColumnTitle)
{
    // A title holding "%1" or "%2" is the user's text, never a slot for the card count.
    for (const QString &title : {u"Q%1 review"_s, u"50%2 off"_s, u"%3"_s}) {
        // Two cards make a wrong substitution visible. Filling the title in first and the count
        // afterwards would turn "Q%1 review" into "Q2 review", because QString::arg replaces the
        // lowest-numbered marker it finds, including one that came with the title.
        PersistedBoard board = todoBoard({u"a"_s, u"b"_s}, false);
        board.columns[0].title = title;
        board.columns[0].action = ColumnAction{.instruction = u"Sum"_s, .scope = u"aggregate"_s};
        EXPECT_EQ(ColumnPresenter(board, board.columns[0], {}).actionRunHelp(),
                  u"Run the "_s + title + u" action now over all 2 card(s)"_s);
        // The per-card text has no count, but the title must come through untouched there too.
        board.columns[0].action->scope = u"perCard"_s;
        EXPECT_EQ(ColumnPresenter(board, board.columns[0], {}).actionRunHelp(),
                  u"Run the "_s + title + u" action now on each card"_s);
    }
}

TEST(ColumnPresenter, MenuEnablingAtTheEndsAndOnAOneColumnBoard)
{
    using Action = ColumnPresenter::MenuAction;
    struct Enabled {
        bool left, right, remove;
    };
    // Reduces the menu to the three entries whose state depends on the board. Separators are
    // skipped, whatever action value they carry. An action the menu lacks stays false, the same as
    // a disabled one.
    const auto enabled = [](const ColumnPresenter &column) {
        Enabled out{};
        for (const auto &entry : column.menu()) {
            if (entry.action == Action::moveLeft && !entry.separator)
                out.left = entry.enabled;
            if (entry.action == Action::moveRight && !entry.separator)
                out.right = entry.enabled;
            if (entry.action == Action::deleteColumn && !entry.separator)
                out.remove = entry.enabled;
        }
        return out;
    };
    // Stored out of order: the menu goes by order, not by place.
    PersistedBoard board = boardWithColumns(u"B"_s, {u"Right"_s, u"Left"_s, u"Middle"_s});
    board.columns[0].order = 2;
    board.columns[1].order = 0;
    board.columns[2].order = 1;
    // `stored` is the place in the list, not on screen. Place 1 has order 0 and is leftmost, so it
    // cannot move left; place 0 has order 2 and cannot move right; place 2 lies between them and
    // can do both.
    const struct {
        int stored;
        Enabled expected;
    } cases[] = {{1, {false, true, true}}, {2, {true, true, true}}, {0, {true, false, true}}};
    for (const auto &c : cases) {
        const Enabled got = enabled(ColumnPresenter(board, board.columns[c.stored], {}));
        EXPECT_EQ(got.left, c.expected.left) << c.stored;
        EXPECT_EQ(got.right, c.expected.right) << c.stored;
        EXPECT_EQ(got.remove, c.expected.remove) << c.stored;
    }
    // The only column is both first and last, and it cannot be deleted because its cards would
    // have no column to go to.
    const PersistedBoard single = boardWithColumns(u"B"_s, {u"Only"_s});
    const Enabled alone = enabled(ColumnPresenter(single, single.columns[0], {}));
    EXPECT_FALSE(alone.left);
    EXPECT_FALSE(alone.right);
    EXPECT_FALSE(alone.remove);
}

TEST(ColumnPresenter, MenuTextsToggleAndDeleteConfirmation)
{
    // The steps below change this one board in turn, and a new presenter is built after each
    // change. Their order matters: each expectation relies on the cards left by the step before.
    PersistedBoard board = todoBoard({u"open"_s, u"done*"_s}, true);
    ColumnPresenter hiding(board, board.columns[0], {});
    QStringList texts;
    // Separators are written as "-", so the comparison covers the grouping as well as the texts.
    for (const auto &entry : hiding.menu())
        texts << (entry.separator ? u"-"_s : entry.text);
    EXPECT_EQ(texts, (QStringList{u"Rename Column"_s, u"Add Column Action\u2026"_s, u"Move Left"_s, u"Move Right"_s,
                                  u"-"_s, u"Sort Cards By"_s, u"-"_s, u"Show Completed Cards"_s, u"-"_s,
                                  u"Delete Column"_s}));
    EXPECT_TRUE(hiding.showsHideCompletedToggle());
    EXPECT_EQ(hiding.hideCompletedSymbol(), u"eye.slash"_s);
    EXPECT_EQ(hiding.hideCompletedHelp(), u"Show completed cards"_s);
    EXPECT_EQ(hiding.deleteTitle(), u"Delete \"Todo\"?"_s);
    // Hidden cards still count: they move with the column's deletion.
    board.cards.removeFirst();
    EXPECT_EQ(ColumnPresenter(board, board.columns[0], {}).deleteMessage(),
              u"Cards in this column will be moved to the first remaining column."_s);

    // The last completed card reopened: no eye, no menu item, still set to hide.
    board.cards[0].completed = false;
    // Having an action turns "Add Column Action" into "Edit Column Action" in the menu.
    board.columns[0].action = ColumnAction{.instruction = u"x"_s, .scope = u"perCard"_s};
    const ColumnPresenter reopened(board, board.columns[0], {});
    EXPECT_FALSE(reopened.showsHideCompletedToggle());
    QStringList after;
    for (const auto &entry : reopened.menu())
        after << (entry.separator ? u"-"_s : entry.text);
    // The toggle leaves together with one separator, so no two separators stand next to each
    // other.
    EXPECT_EQ(after, (QStringList{u"Rename Column"_s, u"Edit Column Action\u2026"_s, u"Move Left"_s, u"Move Right"_s,
                                  u"-"_s, u"Sort Cards By"_s, u"-"_s, u"Delete Column"_s}));
    // The setting outlives its toggle, so a card completed later is hidden again at once.
    EXPECT_TRUE(reopened.column().resolvedHideCompleted());

    board.cards.clear();
    EXPECT_EQ(ColumnPresenter(board, board.columns[0], {}).deleteMessage(), u"This column has no cards."_s);
    // The help follows whether the column filter is open, not whether it has text: here it is open
    // and empty.
    EXPECT_EQ(ColumnPresenter(board, board.columns[0], {{}, true, {}}).filterToggleHelp(), u"Clear the column filter"_s);
    EXPECT_EQ(ColumnPresenter(board, board.columns[0], {}).filterToggleHelp(), u"Filter cards in this column"_s);
}

TEST(ColumnPresenter, SortSelectionReadsOnlyExactRawValues)
{
    // The stored text must match a key exactly, including case and spaces. "Name", " name" and the
    // shortened "newest" read as no key, just like an absent value.
    const struct {
        std::optional<QString> stored;
        std::optional<CardSortKey> read;
    } cases[] = {
        {std::nullopt, std::nullopt},         {u"name"_s, CardSortKey::name},
        {u"tag"_s, CardSortKey::tag},         {u"newestFirst"_s, CardSortKey::newestFirst},
        {u"oldestFirst"_s, CardSortKey::oldestFirst}, {u"Name"_s, std::nullopt},
        {u"newest"_s, std::nullopt},          {u""_s, std::nullopt},
        {u" name"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        PersistedBoard board = boardWithColumns(u"B"_s, {u"Todo"_s});
        board.columns[0].sortKey = c.stored;
        EXPECT_EQ(ColumnPresenter(board, board.columns[0], {}).sortSelection(), c.read)
            << c.stored.value_or(u"<none>"_s).toStdString();
    }
    // The list comparison fixes the order of the choices as well as their texts.
    QStringList choices;
    for (const auto &choice : ColumnPresenter::sortChoices())
        choices << choice.text;
    EXPECT_EQ(choices, (QStringList{u"Manual"_s, u"Name"_s, u"Tag"_s, u"Date (Newest First)"_s,
                                    u"Date (Oldest First)"_s}));
}
