// Labels of cards: suggestions over the card's project, single-card edits and
// project-wide renames and deletions.
#include "AppModel/Boards/BoardsViewModel.h"

#include "support/app/BoardsFixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// An empty list leaves the card's labels unset instead of storing an empty list; the tests tell
// the two apart.
Card labelled(const QUuid &column, const QString &title, const QStringList &labels)
{
    Card card = boardCard(column, title);
    if (!labels.isEmpty())
        card.labels = labels;
    return card;
}

// The project is the set of boards that share a linked directory: home and sibling have /repo in
// common, outside shares nothing with them. The tests name the project through the id in card, the
// first card on home.
struct Project {
    PersistedBoard home, sibling, outside;
    QUuid card;
};

Project makeProject(BoardsFixture &f)
{
    Project p;
    p.home = boardWithColumns(u"Home"_s, {u"Todo"_s});
    p.home.linkedDirectories = {u"/repo"_s};
    p.sibling = boardWithColumns(u"Sibling"_s, {u"Todo"_s});
    // The shared directory comes second here, so comparing just the first directory of each board
    // would miss this one.
    p.sibling.linkedDirectories = {u"/other"_s, u"/repo"_s};
    p.outside = boardWithColumns(u"Outside"_s, {u"Todo"_s});
    p.outside.linkedDirectories = {u"/elsewhere"_s};
    const QUuid h = p.home.columns[0].id, s = p.sibling.columns[0].id, o = p.outside.columns[0].id;
    const Card card = labelled(h, u"card"_s, {u"Bug"_s});
    p.card = card.id;
    // With the sibling's cards, ui is on three cards, api on two and lowercase bug on one. Bug is
    // on two, one of them the card the suggestions are asked for.
    p.home.cards = {card, labelled(h, u"h2"_s, {u"bug"_s, u"ui"_s}), labelled(h, u"h3"_s, {u"Bug"_s, u"api"_s})};
    p.sibling.cards = {labelled(s, u"s1"_s, {u"ui"_s, u"api"_s}), labelled(s, u"s2"_s, {u"ui"_s})};
    p.outside.cards = {labelled(o, u"o1"_s, {u"zeta"_s, u"zeta2"_s})};
    // Boards must be stored before the fixture starts the model, which is why the tests call this
    // ahead of start().
    f.stored(p.home);
    f.stored(p.sibling);
    f.stored(p.outside);
    return p;
}

QStringList eventDetails(const Card &card)
{
    QStringList out;
    for (const CardEvent &event : card.events)
        out << event.detail;
    return out;
}

} // namespace

