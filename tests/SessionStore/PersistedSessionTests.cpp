/*
 * Pins down how PersistedSession is read from JSON and written back. Most tests lay a few members
 * over a smallest valid object, decode it with fromJson, and compare the record, its resolved
 * readings or its written form with expected values. JSON reaches fromJson by two routes, a Qt
 * object and the root of a FieldDocument, and several tests take both and require the same
 * outcome. Between them the tests separate what must survive a read and write unchanged from what
 * is deliberately normalised, such as nulls, fractions of a second and the single tag.
 */
#include "SessionStore/PersistedSession.h"

#include "Support/Error.h"
#include "Support/FieldDocument.h"
#include "support/JsonText.h"
#include "support/RoundTrip.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// Leaves the milliseconds at zero, so a decoded date equals this value only if its fraction of a
// second was dropped.
QDateTime utc(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// The same UUID as in the JSON literals below. Those spell it in upper case, and string comparison
// is case-sensitive, so the writer has to produce upper case too, whereas QUuid::toString gives
// lower case.
const QUuid kId = QUuid::fromString(u"6F9619FF-8B86-D011-B42D-00CF4FC964FF"_s);

// The seven members every session has, completed by the members under test.
QJsonObject minimalWith(const QJsonObject &extra)
{
    // These values are repeated in minimalSession() and in the literal of the first test, so a
    // change here has to be made in all three places.
    QJsonObject object = jsonObject(R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":"Fix the build",
        "createdAt":"2026-12-01T09:00:00Z","updatedAt":"2026-12-17T07:14:05Z","model":"gpt-5",
        "history":[],"transcript":[]})");
    // insert replaces a key that is already there, so extra can override a required member as well
    // as add a new one: {"title": null} turns the title into null, while {"pinned": true} becomes
    // an eighth member. A required member cannot be removed this way, which is why the error cases
    // use null to get a missing one.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// The record that minimalWith({}) must decode to. The fields not named here, among them history,
// transcript and the optional members, keep their defaults, so comparing against this value also
// shows that nothing else was filled in.
PersistedSession minimalSession()
{
    return {
        .id = kId,
        .title = u"Fix the build"_s,
        .createdAt = utc(2026, 12, 1, 9, 0, 0),
        .updatedAt = utc(2026, 12, 17, 7, 14, 5),
        .model = u"gpt-5"_s,
    };
}

// The empty history and transcript belong in the text although they hold nothing, while the
// optional members that are unset must leave no key behind.
TEST(PersistedSession, MinimalSessionWritesExactlyTheSevenRequiredMembers)
{
    expectRoundTrip(R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":"Fix the build",
        "createdAt":"2026-12-01T09:00:00Z","updatedAt":"2026-12-17T07:14:05Z","model":"gpt-5",
        "history":[],"transcript":[]})",
                    minimalSession());
}

