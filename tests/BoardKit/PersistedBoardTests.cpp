/*
 * Checks that a board survives being read, saved and read again, and that its columns keep their
 * cards in the right order. The first half goes through JSON, in part with real files in a
 * temporary folder: unknown members and texts are kept, absent ones stay absent, and a missing or
 * malformed required member raises DecodeError for the whole board. The second half works in
 * memory on sorting, moving cards and adding columns. There, a card's place comes from its order
 * number within its column, while its place in the board's card list serves to break ties. Tests
 * that reuse one board build on the state left by the steps before.
 */
#include "BoardBuilders.h"

#include "BoardKit/BoardSummary.h"
#include "BoardKit/PersistedBoard.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "Support/JsonFile.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened marks the test as failed and gives empty bytes. EXPECT is needed
// here because the fatal ASSERT macros work only in functions that return void.
QByteArray fixture(const QString &name)
{
    QFile file(testData(u"BoardKit/"_s + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// Malformed text gives an empty object, not an error here.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Saves the board through the atomic file writer into a real folder and reads it back.
PersistedBoard saveAndLoad(const PersistedBoard &board, const TempWorkspace &workspace)
{
    const QString path = workspace.path(Ids::uuidText(board.id) + u".json"_s);
    JsonFile::write(path, board.toJson());
    return PersistedBoard::fromJson(JsonFile::readObject(path));
}

TEST(PersistedBoard, NewerVersionsFileKeepsUnknownMembersAndTexts)
{
    TempWorkspace workspace;
    // Works on a copy in the temporary folder, because the test saves over the file it has read.
    const QString path = workspace.write(u"3A2B1C0D-9E8F-4A7B-8C6D-5E4F3A2B1C0D.json"_s, fixture(u"board-from-newer-version.json"_s));
    const QJsonObject original = JsonFile::readObject(path);

    const PersistedBoard board = PersistedBoard::fromJson(original);
    // Nothing but the board in memory feeds this write, so an unknown member can reappear only if
    // reading kept it.
    JsonFile::write(path, board.toJson());
    const QJsonObject saved = JsonFile::readObject(path);

    // Every member comes back as it was, but the queue: bare strings are written
    // as objects and an executor no one knows is read as the program's agent.
    QJsonObject expected = original;
    // Qt's JSON values are taken out as copies, so the edited card has to be put back into the
    // array and the array into the board.
    QJsonArray cards = expected[u"cards"_s].toArray();
    QJsonObject card = cards[0].toObject();
    card.remove(u"sessionID"_s); // null is absent, and absent is not written
    // The unknown "priority" member of the last entry has to survive too, so entries are not
    // rebuilt from executor and text alone.
    card[u"queue"_s] = QJsonArray{
        QJsonObject{{u"executor"_s, u"pellox"_s}, {u"text"_s, u"run the tests"_s}},
        QJsonObject{{u"executor"_s, u"pellox"_s}, {u"text"_s, u"review the diff"_s}},
        QJsonObject{{u"executor"_s, u"codex"_s}, {u"priority"_s, 2}, {u"text"_s, u"bump the version"_s}},
    };
    cards[0] = card;
    expected[u"cards"_s] = cards;
    EXPECT_EQ(QJsonDocument(saved).toJson().toStdString(), QJsonDocument(expected).toJson().toStdString());

    // The unknown texts read with their fallbacks.
    const Column &column = board.columns.at(0);
    // An unknown sort key gives no value, which leaves the column in manual order, while the
    // action's unknown scope and trigger do have defaults.
    EXPECT_EQ(column.resolvedSortKey(), std::nullopt);
    EXPECT_EQ(column.action->resolvedScope(), ColumnAction::Scope::perCard);
    EXPECT_EQ(column.action->resolvedTrigger(), ColumnAction::Trigger::onEntry);
    const Card &read = board.cards.at(0);
    EXPECT_EQ(read.resolvedComplexity(), Card::Complexity::unspecified);
    EXPECT_EQ(read.comments.at(0).resolvedAuthor(), Comment::Author::user);
    EXPECT_FALSE(read.comments.at(0).mentionsAgent); // as stored, not recomputed
    EXPECT_EQ(read.events.at(0).resolvedKind(), std::nullopt);
    EXPECT_EQ(read.events.at(0).resolvedActor(), CardEvent::Actor::user);
    EXPECT_TRUE(read.labels.has_value());
    EXPECT_FALSE(read.sessionID.has_value());
}

TEST(PersistedBoard, AbsentOptionalsStayAbsentAndResolveToDefaults)
{
    TempWorkspace workspace;
    // Holds two values that change on the way: the id is in lower case and updatedAt has a
    // fraction of a second.
    const QJsonObject minimal = parse(R"({"id":"3a2b1c0d-9e8f-4a7b-8c6d-5e4f3a2b1c0d","title":"T",
        "createdAt":"2026-12-01T08:00:00Z","updatedAt":"2026-12-01T08:00:00.750Z",
        "linkedDirectories":[],"columns":[{"id":"0D3F1C8E-6B8A-4C1E-9E51-2A7B9C0D1E2F","title":"A","order":0}],
        "cards":[]})");
    // Decoded, saved and decoded again, so the defaults below are those a user would get after a
    // full trip through a file.
    const PersistedBoard board = saveAndLoad(PersistedBoard::fromJson(minimal), workspace);
    EXPECT_EQ(board.resolvedColor(), u"#7C5CFF"_s);
    EXPECT_FALSE(board.resolvedArchived());
    EXPECT_EQ(board.resolvedOrder(), 0);
    EXPECT_TRUE(board.resolvedSkills().isEmpty());
    // The .750 is dropped, not rounded; rounding would have given 08:00:01.
    EXPECT_EQ(board.updatedAt, at("2026-12-01T08:00:00Z")); // whole seconds
    const Column &column = board.columns.at(0);
    EXPECT_FALSE(column.isAutomated());
    // The one flag here that is true when absent; the archived and hide-completed flags are false.
    EXPECT_TRUE(column.resolvedAgentMayAdvance());
    EXPECT_FALSE(column.resolvedHideCompleted());

    const QJsonObject written = board.toJson();
    // The defaults seen above exist in the accessors alone. Writing them out would turn a default
    // into a stored choice.
    for (const char *key : {"color", "archived", "templateID", "order", "skills"})
        EXPECT_FALSE(written.contains(QLatin1String(key))) << key;
    EXPECT_EQ(written[u"id"_s].toString(), u"3A2B1C0D-9E8F-4A7B-8C6D-5E4F3A2B1C0D"_s);
    EXPECT_EQ(written[u"columns"_s].toArray()[0].toObject().keys(), (QStringList{u"id"_s, u"order"_s, u"title"_s}));

    // The summary of such a board.
    PersistedBoard withCards = board;
    // The second card points to a column the board does not have, and it is counted all the same.
    withCards.cards = {makeCard(u"a"_s, column.id), makeCard(u"b"_s, QUuid::createUuid())};
    const QJsonObject summary = BoardSummary::of(withCards).toJson();
    EXPECT_EQ(summary[u"cardCount"_s].toInt(), 2);
    // The summary writes archived and skillCount even when the board has neither, but leaves out
    // color and order.
    EXPECT_EQ(summary[u"archived"_s], QJsonValue(false));
    // A missing key would give -1, so the 0 proves that the count was written.
    EXPECT_EQ(summary[u"skillCount"_s].toInt(-1), 0);
    EXPECT_FALSE(summary.contains(u"color"_s));
    EXPECT_FALSE(summary.contains(u"order"_s));
    const BoardSummary read = BoardSummary::fromJson(summary);
    EXPECT_EQ(read.resolvedColor(), u"#7C5CFF"_s);
    EXPECT_EQ(read.resolvedSkillCount(), 0);
}

TEST(PersistedBoard, BadMembersFailTheWholeBoard)
{
    const QByteArray good = R"({"id":"3A2B1C0D-9E8F-4A7B-8C6D-5E4F3A2B1C0D","title":"T",
        "createdAt":"2026-12-01T08:00:00Z","updatedAt":"2026-12-01T08:00:00Z","linkedDirectories":[],
        "columns":[],"cards":[]})";
    // If the sound board did not decode, each throw below would come about for the wrong reason,
    // so the test stops here.
    ASSERT_NO_THROW(PersistedBoard::fromJson(QJsonDocument::fromJson(good).object()));
    struct Case {
        const char *what;
        const char *key;
        const char *value; // JSON, or nullptr to remove the key
    };
    // Each row spoils one top-level key and keeps the rest sound, and a nested column or card is
    // complete but for the fault named. An unknown external executor is an error, whereas an
    // unknown executor in a queue entry is read as pellox. An order given as the text "1" is not
    // converted to a number.
    const Case cases[] = {
        {"no linked directories", "linkedDirectories", nullptr},
        {"no cards", "cards", nullptr},
        {"no columns", "columns", nullptr},
        {"a column without order", "columns", R"([{"id":"0D3F1C8E-6B8A-4C1E-9E51-2A7B9C0D1E2F","title":"A"}])"},
        {"an action without scope", "columns",
         R"([{"id":"0D3F1C8E-6B8A-4C1E-9E51-2A7B9C0D1E2F","title":"A","order":0,"action":{"instruction":"x"}}])"},
        {"a bad id", "id", R"("board-1")"},
        {"a bad date", "updatedAt", R"("yesterday")"},
        {"a card with an unknown external executor", "cards",
         R"([{"id":"7E6D5C4B-3A29-4F18-8F7E-6D5C4B3A2918","title":"c","description":"","columnID":"0D3F1C8E-6B8A-4C1E-9E51-2A7B9C0D1E2F",
             "order":0,"targetDirectory":"","queue":[],"comments":[],"events":[],"externalSessionExecutor":"gemini"}])"},
        {"a card without events", "cards",
         R"([{"id":"7E6D5C4B-3A29-4F18-8F7E-6D5C4B3A2918","title":"c","description":"","columnID":"0D3F1C8E-6B8A-4C1E-9E51-2A7B9C0D1E2F",
             "order":0,"targetDirectory":"","queue":[],"comments":[]}])"},
        {"a card whose order is text", "cards",
         R"([{"id":"7E6D5C4B-3A29-4F18-8F7E-6D5C4B3A2918","title":"c","description":"","columnID":"0D3F1C8E-6B8A-4C1E-9E51-2A7B9C0D1E2F",
             "order":"1","targetDirectory":"","queue":[],"comments":[],"events":[]}])"},
        {"a queue entry without text", "cards",
         R"([{"id":"7E6D5C4B-3A29-4F18-8F7E-6D5C4B3A2918","title":"c","description":"","columnID":"0D3F1C8E-6B8A-4C1E-9E51-2A7B9C0D1E2F",
             "order":0,"targetDirectory":"","queue":[{"executor":"codex"}],"comments":[],"events":[]}])"},
    };
    for (const Case &c : cases) {
        // A new copy for each row, so that one fault does not carry over into the next.
        QJsonObject json = QJsonDocument::fromJson(good).object();
        // The value is wrapped in an array and taken out again, because a JSON document is parsed
        // from an object or array and some values here are bare strings.
        if (c.value)
            json.insert(QLatin1String(c.key), QJsonDocument::fromJson("[" + QByteArray(c.value) + "]").array().at(0));
        else
            json.remove(QLatin1String(c.key));
        EXPECT_THROW(PersistedBoard::fromJson(json), DecodeError) << c.what;
    }
}

