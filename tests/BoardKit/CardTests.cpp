/*
 * Checks how cards, comments, events and attachments are read from JSON, written back and
 * interpreted. Fields hold the text as stored, and the resolved accessors turn it into an enum or
 * a default when asked, so a text the program does not know can still be written back unchanged.
 * Most tests run a table of inputs against objects built in place, without a board or a file. The
 * later ones cover search, labels for cost and size, the tie between an external session and its
 * executor, and how a mention in a comment becomes an instruction.
 */
#include "BoardBuilders.h"

#include "BoardKit/Card.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// A card with no optional members. The id is in lower case so that the change to upper case on
// writing can be seen. Each call parses again, so a test may alter its copy freely.
QJsonObject requiredOnly()
{
    return QJsonDocument::fromJson(R"({"id":"7e6d5c4b-3a29-4f18-8f7e-6d5c4b3a2918","title":"t","description":"",
        "columnID":"0D3F1C8E-6B8A-4C1E-9E51-2A7B9C0D1E2F","order":0,"targetDirectory":"/w",
        "queue":[],"comments":[],"events":[]})")
        .object();
}

TEST(Card, RequiredMembersAloneRoundTripWithNothingAdded)
{
    const Card card = Card::fromJson(requiredOnly());
    const QJsonObject written = card.toJson();
    // Qt returns the keys sorted, so this compares which members exist, not their order. An
    // optional member written with a default value would show up as an extra key.
    EXPECT_EQ(written.keys(), requiredOnly().keys());
    EXPECT_EQ(written[u"id"_s].toString(), u"7E6D5C4B-3A29-4F18-8F7E-6D5C4B3A2918"_s);

    EXPECT_TRUE(card.resolvedLabels().isEmpty());
    EXPECT_TRUE(card.resolvedPlan().isEmpty());
    EXPECT_TRUE(card.resolvedAttachments().isEmpty());
    EXPECT_FALSE(card.resolvedCompleted());
    EXPECT_EQ(card.resolvedCostUSD(), 0.0);
    EXPECT_EQ(card.costLabel(), std::nullopt);
    EXPECT_EQ(card.resolvedActionChainDepth(), 0);
    EXPECT_FALSE(card.isAwaitingAnswer());
    // With neither updatedAt nor events the result is the first day of year 1, which comes before
    // real dates and so puts such a card last when the newest come first.
    EXPECT_EQ(card.resolvedUpdatedAt(), QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));

    // Members that are present but empty or unknown must differ from absent ones: each of these
    // has to be written back just as it was read.
    QJsonObject withEmpties = requiredOnly();
    withEmpties[u"labels"_s] = QJsonArray();
    withEmpties[u"plan"_s] = QJsonArray{QJsonObject{{u"content"_s, u"look"_s}, {u"status"_s, u"in_progress"_s}}};
    withEmpties[u"pendingQuestion"_s] = u""_s;
    withEmpties[u"complexity"_s] = u"extreme"_s;
    withEmpties[u"id"_s] = u"7E6D5C4B-3A29-4F18-8F7E-6D5C4B3A2918"_s; // written upper-case
    const Card read = Card::fromJson(withEmpties);
    // Compared as text, because a failure then prints both documents in full; objects write their
    // keys sorted, so equal content gives equal text.
    EXPECT_EQ(QJsonDocument(read.toJson()).toJson().toStdString(), QJsonDocument(withEmpties).toJson().toStdString());
    // The stored question is empty, so being asked depends on the member being present, not on its
    // having text.
    EXPECT_TRUE(read.isAwaitingAnswer());
    EXPECT_EQ(read.resolvedPlan().at(0).status, TodoItem::Status::inProgress);
}