TEST(PersistedSession, FullSessionRoundTripsThroughTheStoredForm)
{
    // Besides filling the optional members, the text holds values that are easily lost: a
    // non-ASCII title, an empty string among the tags, showNotebook given as false rather than
    // left out, and a transcript role that is not a known kind. The single "tag" is absent because
    // it is not written back, so it could not take part in a round trip.
    const char *json = R"({
        "id": "6F9619FF-8B86-D011-B42D-00CF4FC964FF",
        "title": "Données: fix the build",
        "createdAt": "2026-12-01T09:00:00Z",
        "updatedAt": "2026-12-17T07:14:05Z",
        "model": "anthropic/claude-sonnet-4",
        "backend": "openrouter",
        "reasoningEffort": "high",
        "history": [
            {"role": "user", "content": "Why does it fail?"},
            {"role": "assistant", "content": "", "toolCalls": [
                {"id": "call-1", "name": "bash", "argumentsJSON": "{\"command\":\"make\"}"}]},
            {"role": "tool", "content": "ok", "toolCallID": "call-1"}
        ],
        "transcript": [
            {"role": "user", "title": "You", "body": "Why does it fail?", "isError": false},
            {"role": "diff", "title": "Edited app.py", "body": "", "isError": false,
             "diff": {"path": "src/app.py", "kind": "modify", "before": "a\n", "after": "b\n"}},
            {"role": "result", "title": "make", "body": "exit 2", "isError": true,
             "outputs": [{"stream": {"_0": {"channel": "stderr", "text": "warning\n"}}}]},
            {"role": "hologram", "title": "a newer kind", "body": "", "isError": false}
        ],
        "notebook": {"id": "1B4E28BA-2FA1-11D2-883F-0016D3CCA427", "metadata": {"schemaVersion": 1, "title": "Build"},
                     "cells": []},
        "workingDirectory": "/home/ana/src/app",
        "archived": true,
        "tags": ["build", ""],
        "prBranch": "fix-build",
        "prBase": "main",
        "prOpenURL": "https://example.com/pr/7",
        "prStatus": "open",
        "skills": ["pdf", "xlsx"],
        "movedFrom": "/home/ana/old",
        "worktreePath": "/home/ana/src/app-fix",
        "showNotebook": false,
        "edits": [{"id": "6F9619FF-8B86-D011-B42D-00CF4FC964FF", "file": "src/app.py", "author": "agent",
                   "timestamp": "2026-12-17T07:14:05Z", "kind": "modify",
                   "hunks": [{"before": "a\n", "after": "b\n", "startLine": 1}], "baseVersion": 0}],
        "peakTier": "advanced"
    })";
    const QJsonObject object = jsonObject(json);
    // Picks out a top-level member of the parsed text, so that nested values can be built for the
    // expected record without spelling them out twice.
    const auto embedded = [&object](const char *key) { return object.value(QLatin1String(key)); };
    const QJsonArray history = embedded("history").toArray();
    const QJsonArray rows = embedded("transcript").toArray();

    // Designated initialisers must follow the declaration order of the members, so a field moved
    // in PersistedSession has to move here as well. History, outputs, notebook and edits are built
    // with their own fromJson functions, so this comparison checks that the session passes them
    // the right JSON; the plain fields and the diff are spelled out by hand.
    const PersistedSession expected{
        .id = kId,
        .title = u"Données: fix the build"_s,
        .createdAt = utc(2026, 12, 1, 9, 0, 0),
        .updatedAt = utc(2026, 12, 17, 7, 14, 5),
        .model = u"anthropic/claude-sonnet-4"_s,
        .backend = u"openrouter"_s,
        .reasoningEffort = u"high"_s,
        .history = {ChatMessage::fromJson(history.at(0).toObject()), ChatMessage::fromJson(history.at(1).toObject()),
                    ChatMessage::fromJson(history.at(2).toObject())},
        .transcript =
            {
                {.role = u"user"_s, .title = u"You"_s, .body = u"Why does it fail?"_s},
                {.role = u"diff"_s,
                 .title = u"Edited app.py"_s,
                 .diff = DiffPayload{.path = u"src/app.py"_s, .kind = u"modify"_s, .before = u"a\n"_s, .after = u"b\n"_s}},
                {.role = u"result"_s,
                 .title = u"make"_s,
                 .body = u"exit 2"_s,
                 .isError = true,
                 .outputs = Output::listFromJson(rows.at(2).toObject().value(u"outputs"_s))},
                {.role = u"hologram"_s, .title = u"a newer kind"_s},
            },
        .notebook = Notebook::fromJson(embedded("notebook")),
        .workingDirectory = u"/home/ana/src/app"_s,
        .archived = true,
        .tags = QStringList{u"build"_s, u""_s},
        .prBranch = u"fix-build"_s,
        .prBase = u"main"_s,
        .prOpenURL = u"https://example.com/pr/7"_s,
        .prStatus = u"open"_s,
        .skills = QStringList{u"pdf"_s, u"xlsx"_s},
        .movedFrom = u"/home/ana/old"_s,
        .worktreePath = u"/home/ana/src/app-fix"_s,
        .showNotebook = false,
        .edits = QList<EditLogEntry>{EditLogEntry::fromJson(embedded("edits").toArray().at(0).toObject())},
        .peakTier = u"advanced"_s,
    };
    expectRoundTrip(json, expected);
    // Read straight from simdjson's document, as the store reads files.
    const FieldDocument document = FieldDocument::parse(json);
    const PersistedSession direct = PersistedSession::fromJson(document.root());
    EXPECT_TRUE(direct == expected);
    EXPECT_EQ(direct.toJson(), expected.toJson());
    // The size is asserted first because at(2) requires a third message. The check after it
    // compares a decoded history value with a literal, which the expected record does not do for
    // history.
    ASSERT_EQ(expected.history.size(), 3);
    EXPECT_EQ(expected.history.at(2).toolCallID, u"call-1"_s);
}

