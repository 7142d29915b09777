/*
 * Checks how a SessionSummary is stored as JSON and how one is derived from a full session. The
 * tests use one id and one update time, as constants in the built values and as text in the JSON.
 * Stored text that lacks a required member must throw DecodeError. A session takes a longer path:
 * it is decoded as a PersistedSession, reduced by SessionSummary::of, written by toJson and
 * compared with the expected object.
 */
#include "SessionStore/SessionSummary.h"

#include "Support/Error.h"
#include "support/JsonText.h"
#include "support/RoundTrip.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

const QUuid kId = QUuid::fromString(u"6F9619FF-8B86-D011-B42D-00CF4FC964FF"_s);
// The same moment as the 2026-12-17T07:14:05Z in the JSON texts; the two must change together.
const QDateTime kUpdated(QDate(2026, 12, 17), QTime(7, 14, 5), Qt::UTC);

TEST(SessionSummary, StoredFormRoundTrips)
{
    struct Case {
        const char *json;
        SessionSummary summary;
    };
    // The first case leaves the optional members unset and its text has no keys for them, while
    // archived and tags are there even as false and []. The second sets optional members too, and
    // has an empty string among its tags that must survive.
    const Case cases[] = {
        {R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":"Fix","updatedAt":"2026-12-17T07:14:05Z",
             "archived":false,"tags":[]})",
         {.id = kId, .title = u"Fix"_s, .updatedAt = kUpdated}},
        {R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":"Fix","updatedAt":"2026-12-17T07:14:05Z",
             "workingDirectory":"/home/ana/app","archived":true,"tags":["build",""],"prBranch":"fix",
             "prBase":"main","prOpenURL":"https://example.com/pr/7","prStatus":"merged","showNotebook":true})",
         {.id = kId,
          .title = u"Fix"_s,
          .updatedAt = kUpdated,
          .workingDirectory = u"/home/ana/app"_s,
          .archived = true,
          .tags = {u"build"_s, u""_s},
          .prBranch = u"fix"_s,
          .prBase = u"main"_s,
          .prOpenURL = u"https://example.com/pr/7"_s,
          .prStatus = u"merged"_s,
          .showNotebook = true}},
    };
    for (const Case &c : cases)
        expectRoundTrip(c.json, c.summary);
}

TEST(SessionSummary, ArchivedAndTagsAreRequired)
{
    // In turn: tags missing, archived missing, archived null. Null does not stand for false here.
    const char *cases[] = {
        R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":"Fix","updatedAt":"2026-12-17T07:14:05Z","tags":[]})",
        R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":"Fix","updatedAt":"2026-12-17T07:14:05Z","archived":false})",
        R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":"Fix","updatedAt":"2026-12-17T07:14:05Z","archived":null,"tags":[]})",
    };
    for (const char *json : cases)
        EXPECT_THROW((void)SessionSummary::fromJson(jsonObject(json)), DecodeError) << json;
}

TEST(SessionSummary, OfASessionTakesTheListedMembersOnly)
{
    struct Case {
        const char *session;  // members beside the required ones
        const char *summary;  // the summary's stored form
    };
    // A session with neither tags nor archived gives [] and false. A single tag becomes a list,
    // "legacy" giving ["legacy"], but a tags list that is present wins even when empty, so the
    // last case gives []. showNotebook false is kept as a value, whereas the first case, which
    // does not set it, has no such key.
    const Case cases[] = {
        {"{}",
         R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":"Fix","updatedAt":"2026-12-17T07:14:05Z",
             "archived":false,"tags":[]})"},
        {R"({"tag":"legacy","archived":true,"backend":"openai","skills":["pdf"],"peakTier":"basic",
             "movedFrom":"/old","worktreePath":"/wt","pinned":1})",
         R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":"Fix","updatedAt":"2026-12-17T07:14:05Z",
             "archived":true,"tags":["legacy"]})"},
        {R"({"workingDirectory":"/home/ana/app","tags":[],"tag":"legacy","prBranch":"fix","prBase":"main",
             "prOpenURL":"https://example.com/pr/7","prStatus":"closed","showNotebook":false})",
         R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":"Fix","updatedAt":"2026-12-17T07:14:05Z",
             "workingDirectory":"/home/ana/app","archived":false,"tags":[],"prBranch":"fix","prBase":"main",
             "prOpenURL":"https://example.com/pr/7","prStatus":"closed","showNotebook":false})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.session);
        // The id is in lower case here and in upper case in the expected summaries, so the
        // comparison also pins the letter case that is written.
        QJsonObject stored = jsonObject(R"({"id":"6f9619ff-8b86-d011-b42d-00cf4fc964ff","title":"Fix",
            "createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-12-17T07:14:05Z","model":"m",
            "history":[],"transcript":[]})");
        const QJsonObject extra = jsonObject(c.session);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            stored.insert(it.key(), it.value());
        // Objects compare by members and values, not by their order in the text, so a session
        // member that leaked into the summary, such as model, would fail here.
        EXPECT_EQ(SessionSummary::of(PersistedSession::fromJson(stored)).toJson(), jsonObject(c.summary));
    }
}

} // namespace
