/*
 * Pins the stored JSON form of a TranscriptLine, including its nested diff and attachments. Valid
 * texts are paired with the value they stand for and handed to expectRoundTrip. An empty list of
 * outputs is tested apart, because text and value do not mirror each other there. Malformed rows
 * must fail as a whole with DecodeError.
 */
#include "SessionStore/TranscriptLine.h"

#include "Support/Error.h"
#include "support/JsonText.h"
#include "support/RoundTrip.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

TEST(TranscriptLine, StoredFormRoundTrips)
{
    struct Case {
        const char *json;
        TranscriptLine line;
    };
    // The first text has title and isError although the value leaves them at their defaults, so
    // these are written even when empty or false; diff and attachments have no key when unset.
    // Likewise a.py has no sentBytes in its text. The tint key is not a field of the attachment
    // and must come back through unknownMembers.
    const Case cases[] = {
        {R"({"role":"assistant","title":"","body":"Done.\n","isError":false})",
         {.role = u"assistant"_s, .body = u"Done.\n"_s}},
        // Roles and diff kinds are kept as written, known or not.
        {R"({"role":"hologram","title":"t","body":"b","isError":true,
             "diff":{"path":"é/a.txt","kind":"teleport","before":"","after":"x"}})",
         {.role = u"hologram"_s,
          .title = u"t"_s,
          .body = u"b"_s,
          .isError = true,
          .diff = DiffPayload{.path = u"é/a.txt"_s, .kind = u"teleport"_s, .before = u""_s, .after = u"x"_s}}},
        // A row with a paste keeps its attachments and where the paste is kept.
        {R"({"role":"user","title":"you","body":"Why?\n\n📎 a.py, Pasted text.txt","isError":false,
             "attachments":[{"name":"a.py","bytes":12},
                            {"name":"Pasted text.txt","bytes":5200000,"sentBytes":199999,
                             "pastedText":"0E4B9C7A-8F0B-4C4B-9A59-5E3C1B0D2A11-2.txt","tint":"blue"}]})",
         {.role = u"user"_s,
          .title = u"you"_s,
          .body = u"Why?\n\n📎 a.py, Pasted text.txt"_s,
          .attachments = QList<StoredAttachment>{
              {.name = u"a.py"_s, .bytes = 12},
              {.name = u"Pasted text.txt"_s,
               .bytes = 5'200'000,
               .pastedText = u"0E4B9C7A-8F0B-4C4B-9A59-5E3C1B0D2A11-2.txt"_s,
               .sentBytes = 199'999,
               .unknownMembers = {{u"tint"_s, u"blue"_s}}}}}},
    };
    for (const Case &c : cases)
        expectRoundTrip(c.json, c.line);
}

TEST(TranscriptLine, AnEmptyListOfOutputsIsLeftOut)
{
    // The list is given explicitly, yet toJson must omit the key.
    const TranscriptLine line{.role = u"result"_s, .outputs = QList<Output>{}};
    EXPECT_FALSE(line.toJson().contains(u"outputs"_s));
    // Reading is more lenient than writing: a stored [] is accepted and gives a line equal to the
    // one built above.
    const TranscriptLine read =
        TranscriptLine::fromJson(jsonObject(R"({"role":"result","title":"","body":"","isError":false,"outputs":[]})"));
    EXPECT_TRUE(read == line);
}

TEST(TranscriptLine, UnreadableRowsThrow)
{
    // In turn: no role, isError as text, diff as text, an output whose stream is empty,
    // attachments as an object, and an attachment without bytes. Wrong types are not converted,
    // and a bad nested entry fails the whole row instead of being dropped.
    const char *cases[] = {
        R"({"title":"","body":"","isError":false})",
        R"({"role":"user","title":"","body":"","isError":"no"})",
        R"({"role":"user","title":"","body":"","isError":false,"diff":"a.txt"})",
        R"({"role":"user","title":"","body":"","isError":false,"outputs":[{"stream":{}}]})",
        R"({"role":"user","title":"","body":"","isError":false,"attachments":{}})",
        R"({"role":"user","title":"","body":"","isError":false,"attachments":[{"name":"a.py"}]})",
    };
    for (const char *json : cases)
        EXPECT_THROW((void)TranscriptLine::fromJson(jsonObject(json)), DecodeError) << json;
}

} // namespace