// A null under an unknown key counts as content and is kept, unlike a null under a known optional
// key, which reads as absent. "tags" is mixed in to show that a known member goes to its field and
// does not also land in unknownMembers.
TEST(PersistedSession, UnknownTopLevelMembersAreKeptAndWrittenBack)
{
    const QJsonObject stored = minimalWith(jsonObject(R"({
        "pinned": true,
        "layout": {"split": [0.3, 0.7], "panes": ["chat", {"kind": "terminal"}]},
        "note": null,
        "tags": ["a"]
    })"));
    const PersistedSession session = PersistedSession::fromJson(stored);
    const QByteArray text = QJsonDocument(stored).toJson();
    // Serialising the object and parsing it again sends the same members through the other route,
    // nested arrays and objects included.
    EXPECT_EQ(PersistedSession::fromJson(FieldDocument::parse(text).root()).unknownMembers, session.unknownMembers);
    EXPECT_EQ(session.unknownMembers, jsonObject(R"({"pinned": true,
        "layout": {"split": [0.3, 0.7], "panes": ["chat", {"kind": "terminal"}]}, "note": null})"));
    EXPECT_EQ(session.tags, QStringList{u"a"_s});
    EXPECT_EQ(session.toJson(), stored);

    // A member this version knows is written from the record, never from the kept copy.
    PersistedSession renamed = session;
    renamed.title = u"Renamed"_s;
    // Sets up a clash by hand: the kept copy and the title field now both claim the key "title",
    // and the field has to win.
    renamed.unknownMembers.insert(u"title"_s, u"stale"_s);
    EXPECT_EQ(renamed.toJson().value(u"title"_s), u"Renamed"_s);
}

// The old member must count as known even though it is not written. If it fell into
// unknownMembers, toJson would put it back by that path.
TEST(PersistedSession, TheOlderSingleTagIsReadButNeverWritten)
{
    const PersistedSession session = PersistedSession::fromJson(minimalWith(jsonObject(R"({"tag": "legacy"})")));
    EXPECT_EQ(session.tag, u"legacy"_s);
    EXPECT_FALSE(session.toJson().contains(u"tag"_s));
    EXPECT_TRUE(session.unknownMembers.isEmpty());
}