TEST(ColumnAction, ResolvesStoredTextsExactly)
{
    struct Case {
        std::optional<QString> trigger;
        QString scope;
        ColumnAction::Trigger expectedTrigger;
        ColumnAction::Scope expectedScope;
    };
    // Matching is exact: "Manual" does not mean manual but falls back to onEntry, and "Aggregate"
    // falls back to perCard.
    const Case cases[] = {
        {u"manual"_s, u"aggregate"_s, ColumnAction::Trigger::manual, ColumnAction::Scope::aggregate},
        {u"Manual"_s, u"Aggregate"_s, ColumnAction::Trigger::onEntry, ColumnAction::Scope::perCard},
        {std::nullopt, u""_s, ColumnAction::Trigger::onEntry, ColumnAction::Scope::perCard},
        {u"onEntry"_s, u"perCard"_s, ColumnAction::Trigger::onEntry, ColumnAction::Scope::perCard},
    };
    for (const Case &c : cases) {
        // Sets the fields directly, since make() takes enums and could not produce an unknown
        // text.
        const ColumnAction action{.instruction = u"x"_s, .scope = c.scope, .trigger = c.trigger};
        EXPECT_EQ(action.resolvedTrigger(), c.expectedTrigger) << c.trigger.value_or(u"(absent)"_s).toStdString();
        EXPECT_EQ(action.resolvedScope(), c.expectedScope) << c.scope.toStdString();
    }

    // Goes from enums to stored text and back; the trigger is written out even though it equals
    // the fallback.
    const ColumnAction made = ColumnAction::make(u"Ship"_s, ColumnAction::Scope::aggregate, std::nullopt,
                                                 ColumnAction::Trigger::onEntry);
    const QJsonObject json = made.toJson();
    EXPECT_EQ(json[u"scope"_s].toString(), u"aggregate"_s);
    EXPECT_EQ(json[u"trigger"_s].toString(), u"onEntry"_s);
    EXPECT_EQ(ColumnAction::fromJson(json), made);
}