TEST(Card, MadeRecordsStoreRawTexts)
{
    const QDateTime when = at("2026-12-15T09:30:00Z");
    const CardEvent event = CardEvent::make(fixedId(1), when, CardEvent::Actor::pellox, CardEvent::Kind::createdBy, u"Created"_s);
    EXPECT_EQ(event.actor, u"pellox"_s);
    EXPECT_EQ(event.kind, u"createdBy"_s);

    struct Case {
        QString body;
        bool mentions;
    };
    const Case cases[] = {
        {u"@codex fix the tests"_s, true},
        {u"@pellox"_s, false},
        {u"write to me@codex.dev about it"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Comment::make(fixedId(2), Comment::Author::user, c.body, when).mentionsAgent, c.mentions) << c.body.toStdString();
    EXPECT_EQ(Comment::make(fixedId(2), Comment::Author::pellox, u"x"_s, when).author, u"pellox"_s);
}

TEST(Card, ResolvedValuesOfStoredTexts)
{
    struct Case {
        std::optional<QString> complexity;
        Card::Complexity expected;
    };
    // Matching is exact, so "Trivial" with a capital falls back just as an absent or unknown text
    // does.
    const Case cases[] = {
        {std::nullopt, Card::Complexity::unspecified},   {u""_s, Card::Complexity::unspecified},
        {u"Trivial"_s, Card::Complexity::unspecified},   {u"extreme"_s, Card::Complexity::unspecified},
        {u"involved"_s, Card::Complexity::involved},
    };
    for (const Case &c : cases) {
        Card card;
        card.complexity = c.complexity;
        EXPECT_EQ(card.resolvedComplexity(), c.expected) << c.complexity.value_or(u"(absent)"_s).toStdString();
    }
    // Unspecified still has a label to show, but its guidance is empty.
    EXPECT_EQ(label(Card::Complexity::unspecified), u"Complexity"_s);
    EXPECT_EQ(guidance(Card::Complexity::unspecified), u""_s);
    EXPECT_EQ(label(Card::Complexity::moderate), u"Moderate"_s);
    EXPECT_EQ(guidance(Card::Complexity::trivial),
              u"The user rates this task TRIVIAL — a tiny, obvious change. Prefer the smallest correct edit and avoid "
              u"over-engineering or lengthy investigation."_s);

    // An author or actor that is not recognised reads as the user, so odd text never gains the
    // agent's standing. An unrecognised event kind has no such fallback and gives no value.
    const Comment bot{.author = u"bot"_s};
    EXPECT_EQ(bot.resolvedAuthor(), Comment::Author::user);
    const CardEvent shouting{.actor = u"PELLOX"_s, .kind = u"Moved"_s};
    EXPECT_EQ(shouting.resolvedActor(), CardEvent::Actor::user);
    EXPECT_EQ(shouting.resolvedKind(), std::nullopt);
}

TEST(Card, LastActivityAndAgentCreation)
{
    // Takes actor and kind as plain text instead of enums, so a test can store spellings such as
    // "Pellox".
    const auto event = [](const char *when, const char *actor, const char *kind) {
        return CardEvent{.id = QUuid::createUuid(), .at = at(when), .actor = QString::fromLatin1(actor),
                         .kind = QString::fromLatin1(kind)};
    };
    Card card;
    // The latest time sits in the middle, so taking the last event instead of the latest one would
    // give December 3 and fail.
    card.events = {event("2026-12-02T00:00:00Z", "pellox", "createdBy"), event("2026-12-05T00:00:00Z", "user", "createdBy"),
                   event("2026-12-03T00:00:00Z", "user", "moved")};
    EXPECT_EQ(card.resolvedUpdatedAt(), at("2026-12-05T00:00:00Z"));
    EXPECT_TRUE(card.isAgentCreated()); // only the first createdBy counts
    // The later of updatedAt and the newest event wins: December 9 beats the event of the 5th, but
    // December 4 does not.
    card.updatedAt = at("2026-12-09T00:00:00Z");
    EXPECT_EQ(card.resolvedUpdatedAt(), at("2026-12-09T00:00:00Z"));
    card.updatedAt = at("2026-12-04T00:00:00Z");
    EXPECT_EQ(card.resolvedUpdatedAt(), at("2026-12-05T00:00:00Z"));

    Card byUser;
    // The capital letter makes this actor read as the user, so the card does not count as the
    // agent's.
    byUser.events = {event("2026-12-02T00:00:00Z", "Pellox", "createdBy")};
    EXPECT_FALSE(byUser.isAgentCreated());
    EXPECT_FALSE(Card{}.isAgentCreated());
}

TEST(Card, SearchMatchesTitleDescriptionAndLabels)
{
    Card card;
    card.title = u"Café menu"_s;
    card.description = u"Prices for the\nwinter season"_s;
    card.labels = QStringList{u"front-end"_s};
    struct Case {
        QString query;
        bool matches;
    };
    // The query is trimmed first, and an empty one matches. Letter case is ignored but accents are
    // not, so "CAFÉ MENU" matches and "cafe" does not. Each field is searched by itself: "menu
    // prices" would need the end of the title and the start of the description together. "END" is
    // found inside the label "front-end".
    const Case cases[] = {
        {u" \n "_s, true},        {u"  café "_s, true}, {u"CAFÉ MENU"_s, true},  {u"cafe"_s, false},
        {u"winter season"_s, true}, {u"menu prices"_s, false}, {u"END"_s, true}, {u"back-end"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(card.matches(c.query), c.matches) << c.query.toStdString();
}

TEST(Card, CostAndSizeLabels)
{
    struct Cost {
        std::optional<double> usd;
        std::optional<QString> label;
    };
    // No cost, zero and negative amounts give no label. Amounts under one cent get four decimals,
    // others two, and the choice is made before rounding: 0.00999 becomes "$0.0100", while 0.01
    // becomes "$0.01". A tiny positive amount still gets a label, even if it reads "$0.0000".
    const Cost costs[] = {
        {std::nullopt, std::nullopt}, {0.0, std::nullopt},      {-1.0, std::nullopt},  {0.01, u"$0.01"_s},
        {0.005, u"$0.0050"_s},        {0.00999, u"$0.0100"_s},  {0.00001, u"$0.0000"_s}, {12.345678, u"$12.35"_s},
    };
    for (const Cost &c : costs) {
        Card card;
        card.costUSD = c.usd;
        // The -99 just marks an absent cost in the failure message.
        EXPECT_EQ(card.costLabel(), c.label) << c.usd.value_or(-99);
    }

    struct Size {
        qint64 bytes;
        QString label;
    };
    // Units step by 1000, not 1024. Kilobytes are cut, not rounded, so 1999 gives "1 KB" and
    // 999999 stays at "999 KB"; megabytes show one decimal. A negative size is printed as bytes.
    const Size sizes[] = {{0, u"0 B"_s},         {-3, u"-3 B"_s},         {999, u"999 B"_s},       {1000, u"1 KB"_s},
                          {1999, u"1 KB"_s},     {999999, u"999 KB"_s},   {1000000, u"1.0 MB"_s},  {2500000, u"2.5 MB"_s}};
    for (const Size &s : sizes)
        EXPECT_EQ(CardAttachment{.bytes = s.bytes}.sizeLabel(), s.label) << s.bytes;
    EXPECT_EQ(CardAttachment{.fileName = u"1234ABCD-shot.png"_s}.fileURL(u"/data/att"_s), u"/data/att/1234ABCD-shot.png"_s);
}

TEST(Card, ExternalSessionBelongsToOneExecutor)
{
    using Executor = QueuedInstruction::Executor;
    Card card;
    card.externalSessionID = u"s-1"_s;
    // An id without an executor belongs to nobody; it is not handed to whichever executor asks.
    EXPECT_EQ(card.externalSessionIDFor(Executor::codex), std::nullopt); // no executor stored
    card.externalSessionExecutor = Executor::codex;
    EXPECT_EQ(card.externalSessionIDFor(Executor::codex), u"s-1"_s);
    EXPECT_EQ(card.externalSessionIDFor(Executor::claude), std::nullopt);
    // The other half: an executor without an id gives nothing either.
    card.externalSessionID.reset();
    EXPECT_EQ(card.externalSessionIDFor(Executor::codex), std::nullopt);
}

TEST(Comment, MentionsAddressAnAgent)
{
    using Executor = QueuedInstruction::Executor;
    // An absent expected value means the text asks nothing of an agent, whether it has no mention
    // or has one with nothing after it.
    struct Case {
        const char *what;
        QString text;
        std::optional<QueuedInstruction> expected;
    };
    const auto tagged = [](Executor executor, const QString &text) {
        return std::optional(QueuedInstruction{.executor = executor, .text = text});
    };
    // A token counts when no letter or digit stands right before it, so "(@pellox" counts and
    // "1@pellox" and "é@pellox" do not. The first token that counts picks the executor; what
    // follows is trimmed at both ends but otherwise kept, with its letter case, later mentions and
    // the closing bracket in "check it)". A token skipped inside an address does not stop the
    // search, so "x@codex y @codex Go" gives "Go".
    const Case cases[] = {
        {"a leading mention", u"@codex fix the flaky test"_s, tagged(Executor::codex, u"fix the flaky test"_s)},
        {"any letter case", u"@ClAuDe Rename Foo"_s, tagged(Executor::claude, u"Rename Foo"_s)},
        {"earliest mention wins and keeps later ones", u"please @codex ask @pellox to Review"_s,
         tagged(Executor::codex, u"ask @pellox to Review"_s)},
        {"text before the mention is dropped", u"Hi!\n@pellox  Update README \n"_s,
         tagged(Executor::pellox, u"Update README"_s)},
        {"after punctuation", u"(@pellox check it)"_s, tagged(Executor::pellox, u"check it)"_s)},
        {"nothing after the mention", u"thanks @pellox \n "_s, std::nullopt},
        {"no mention", u"just a note"_s, std::nullopt},
        {"an e-mail address", u"mail ops@codex.dev the logs"_s, std::nullopt},
        {"an address, then a real mention", u"ask me@pellox.io or @claude Summarise"_s,
         tagged(Executor::claude, u"Summarise"_s)},
        {"an address first, the same token later", u"x@codex y @codex Go"_s, tagged(Executor::codex, u"Go"_s)},
        {"after a digit", u"1@pellox go"_s, std::nullopt},
        {"after a non-Latin letter", u"é@pellox go"_s, std::nullopt},
        // Lower-casing "İ" gives two code units; positions must still land in the text as written.
        {"a letter whose lower case is longer", u"İİ @pellox Keep Case"_s, tagged(Executor::pellox, u"Keep Case"_s)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Comment::extractTagged(c.text), c.expected) << c.what;
        // Both functions have to agree on each text, so a comment flagged as a mention also yields
        // an instruction.
        EXPECT_EQ(Comment::containsMention(c.text), c.expected.has_value()) << c.what;
    }

    EXPECT_FALSE(Comment::containsMention(u"@pellox"_s));
    EXPECT_TRUE(Comment::containsMention(u"@pellox do it"_s));
    // Looks for "@pellox" alone and passes over the other agents, whereas by the rule of the
    // earliest mention extractTagged would choose @codex for this text.
    EXPECT_EQ(Comment::extractInstruction(u"@codex a @claude b @pellox Do This"_s), u"Do This"_s);
    EXPECT_EQ(Comment::extractInstruction(u"@codex a"_s), std::nullopt);
    EXPECT_EQ(Comment::extractInstruction(u"me@pellox.io"_s), std::nullopt);
    EXPECT_EQ(Comment::mentionToken(), u"@pellox"_s);
}

} // namespace
