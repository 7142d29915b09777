/*
 * Checks how Output and the records it holds are read from JSON, written back, looked up and
 * compared. Most tests are tables: a local Case struct pairs an input with its expectation, and
 * one loop runs the rows under SCOPED_TRACE, so a failure names its row. The helpers in the
 * unnamed namespace build records in one expression and turn a failed read into its description.
 * JSON is compared as values and not as text, so member order in the literals does not matter.
 */
#include "NotebookKit/Output.h"

#include "NotebookKit/OutputPrinters.h"
#include "Support/Error.h"
#include "support/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

using pellox::test::jsonValue;

namespace {

// Fills the bundle through setRepresentation in list order, so a MIME type listed twice ends up
// with its later value.
MimeBundle bundle(std::initializer_list<std::pair<QString, JSONValue>> representations)
{
    MimeBundle result;
    for (const auto &[mimeType, value] : representations)
        result.setRepresentation(mimeType, value);
    return result;
}

// Leaving out the height hint is not the same as passing 0: the round-trip rows expect 0.0 to be
// written as "heightHint":0 and an absent hint to write no member.
InteractivePayload payload(QString rendererID, InteractiveContent content, std::optional<double> heightHint = {})
{
    return InteractivePayload{std::move(rendererID), std::move(content), heightHint};
}

// Turns the exception into text so that a table row can compare it. Only DecodeError is caught; an
// exception of another type leaves the helper and fails the test. A successful read gives the
// marker "(read)", which the caller has to rule out before it looks at the wording.
QString readFailure(const char *text)
{
    try {
        Output::fromJson(jsonValue(text));
    } catch (const DecodeError &error) {
        return error.description();
    }
    return u"(read)"_s;
}

// One message covers none, several and unrecognised keys, both for the outer case and for the case
// inside "content". An unrecognised key is not counted, so {"unknown":...} fails as having zero
// keys and not as having a wrong one.
const QString wrongKeyCount = u"Invalid number of keys found, expected one."_s;

} // namespace