TEST(QueuedInstruction, ReadsBareTextsAndUnknownExecutorsAsPellox)
{
    struct Case {
        const char *json;
        QueuedInstruction::Executor executor;
        QString text;
    };
    // A bare string is taken as the instruction text. An executor that is missing, is not a string
    // or differs in letter case does not fail the entry; it goes to pellox.
    const Case cases[] = {
        {R"("fix it")", QueuedInstruction::Executor::pellox, u"fix it"_s},
        {R"({"executor":"claude","text":"a"})", QueuedInstruction::Executor::claude, u"a"_s},
        {R"({"executor":"Codex","text":"b"})", QueuedInstruction::Executor::pellox, u"b"_s},
        {R"({"executor":7,"text":"c"})", QueuedInstruction::Executor::pellox, u"c"_s},
        {R"({"text":"d"})", QueuedInstruction::Executor::pellox, u"d"_s},
    };
    for (const Case &c : cases) {
        // Wrapped in an array for parsing, because the first row is a bare string and not an
        // object.
        const QJsonValue json = QJsonDocument::fromJson("[" + QByteArray(c.json) + "]").array().at(0);
        const QueuedInstruction read = QueuedInstruction::fromJson(json);
        // The outer parentheses keep the preprocessor from splitting the macro argument at the
        // comma inside the braces.
        EXPECT_EQ(read, (QueuedInstruction{.executor = c.executor, .text = c.text})) << c.json;
        // Writing always gives an object, so the bare string comes back with its executor spelled
        // out.
        EXPECT_EQ(read.toJson()[u"executor"_s].toString(), toString(c.executor)) << c.json;
    }
    // Fixes the order of the list as well as its content.
    EXPECT_EQ(RawValue::all<QueuedInstruction::Executor>(),
              (QList{QueuedInstruction::Executor::pellox, QueuedInstruction::Executor::codex,
                     QueuedInstruction::Executor::claude}));
    EXPECT_EQ(mentionToken(QueuedInstruction::Executor::codex), u"@codex"_s);
    // Sort keys are matched exactly too: "Name" is not "name".
    EXPECT_EQ(cardSortKeyFromRawValue(u"Name"), std::nullopt);
    EXPECT_EQ(cardSortKeyFromRawValue(u"newestFirst"), CardSortKey::newestFirst);
    // The texts are the same, so the executor has to take part in the hash.
    EXPECT_NE(qHash(QueuedInstruction{.text = u"a"_s}), qHash(QueuedInstruction{.executor = QueuedInstruction::Executor::codex, .text = u"a"_s}));
}