TEST(PersistedSession, NullOptionalMembersReadAsAbsent)
{
    // Names the optional members, including the single "tag". Each null must leave its field as if
    // the key had not been there.
    const PersistedSession session = PersistedSession::fromJson(minimalWith(jsonObject(R"({
        "backend": null, "reasoningEffort": null, "notebook": null, "workingDirectory": null, "archived": null,
        "tags": null, "tag": null, "prBranch": null, "prBase": null, "prOpenURL": null, "prStatus": null,
        "skills": null, "movedFrom": null, "worktreePath": null, "showNotebook": null, "edits": null,
        "peakTier": null})")));
    EXPECT_TRUE(session == minimalSession());
    // Comparing the written form also catches a null that was stored as an unknown member, since
    // that would come back as an extra key.
    EXPECT_EQ(session.toJson(), minimalWith({}));
}

TEST(PersistedSession, DatesAreWrittenAndReadToWholeSeconds)
{
    PersistedSession session = minimalSession();
    // With 987 milliseconds, rounding to the nearest second would give 07:14:06. The expected
    // 07:14:05 fixes that writing cuts the fraction off.
    session.updatedAt = QDateTime(QDate(2026, 12, 17), QTime(7, 14, 5, 987), Qt::UTC);
    EXPECT_EQ(session.toJson().value(u"updatedAt"_s), u"2026-12-17T07:14:05Z"_s);

    // The same cut applies on reading, so the fraction is already gone from the record and not
    // merely hidden when it is written again.
    const PersistedSession read =
        PersistedSession::fromJson(minimalWith(jsonObject(R"({"updatedAt": "2026-12-17T07:14:05.987Z"})")));
    EXPECT_EQ(read.updatedAt, utc(2026, 12, 17, 7, 14, 5));
    EXPECT_EQ(read.toJson().value(u"updatedAt"_s), u"2026-12-17T07:14:05Z"_s);
}

TEST(PersistedSession, UnreadableSessionsNameTheMemberAtFault)
{
    struct Case {
        const char *members;   // replacing those of a minimal session
        const char *expected;  // a part of the error text
    };
    // A null required member is reported as missing, whereas a null optional one is accepted.
    // Faults inside nested values are reported with the nested type's name, as with the diff that
    // has a path but no kind. One bad history message, transcript row or edit makes the whole
    // session unreadable, and so does a notebook that is not an object; a bad cell within a
    // notebook does not, as the next test shows.
    const Case cases[] = {
        {R"({"title": null})", R"(PersistedSession: missing "title")"},
        {R"({"id": "not-a-uuid"})", R"("id" must be a UUID)"},
        {R"({"createdAt": "yesterday"})", R"("createdAt")"},
        {R"({"archived": "yes"})", R"("archived" must be)"},
        {R"({"tags": "build"})", R"("tags" must be)"},
        {R"({"history": [{"role": "robot", "content": "hi"}]})", "ChatMessage"},
        {R"({"transcript": [{"role": "user", "title": "You", "body": "hi"}]})", R"(TranscriptLine: missing "isError")"},
        {R"({"transcript": [{"role": "diff", "title": "", "body": "", "isError": false, "diff": {"path": "a"}}]})",
         R"(DiffPayload: missing "kind")"},
        {R"({"transcript": [7]})", R"("transcript")"},
        {R"({"notebook": []})", R"("notebook")"},
        {R"({"edits": [{}]})", "EditLogEntry"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.members);
        const QJsonObject stored = minimalWith(jsonObject(c.members));
        const FieldDocument document = FieldDocument::parse(QJsonDocument(stored).toJson());
        // Qt's tree and simdjson's document fail alike, in the same words.
        QStringList errors;
        // Both sources describe the same JSON, so what differs between the two passes is only the
        // reader behind FieldValue.
        for (const FieldValue &source : {FieldValue(stored), document.root()}) {
            try {
                (void)PersistedSession::fromJson(source);
                // Records the failure without leaving the test, so the second source is still
                // tried.
                ADD_FAILURE() << "decoded";
            } catch (const DecodeError &error) {
                EXPECT_TRUE(error.description().contains(QString::fromUtf8(c.expected))) << error.what();
                errors.append(error.description());
            }
        }
        // Needed beside the comparison below: value() returns an empty string for an index out of
        // range, so two sources that both decoded would otherwise compare as equal.
        EXPECT_EQ(errors.size(), 2);
        EXPECT_EQ(errors.value(0), errors.value(1));
    }
}

// A notebook cell that does not decode leaves the session readable: the
// session reads with its other cells, from Qt's tree and from simdjson's
// document alike, and writes the cell back as the same JSON in its place.
TEST(PersistedSession, ANotebookCellThatDoesNotDecodeIsKeptAndWrittenBackAsRead)
{
    // The middle cell fails because its source is the number 42 instead of a string. The rest of
    // it is chosen to expose a lossy copy: 9007199254740993 is 2^53 + 1, which a double cannot
    // hold, so it must be carried as an integer, and there are also non-ASCII text, a null, empty
    // containers and an unknown member.
    const QJsonObject stored = minimalWith(jsonObject(R"({"notebook": {"id": "1B4E28BA-2FA1-11D2-883F-0016D3CCA427",
        "metadata": {"schemaVersion": 1}, "cells": [
        {"id": "0E1A4D3C-5B6F-4A7E-8D9C-0B1A2C3D4E5F", "kind": {"markdown": {}}, "source": "Plot it",
         "outputs": [], "metadata": {"role": "user"}},
        {"id": "7C9E6679-7425-40DE-944B-E07FC1F90AE7", "kind": {"code": {}}, "source": 42, "language": "python",
         "outputs": [{"stream": {"_0": {"channel": "stdout", "text": "é ✓\n"}}}],
         "metadata": {"n": 1.5, "big": 9007199254740993, "neg": -0.25, "none": null, "on": true, "list": [1, "two", {}]},
         "future": {"nested": [[], {"x": false}]}},
        {"id": "16FD2706-8BAF-433B-82EB-8C7FADA847DA", "kind": {"markdown": {}}, "source": "Done", "outputs": [],
         "metadata": {"role": "assistant"}}]}})"));
    const FieldDocument document = FieldDocument::parse(QJsonDocument(stored).toJson());
    for (const FieldValue &source : {FieldValue(stored), document.root()}) {
        const PersistedSession session = PersistedSession::fromJson(source);
        ASSERT_TRUE(session.notebook);
        // The stored array has three cells. The good ones close up, so "Done" moves from index 2
        // to index 1 in cells, while the bad one keeps its zero-based place in the stored array,
        // position 1. Writing needs that position to put it back between the other two.
        ASSERT_EQ(session.notebook->cells.size(), 2);
        EXPECT_EQ(session.notebook->cells.at(1).source, u"Done"_s);
        ASSERT_EQ(session.notebook->unreadableCells.size(), 1);
        const UnreadableCell &bad = session.notebook->unreadableCells.first();
        EXPECT_EQ(bad.position, 1);
        EXPECT_TRUE(bad.reason.contains(uR"("source")"_s)) << bad.reason.toStdString();
        EXPECT_EQ(session.toJson(), stored);
        // A second read of the written form must give an equal record, so the unreadable cell also
        // survives repeated saving.
        EXPECT_EQ(PersistedSession::fromJson(session.toJson()), session);
    }
}