// The stored form, written by hand, against the records it stands for: reading
// gives the record and writing the record gives the same JSON back.
TEST(OutputTest, StoredFormRoundTrips)
{
    struct Case {
        const char *json;
        Output output;
    };
    // The rows include the edges of each record: empty text, an empty traceback, a bundle without
    // representations, a hint of 0, and JSON null as a value. Null under "text/plain" must survive
    // as a held value and must not read as an absent representation.
    const std::vector<Case> cases{
        {R"({"stream":{"_0":{"channel":"stderr","text":"warning\n"}}})",
         Stream{Stream::Channel::standardError, u"warning\n"_s}},
        {R"({"stream":{"_0":{"channel":"stdout","text":""}}})", Stream{Stream::Channel::standardOutput, {}}},
        {R"({"error":{"_0":{"name":"ZeroDivisionError","message":"division by zero","traceback":["Traceback","  line 1"]}}})",
         ExecError{u"ZeroDivisionError"_s, u"division by zero"_s,
                   {u"Traceback"_s, u"  line 1"_s}}},
        {R"({"error":{"_0":{"name":"E","message":"","traceback":[]}}})", ExecError{u"E"_s, {}, {}}},
        {R"({"data":{"_0":{"representations":{"image/png":"iVBORw0KGgo="}}}})",
         bundle({{u"image/png"_s, JSONValue::string(u"iVBORw0KGgo="_s)}})},
        {R"({"data":{"_0":{"representations":{}}}})", MimeBundle{}},
        // Values of other cases than text are kept as they came.
        {R"({"data":{"_0":{"representations":{"application/x-n":42,"application/x-o":{"a":[null,true]},"text/plain":null}}}})",
         bundle({{u"application/x-n"_s, JSONValue::number(42)},
                 {u"application/x-o"_s, JSONValue::decode(R"({"a":[null,true]})")},
                 {u"text/plain"_s, JSONValue::null()}})},
        {R"({"interactive":{"_0":{"rendererID":"html","content":{"inlineHTML":{"_0":"<p>hi</p>"}}}}})",
         payload(u"html"_s, InteractiveContent::inlineHTML(u"<p>hi</p>"_s))},
        {R"({"interactive":{"_0":{"rendererID":"r","content":{"bundleRef":{"_0":"ref-1"}},"heightHint":320.5}}})",
         payload(u"r"_s, InteractiveContent::bundleRef(u"ref-1"_s), 320.5)},
        {R"({"interactive":{"_0":{"rendererID":"r","content":{"json":{"_0":{"x":[1,2]}}},"heightHint":0}}})",
         payload(u"r"_s, InteractiveContent::json(JSONValue::decode(R"({"x":[1,2]})")), 0.0)},
        {R"({"interactive":{"_0":{"rendererID":"r","content":{"json":{"_0":null}}}}})",
         payload(u"r"_s, InteractiveContent::json(JSONValue::null()))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const auto stored = jsonValue(c.json);
        EXPECT_EQ(Output::fromJson(stored), c.output);
        // Writing starts from the hand-built record and not from the one just read, so a mistake
        // that reader and writer share cannot cancel itself out.
        EXPECT_EQ(QJsonValue(c.output.toJson()), stored);
    }
}

// Members beside the case and inside its record are a newer version's: kept
// as read. A null optional reads as absent and is not written.
TEST(OutputTest, ReadingKeepsUnknownMembersAndReadsNullOptionalsAsAbsent)
{
    // The written text is held separately because it can differ from what was read: the last row
    // loses its null "heightHint" but keeps the unknown "x" inside "content".
    struct Case {
        const char *json;
        const char *written;
    };
    // In the first row "extra" and "more" stand beside "data" without counting as cases, so the
    // one-key rule still holds, even though "more" has the "_0" shape of a case.
    const std::vector<Case> cases{
        {R"({"data":{"_0":{"representations":{"text/html":"<b>"}}},"extra":1,"more":{"_0":2}})",
         R"({"data":{"_0":{"representations":{"text/html":"<b>"}}},"extra":1,"more":{"_0":2}})"},
        {R"({"stream":{"_0":{"channel":"stdout","text":"x","other":true},"ignored":0}})",
         R"({"stream":{"_0":{"channel":"stdout","text":"x","other":true},"ignored":0}})"},
        {R"({"interactive":{"_0":{"rendererID":"r","content":{"bundleRef":{"_0":"b"},"x":1},"heightHint":null}}})",
         R"({"interactive":{"_0":{"rendererID":"r","content":{"bundleRef":{"_0":"b"},"x":1}}}})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(QJsonValue(Output::fromJson(jsonValue(c.json)).toJson()), jsonValue(c.written));
    }
}

TEST(OutputTest, UnreadableStoredFormsFail)
{
    struct Case {
        const char *json;
        // Rows with nullopt assert only that reading throws DecodeError, which leaves the wording
        // free to change.
        std::optional<QString> exactly;  // the description, when it is fixed
    };
    // The rows run from the outside in: the number of case keys, the "_0" wrapper, then the types
    // and required members of each record, and last a top-level value that is no object. A channel
    // must match in exact case, so "STDOUT" fails, and one wrong traceback element, the 1 in
    // ["a",1], fails the whole record.
    const std::vector<Case> cases{
        {R"({"stream":{"_0":{"channel":"stdout","text":""}},"error":{"_0":{"name":"","message":"","traceback":[]}}})", wrongKeyCount},
        {R"({"unknown":{"_0":{}}})", wrongKeyCount},
        {R"({})", wrongKeyCount},
        {R"({"interactive":{"_0":{"rendererID":"r","content":{"inlineHTML":{"_0":""},"json":{"_0":1}}}}})", wrongKeyCount},
        {R"({"interactive":{"_0":{"rendererID":"r","content":{}}}})", wrongKeyCount},
        {R"({"stream":{}})", u"case: missing \"_0\""_s},
        {R"({"stream":{"_0":{"channel":"STDOUT","text":""}}})", u"Stream: \"channel\" must be one of \"stdout\", \"stderr\", not \"STDOUT\""_s},
        {R"({"stream":{"_0":{"channel":"out","text":""}}})", std::nullopt},
        {R"({"stream":{"_0":{"channel":"stdout"}}})", std::nullopt},
        {R"({"stream":{"_0":{"channel":"stdout","text":3}}})", std::nullopt},
        {R"({"stream":{"_0":null}})", std::nullopt},
        {R"({"stream":"stdout"})", std::nullopt},
        {R"({"error":{"_0":{"name":"E","message":"m","traceback":["a",1]}}})", std::nullopt},
        {R"({"error":{"_0":{"name":"E","message":"m"}}})", std::nullopt},
        {R"({"data":{"_0":{}}})", std::nullopt},
        {R"({"data":{"_0":{"representations":[]}}})", std::nullopt},
        {R"({"interactive":{"_0":{"rendererID":"r","content":{"inlineHTML":{"_0":""}},"heightHint":"tall"}}})", std::nullopt},
        {R"({"interactive":{"_0":{"rendererID":"r","content":{"bundleRef":{"_0":7}}}}})", std::nullopt},
        {R"({"interactive":{"_0":{"content":{"bundleRef":{"_0":"b"}}}}})", std::nullopt},
        {R"([])", std::nullopt},
        {R"("stream")", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const auto failure = readFailure(c.json);
        // This is the only check for rows without a fixed description, so it must run for every
        // row.
        EXPECT_NE(failure, u"(read)"_s);
        if (c.exactly) {
            EXPECT_EQ(failure, *c.exactly);
        }
    }
}

TEST(OutputTest, ListsReadStrictlyAndCompareInOrder)
{
    const QList<Output> outputs{
        Stream{Stream::Channel::standardOutput, u"1\n"_s},
        bundle({{u"text/markdown"_s, JSONValue::string(u"# T"_s)}}),
    };
    // The list is written by the overload that takes a QList, and its result is reused below as
    // the valid starting point for the broken one.
    const auto stored = Output::toJson(outputs);
    EXPECT_EQ(Output::listFromJson(stored), outputs);
    EXPECT_EQ(Output::listFromJson(QJsonArray{}), QList<Output>{});

    // Holds the same two elements the other way round, so a comparison that ignored order would
    // call the lists equal.
    const QList<Output> reversed{outputs[1], outputs[0]};
    EXPECT_NE(reversed, outputs);

    // Works on a copy with one object added that has no case key. The two good elements before it
    // do not save the read: one bad element fails the list and is not skipped.
    auto broken = stored;
    broken.append(QJsonObject{});
    EXPECT_THROW(Output::listFromJson(broken), DecodeError);
    // An object where the array belongs throws as well; only a real empty array reads as an empty
    // list.
    EXPECT_THROW(Output::listFromJson(QJsonObject{}), DecodeError);
}

TEST(OutputTest, BundleLookupIsByExactMimeType)
{
    const auto png = JSONValue::string(u"AAAA"_s);
    auto pictures = bundle({{u"image/png"_s, png}});
    // Neither letter case nor parameters are folded: "image/png; charset=binary" is a different
    // key from "image/png". A lookup that normalised names would find the picture here.
    for (const char *missing : {"IMAGE/PNG", "image/PNG", "Image/png", "image/png; charset=binary", "image/jpeg"}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(pictures.representation(QString::fromLatin1(missing)), std::nullopt);
    }
    EXPECT_EQ(pictures.representation(MimeType::png), png);

    // The copy is taken before the removal so that the whole bundle can be compared, not just the
    // one key.
    const auto before = pictures;
    pictures.setRepresentation(MimeType::jpeg, std::nullopt);  // not held: nothing changes
    EXPECT_EQ(pictures, before);

    pictures.setRepresentation(MimeType::png, JSONValue::string(u"BBBB"_s));
    EXPECT_EQ(pictures.representation(MimeType::png), JSONValue::string(u"BBBB"_s));
    // A second value for a held type replaces the first, so the size stays 1 and does not grow to
    // 2.
    EXPECT_EQ(pictures.representations.size(), 1);

    // Passing nullopt removes the entry, whereas JSONValue::null() would be stored as a value. The
    // written form below therefore has an empty "representations" object and no null member.
    pictures.setRepresentation(MimeType::png, std::nullopt);
    EXPECT_EQ(pictures.representation(MimeType::png), std::nullopt);
    EXPECT_EQ(QJsonValue(pictures.toJson()), jsonValue(R"({"representations":{}})"));
}

TEST(OutputTest, EqualityOfRecords)
{
    // Reads up to the terminating zero, so a text with an embedded zero character would be cut
    // short here.
    const auto text = [](const char16_t *s) { return QString::fromUtf16(s); };
    struct Case {
        const char *name;
        Output a;
        Output b;
        bool equal;
    };
    // Two rows are equal although their spelling differs. {"a":1,"b":2} matches {"b":2.0,"a":1},
    // because numbers compare by value and members without order. The word with U+00E9 has 4 code
    // units and the one with "e" and U+0301 has 5, so a plain QString comparison would call them
    // different; the texts have to be compared by canonical equivalence.
    const std::vector<Case> cases{
        {"bundles filled in different orders",
         bundle({{text(u"text/html"), JSONValue::string(text(u"<p>"))}, {text(u"image/png"), JSONValue::string(text(u"AA"))}}),
         bundle({{text(u"image/png"), JSONValue::string(text(u"AA"))}, {text(u"text/html"), JSONValue::string(text(u"<p>"))}}),
         true},
        {"string and number with the same digits",
         bundle({{text(u"text/plain"), JSONValue::string(text(u"42"))}}),
         bundle({{text(u"text/plain"), JSONValue::number(42)}}), false},
        {"an extra representation",
         bundle({{text(u"text/plain"), JSONValue::null()}}),
         bundle({{text(u"text/plain"), JSONValue::null()}, {text(u"text/html"), JSONValue::null()}}), false},
        {"height hint on one side only",
         payload(text(u"r"), InteractiveContent::inlineHTML(text(u"x")), 100.0),
         payload(text(u"r"), InteractiveContent::inlineHTML(text(u"x"))), false},
        {"different height hints",
         payload(text(u"r"), InteractiveContent::inlineHTML(text(u"x")), 100.0),
         payload(text(u"r"), InteractiveContent::inlineHTML(text(u"x")), 100.5), false},
        {"same text, different content case",
         payload(text(u"r"), InteractiveContent::inlineHTML(text(u"x"))),
         payload(text(u"r"), InteractiveContent::bundleRef(text(u"x"))), false},
        {"equal JSON content",
         payload(text(u"r"), InteractiveContent::json(JSONValue::decode(R"({"a":1,"b":2})"))),
         payload(text(u"r"), InteractiveContent::json(JSONValue::decode(R"({"b":2.0,"a":1})"))), true},
        {"channels differ",
         Stream{Stream::Channel::standardOutput, text(u"x")}, Stream{Stream::Channel::standardError, text(u"x")}, false},
        {"canonically equal stream texts",
         Stream{Stream::Channel::standardOutput, text(u"caf\u00e9")},
         Stream{Stream::Channel::standardOutput, text(u"cafe\u0301")}, true},
        {"traceback lengths differ",
         ExecError{text(u"E"), text(u"m"), {text(u"a")}}, ExecError{text(u"E"), text(u"m"), {text(u"a"), text(u"")}}, false},
        {"stream against bundle", Stream{}, MimeBundle{}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Both directions are checked because a one-sided comparison can pass one of them. In the
        // extra representation row, everything held by the smaller bundle is also in the larger
        // one, and only the reverse look finds the difference.
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}