// Ordering ------------------------------------------------------------------

QStringList titles(const QList<Card> &cards)
{
    QStringList list;
    for (const Card &card : cards)
        list.append(card.title);
    return list;
}

TEST(BoardOrdering, ColumnCardsFollowOrderThenStoredPlace)
{
    const Column column = makeColumn(u"A"_s, 0);
    // B and C share order 0, so their stored place decides and B comes first; A follows with 2.
    // The card with order 1 lies in another column and must not appear between them.
    const PersistedBoard board = makeBoard(u"B"_s, {column},
                                           {makeCard(u"A"_s, column.id, 2), makeCard(u"B"_s, column.id, 0),
                                            makeCard(u"other"_s, QUuid::createUuid(), 1), makeCard(u"C"_s, column.id, 0)});
    EXPECT_EQ(titles(board.cardsIn(column.id)), (QStringList{u"B"_s, u"C"_s, u"A"_s}));
    // An unknown column gives an empty list, not an error.
    EXPECT_TRUE(board.cardsIn(QUuid::createUuid()).isEmpty());
}

TEST(BoardOrdering, SortKeysOrderCards)
{
    // What a row leaves out stays absent, which the untagged and never edited cards below depend
    // on.
    struct CardSpec {
        QString title;
        std::optional<QStringList> labels{};
        std::optional<QDateTime> updatedAt{};
    };
    struct Case {
        const char *what;
        CardSortKey key;
        QList<CardSpec> cards; // in present column order
        QStringList expected;
    };
    const auto t1 = at("2026-12-01T10:00:00Z");
    const auto t2 = at("2026-12-02T10:00:00Z");
    // Tags are put in lower case and sorted before they are compared: "c", "A" becomes a, c and so
    // precedes b. Equal tag lists fall back to the title. In UTF-16 the emoji starts with the
    // surrogate D83D, which is below FF5A for "ｚ", so comparing code units would put it first; by
    // scalar value, 1F600 against FF5A, it comes second. Names compare runs of digits as numbers,
    // so 2 precedes 10.
    const Case cases[] = {
        {"digits by value, case ignored", CardSortKey::name, {{u"task 10"_s}, {u"Task 2"_s}}, {u"Task 2"_s, u"task 10"_s}},
        {"tagged before untagged", CardSortKey::tag, {{u"none"_s}, {u"b"_s, QStringList{u"b"_s}}}, {u"b"_s, u"none"_s}},
        {"tags lower-cased and sorted", CardSortKey::tag,
         {{u"b"_s, QStringList{u"b"_s}}, {u"Ac"_s, QStringList{u"c"_s, u"A"_s}}}, {u"Ac"_s, u"b"_s}},
        {"fewer tags first on a common prefix", CardSortKey::tag,
         {{u"ab"_s, QStringList{u"a"_s, u"b"_s}}, {u"a"_s, QStringList{u"a"_s}}}, {u"a"_s, u"ab"_s}},
        {"tags equal but for case: titles decide", CardSortKey::tag,
         {{u"zeta"_s, QStringList{u"X"_s}}, {u"alpha"_s, QStringList{u"x"_s}}}, {u"alpha"_s, u"zeta"_s}},
        {"tags in scalar order, not UTF-16 order", CardSortKey::tag,
         {{u"emoji"_s, QStringList{u"😀"_s}}, {u"wide"_s, QStringList{u"ｚ"_s}}}, {u"wide"_s, u"emoji"_s}},
        {"untagged by title", CardSortKey::tag, {{u"b"_s}, {u"a"_s}}, {u"a"_s, u"b"_s}},
        {"newest first", CardSortKey::newestFirst, {{u"old"_s, {}, t1}, {u"new"_s, {}, t2}}, {u"new"_s, u"old"_s}},
        {"oldest first, never edited oldest", CardSortKey::oldestFirst,
         {{u"new"_s, {}, t2}, {u"never"_s}, {u"old"_s, {}, t1}}, {u"never"_s, u"old"_s, u"new"_s}},
        {"equal times keep their order", CardSortKey::newestFirst,
         {{u"first"_s, {}, t1}, {u"second"_s, {}, t1}}, {u"first"_s, u"second"_s}},
    };
    for (const Case &c : cases) {
        const Column column = makeColumn(u"A"_s, 0);
        PersistedBoard board = makeBoard(u"B"_s, {column});
        for (qsizetype i = 0; i < c.cards.size(); ++i) {
            // The order equals the place in the row, so the cards start out in just the sequence
            // the table shows.
            Card card = makeCard(c.cards[i].title, column.id, i);
            card.labels = c.cards[i].labels;
            card.updatedAt = c.cards[i].updatedAt;
            board.cards.append(card);
        }
        const bool changed = board.sortCards(column.id, c.key);
        EXPECT_EQ(titles(board.cardsIn(column.id)), c.expected) << c.what;
        // Sorting rewrites order numbers and leaves the card list alone, so titles(board.cards)
        // still shows the starting sequence. The result must be true just when that differs from
        // the expected one, which makes the equal-times row return false.
        EXPECT_EQ(changed, titles(board.cards) != c.expected) << c.what;
    }
}