// The stored strings and their readings are separate: the resolved functions interpret the text
// without altering it.
TEST(PersistedSession, UnknownNamesAreKeptAndOnlyTheReadingsFallBack)
{
    struct Case {
        const char *members;
        // Not optional, unlike the two readings below: an absent or unknown backend resolves to
        // openRouter, while an absent or unknown effort or tier resolves to no value.
        Backend backend;
        std::optional<ReasoningEffort> effort;
        std::optional<ModelTier> peakTier;
    };
    // The names are matched with some leniency. "claude" reads as anthropic, "Gemini" matches
    // despite its capital, and the effort "none" reads as minimal, while "auto" gives no value.
    // For the tier, "  Frontier\t" matches once its spaces and tab are ignored, but "advanced\n"
    // does not, so a trailing newline is not ignored.
    const Case cases[] = {
        {"{}", Backend::openRouter, std::nullopt, std::nullopt},
        {R"({"backend": "claude", "reasoningEffort": "auto", "peakTier": "  Frontier\t"})", Backend::anthropic,
         std::nullopt, ModelTier::frontier},
        {R"({"backend": "Gemini", "reasoningEffort": "none", "peakTier": "basic"})", Backend::gemini,
         ReasoningEffort::minimal, ModelTier::basic},
        {R"({"backend": "mainframe", "reasoningEffort": "", "peakTier": "legendary"})", Backend::openRouter,
         std::nullopt, std::nullopt},
        {R"({"backend": "gateway", "reasoningEffort": "ultra", "peakTier": "advanced\n"})", Backend::gateway,
         std::nullopt, std::nullopt},
        {R"({"reasoningEffort": "xhigh", "peakTier": ""})", Backend::openRouter, ReasoningEffort::xhigh,
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.members);
        const QJsonObject stored = minimalWith(jsonObject(c.members));
        const PersistedSession session = PersistedSession::fromJson(stored);
        EXPECT_EQ(session.resolvedBackend(), c.backend);
        EXPECT_EQ(session.resolvedEffort(), c.effort);
        EXPECT_EQ(session.resolvedPeakTier(), c.peakTier);
        // The text goes back exactly as stored, including the padding around "  Frontier\t" and
        // the empty strings, which must not be dropped as if they were absent.
        EXPECT_EQ(session.toJson(), stored);
    }
}

TEST(PersistedSession, ResolvedTagsPreferTagsThenTheSingleTag)
{
    struct Case {
        const char *members;
        QStringList expected;
    };
    // What decides is whether a member is present, not whether it is empty. An empty "tags" list
    // still overrides "legacy" and gives no tags, and an empty single tag gives a list holding one
    // empty string. With neither member the result is an empty list.
    const Case cases[] = {
        {"{}", {}},
        {R"({"tag": "legacy"})", {u"legacy"_s}},
        {R"({"tag": ""})", {u""_s}},
        {R"({"tags": [], "tag": "legacy"})", {}},
        {R"({"tags": ["a", "b"], "tag": "legacy"})", {u"a"_s, u"b"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.members);
        EXPECT_EQ(PersistedSession::fromJson(minimalWith(jsonObject(c.members))).resolvedTags(), c.expected);
    }
}

} // namespace