TEST(BoardLabels, SuggestionsComeFromTheProjectAndFollowItsChanges)
{
    BoardsFixture f;
    const Project p = makeProject(f);
    BoardsViewModel &boards = f.start();
    // Nothing typed lists the labels by use: ui 3, api 2, bug 1. Bug is left out because the card
    // carries it, while bug counts as a different label. Typed text is trimmed and matched without
    // regard to case, and zeta is found on the outside board alone, so it gives nothing.
    const struct {
        QString typed;
        QStringList suggested;
    } cases[] = {
        {u""_s, {u"ui"_s, u"api"_s, u"bug"_s}},
        {u"  UI \n"_s, {u"ui"_s}},
        {u"B"_s, {u"bug"_s}},
        {u"zeta"_s, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(boards.labelSuggestions(p.card, c.typed), c.suggested) << c.typed.toStdString();
    EXPECT_TRUE(boards.labelSuggestions(QUuid::createUuid(), u""_s).isEmpty());

    // A change on a board of the project counts; one outside does not.
    boards.addLabel(p.outside.cards[0].id, u"outside-only"_s);
    EXPECT_EQ(boards.labelSuggestions(p.card, u"o"_s), QStringList{});
    boards.addLabel(p.sibling.cards[1].id, u"docs"_s);
    EXPECT_EQ(boards.labelSuggestions(p.card, u"d"_s), QStringList{u"docs"_s});
}

TEST(BoardLabels, AddingAndRemovingOnOneCard)
{
    BoardsFixture f;
    PersistedBoard board = boardWithColumns(u"B"_s, {u"Todo"_s});
    const QUuid column = board.columns[0].id;
    const Card card = labelled(column, u"c"_s, {u"Urgent"_s});
    // Eight labels are the most a card takes; the ninth, added further down, must change nothing
    // and record no event.
    QStringList eight;
    for (int i = 0; i < 8; ++i)
        eight << u"l%1"_s.arg(i);
    const Card full = labelled(column, u"full"_s, eight);
    board.cards = {card, full};
    f.stored(board);
    BoardsViewModel &boards = f.start();

    boards.addLabel(card.id, u" \n"_s);
    // A blank label is no edit, so the card gets no time stamp.
    EXPECT_FALSE(f.cachedCard(card.id).updatedAt);
    boards.addLabel(card.id, u" urgent "_s);
    boards.addLabel(card.id, u"urgent"_s);
    // The added text is trimmed. Labels differing in case stand side by side here, while the exact
    // repeat is dropped.
    EXPECT_EQ(f.cachedCard(card.id).labels, (QStringList{u"Urgent"_s, u"urgent"_s}));
    EXPECT_TRUE(f.cachedCard(card.id).updatedAt);
    boards.removeLabel(card.id, u"missing"_s);
    boards.removeLabel(card.id, u"Urgent"_s);
    boards.removeLabel(card.id, u"urgent"_s);
    // Taking off the last label unsets the field rather than leaving an empty list.
    EXPECT_FALSE(f.cachedCard(card.id).labels);
    // Six calls leave three events: the blank label, the repeat and the removal of a missing label
    // record nothing.
    EXPECT_EQ(eventDetails(f.cachedCard(card.id)), (QStringList{u"+[urgent]"_s, u"−[Urgent]"_s, u"−[urgent]"_s}));

    boards.addLabel(full.id, u"ninth"_s);
    EXPECT_EQ(f.cachedCard(full.id).labels, eight);
    EXPECT_TRUE(f.cachedCard(full.id).events.isEmpty());
    f.settle();
    EXPECT_EQ(f.onDisk(board.id)->toJson(), f.cached(board.id).toJson());
}

TEST(BoardLabels, RenamingAndDeletingOverTheProject)
{
    BoardsFixture f;
    Project p = makeProject(f);
    const QUuid h = p.home.columns[0].id;
    const Card mixed = labelled(h, u"mixed"_s, {u"frontend"_s, u"Bug"_s, u"bug"_s});
    p.home.cards.append(mixed);
    // Stores home again, still before start(), so that the model loads it with the extra card.
    f.stored(p.home);
    BoardsViewModel &boards = f.start();

    boards.renameLabelEverywhere(p.card, u"bug"_s, u" Defect "_s);
    // Unlike edits on one card, a project-wide rename ignores case: Bug and bug both match and
    // merge into a single Defect, with one event for the card. The new name is trimmed.
    EXPECT_EQ(f.cachedCard(mixed.id).labels, (QStringList{u"Defect"_s, u"frontend"_s}));
    EXPECT_EQ(eventDetails(f.cachedCard(mixed.id)), QStringList{u"~[bug→Defect]"_s});

    // Taken before two calls that must change nothing: deleting a label found just outside the
    // project, and renaming to a blank name. The unchanged stamp on home shows that they did not
    // touch that board either.
    const QJsonObject outside = f.cached(p.outside.id).toJson();
    const QDateTime homeStamp = f.cached(p.home.id).updatedAt;
    boards.deleteLabelEverywhere(p.card, u"zeta"_s);
    boards.renameLabelEverywhere(p.card, u"ui"_s, u"  "_s);
    EXPECT_EQ(f.cached(p.outside.id).toJson(), outside);
    EXPECT_EQ(f.cached(p.home.id).updatedAt, homeStamp);

    boards.deleteLabelEverywhere(p.card, u"UI"_s);
    for (const PersistedBoard &board : boards.boards())
        for (const Card &card : board.cards)
            if (board.id != p.outside.id)
                EXPECT_FALSE(card.resolvedLabels().contains(u"ui"_s)) << card.title.toStdString();
    // The event quotes the label as it was typed, UI, although the card carried ui.
    EXPECT_EQ(eventDetails(f.cachedCard(p.sibling.cards[1].id)), QStringList{u"−[UI] everywhere"_s});
    EXPECT_FALSE(f.cachedCard(p.sibling.cards[1].id).labels);
    // The files are compared after settle(), and the outside board is included.
    f.settle();
    for (const PersistedBoard &board : boards.boards())
        EXPECT_EQ(f.onDisk(board.id)->toJson(), board.toJson()) << board.title.toStdString();
}