TEST(BoardOrdering, SortingWritesOnlyWhenTheOrderChanges)
{
    const Column column = makeColumn(u"A"_s, 0);
    const Column other = makeColumn(u"B"_s, 1);
    // Orders 3, 7, 7 contain a gap and a repeat, and z in the other column shows whether a sort
    // reaches beyond its own.
    PersistedBoard board = makeBoard(u"B"_s, {column, other},
                                     {makeCard(u"a"_s, column.id, 3), makeCard(u"b"_s, column.id, 7),
                                      makeCard(u"c"_s, column.id, 7), makeCard(u"z"_s, other.id, 9)});
    // Already in key order: gaps and repeats are left alone.
    EXPECT_FALSE(board.sortCards(column.id, CardSortKey::name));
    EXPECT_EQ(board.cards[1].order, 7);

    // Renaming the first card puts it last by name, so the next call has something to change.
    board.cards[0].title = u"d"_s;
    EXPECT_TRUE(board.sortCards(column.id, CardSortKey::name));
    EXPECT_EQ(titles(board.cardsIn(column.id)), (QStringList{u"b"_s, u"c"_s, u"d"_s}));
    // A real change numbers the whole column from 0, so the old 3, 7, 7 becomes b 0, c 1, d 2. The
    // cards keep their places in the list, which is why d is still at index 0.
    EXPECT_EQ((QList<qint64>{board.cards[1].order, board.cards[2].order, board.cards[0].order}), (QList<qint64>{0, 1, 2}));
    EXPECT_EQ(board.cards[3].order, 9);

    // One card is already in order, so nothing changes and its order stays at 5.
    PersistedBoard single = makeBoard(u"S"_s, {column}, {makeCard(u"x"_s, column.id, 5)});
    EXPECT_FALSE(single.sortCards(column.id, CardSortKey::name));
}

TEST(BoardOrdering, StandingSortKeysAndManualReorder)
{
    Column column = makeColumn(u"A"_s, 0);
    PersistedBoard board = makeBoard(u"B"_s, {column},
                                     {makeCard(u"c"_s, column.id, 0), makeCard(u"a"_s, column.id, 1),
                                      makeCard(u"b"_s, column.id, 2)});
    // Kept to compare at the end, after the sorts, key changes and moves.
    const QDateTime stamped = board.updatedAt;

    EXPECT_FALSE(board.applyColumnSort(column.id)); // no key
    // Stored directly as text, because setColumnSortKey takes the enum and cannot express an
    // unknown key.
    board.columns[0].sortKey = u"priority"_s;
    EXPECT_FALSE(board.applyColumnSort(column.id)); // a key no one knows is manual order
    EXPECT_FALSE(board.applyColumnSort(QUuid::createUuid()));

    board.columns[0].sortKey.reset();
    // Reports whether the stored key changed, so clearing an absent key, like setting the same
    // name again below, returns false.
    EXPECT_FALSE(board.setColumnSortKey(std::nullopt, column.id));
    EXPECT_TRUE(board.setColumnSortKey(CardSortKey::name, column.id));
    EXPECT_EQ(board.columns[0].sortKey, u"name"_s);
    EXPECT_EQ(titles(board.cardsIn(column.id)), (QStringList{u"c"_s, u"a"_s, u"b"_s})); // not sorted yet
    EXPECT_FALSE(board.setColumnSortKey(CardSortKey::name, column.id));
    // Choosing a key and applying it are two steps; a caller that wants sorted cards has to make
    // this second call.
    EXPECT_TRUE(board.applyColumnSort(column.id));
    EXPECT_EQ(titles(board.cardsIn(column.id)), (QStringList{u"a"_s, u"b"_s, u"c"_s}));

    struct Move {
        const char *card;
        qsizetype index;
        bool moved;
        QStringList after;
    };
    // The index is the card's place after the move and is held within the column: -5 becomes 0 and
    // 99 the last place. It counts without the moved card: taking a out of a, b, c leaves b, c,
    // and putting it in at 1 gives b, a, c. Each move starts from the result of the one before.
    const Move moves[] = {
        {"c", -5, true, {u"c"_s, u"a"_s, u"b"_s}},
        {"c", 0, false, {u"c"_s, u"a"_s, u"b"_s}},
        {"c", 99, true, {u"a"_s, u"b"_s, u"c"_s}},
        {"a", 1, true, {u"b"_s, u"a"_s, u"c"_s}},
    };
    for (const Move &m : moves) {
        // The result is used without a check for end(), so each title in the table must be a card
        // on this board.
        const QUuid id = std::find_if(board.cards.begin(), board.cards.end(), [&](const Card &card) {
                             return card.title == QLatin1String(m.card);
                         })->id;
        EXPECT_EQ(board.reorderCard(id, m.index), m.moved) << m.card << " to " << m.index;
        const QList<Card> listed = board.cardsIn(column.id);
        EXPECT_EQ(titles(listed), m.after) << m.card << " to " << m.index;
        // After each step the orders run from 0 without gaps, also when the card stayed where it
        // was.
        for (qsizetype k = 0; k < listed.size(); ++k)
            EXPECT_EQ(listed[k].order, k);
    }
    EXPECT_FALSE(board.reorderCard(QUuid::createUuid(), 0));
    EXPECT_EQ(board.columns[0].sortKey, u"name"_s); // the caller clears it
    // None of the calls above touches the board's updatedAt.
    EXPECT_EQ(board.updatedAt, stamped);
}

TEST(BoardOrdering, AddedColumnGoesRightmost)
{
    // Without columns there is no highest order to add to, so the first one gets 0.
    PersistedBoard empty = makeBoard(u"E"_s);
    EXPECT_EQ(empty.addColumn(u"First"_s).order, 0);

    // The highest order is in the middle of the list. The new column gets 5 + 1 = 6, not the
    // number of columns (3) and not one more than the last stored (2).
    PersistedBoard board = makeBoard(u"B"_s, {makeColumn(u"a"_s, 0), makeColumn(u"c"_s, 5), makeColumn(u"b"_s, 1)});
    const Column added = board.addColumn(u" Review "_s);
    EXPECT_EQ(added.order, 6);
    // The title is kept as given, with the spaces around it.
    EXPECT_EQ(added.title, u" Review "_s);
    // The returned column is the one appended, so a caller can use its id to find it on the board.
    EXPECT_EQ(board.columns.last().id, added.id);
    // A new column carries no optional members; its defaults are worked out on reading.
    EXPECT_EQ(added.toJson().keys(), (QStringList{u"id"_s, u"order"_s, u"title"_s}));
}

} // namespace
