/*
 * Checks how JSON argument text becomes a typed struct and how a failure is worded for the model.
 * decodeArgs hands an ArgReader to Sample::decode, and the elements of its edits list go on to
 * Edit::decode, which is how an error gets a path with an index. failureOf turns the thrown
 * ToolError into text that a table can compare; the remaining tests cover successful decoding and
 * the joining of such paths.
 */
#include "ToolKit/DecodeArgs.h"

#include <gtest/gtest.h>

using namespace pellox;

namespace {

// The element type of a list, needed so that errors can occur below the top level.
struct Edit {
    QString old_string;
    QString new_string;
    std::optional<bool> replace_all;

    static Edit decode(const ArgReader &in)
    {
        Edit edit;
        edit.old_string = in.required<QString>(u"old_string");
        edit.new_string = in.required<QString>(u"new_string");
        edit.replace_all = in.optional<bool>(u"replace_all");
        return edit;
    }
};

// Has one field for each shape the cases need: text, two integer widths, a fraction, lists of
// objects and of strings, and raw JSON. Only path is required.
struct Sample {
    QString path;
    std::optional<qint64> count;
    std::optional<int> depth;
    std::optional<double> ratio;
    std::optional<QList<Edit>> edits;
    std::optional<QStringList> tags;
    std::optional<QJsonValue> extra;

    static Sample decode(const ArgReader &in)
    {
        Sample sample;
        // The order of these reads decides which failure is reported. For {"count":"x"} the
        // missing path is found first, so the wrong type of count is never mentioned.
        sample.path = in.required<QString>(u"path");
        sample.count = in.optional<qint64>(u"count");
        // An int field, so 4294967296, which is 2 to the power of 32, does not fit, although it
        // would fit the qint64 of count.
        sample.depth = in.optional<int>(u"depth");
        sample.ratio = in.optional<double>(u"ratio");
        sample.edits = in.optional<QList<Edit>>(u"edits");
        sample.tags = in.optional<QStringList>(u"tags");
        sample.extra = in.optional<QJsonValue>(u"extra");
        return sample;
    }
};

// Returns the description of the failure, or "(decoded)" if there was none, which matches no
// expected text. Only ToolError is caught, so an exception of another type fails the test.
std::string failureOf(const QString &json)
{
    try {
        decodeArgs<Sample>(json);
    } catch (const ToolError &error) {
        EXPECT_EQ(error.kind(), ToolError::Kind::badArguments);
        return error.description().toStdString();
    }
    return "(decoded)";
}

TEST(DecodeArgs, FailuresNameTheArgumentInModelReadableText)
{
    struct Case {
        const char *what;
        QString json;
        std::string expected;   // the whole text, or its start when `detailFollows`
        bool detailFollows = false;
    };
    QString loneSurrogate = QStringLiteral("{\"path\":\"");
    // A high surrogate without its partner is possible in a QString but has no UTF-8 form. It is
    // appended as a single code unit for that reason, and its error differs from the one for
    // malformed JSON.
    loneSurrogate.append(QChar(0xD800));
    loneSurrogate.append(QStringLiteral("\"}"));

    // The name '?' stands for the top level, where there is no key. A fraction or an oversized
    // number in an integer field is reported as malformed JSON, not as a wrong type, although its
    // syntax is valid. In the third edit, a wrong type is named by its full path edits.Index
    // 2.old_string, but a missing key by old_string alone.
    const std::vector<Case> cases = {
        {"empty text", "", "bad arguments: malformed JSON arguments — ", true},
        {"blanks only", "   ", "bad arguments: malformed JSON arguments — ", true},
        {"not JSON", "{\"path\": ", "bad arguments: malformed JSON arguments — ", true},
        {"garbage after the object", "{\"path\":\"a\"} and more", "bad arguments: malformed JSON arguments — ", true},
        {"no UTF-8 form", loneSurrogate, "bad arguments: non-utf8 arguments"},
        {"empty object", "{}", "bad arguments: missing required argument 'path'"},
        {"top-level array", "[1]", "bad arguments: wrong type for argument '?' — ", true},
        {"top-level string", "\"src\"", "bad arguments: wrong type for argument '?' — ", true},
        {"top-level null", "null", "bad arguments: missing value for argument '?'"},
        {"required null", "{\"path\":null}", "bad arguments: missing value for argument 'path'"},
        {"key differing in case is ignored", "{\"Path\":\"a\"}", "bad arguments: missing required argument 'path'"},
        {"string for an integer", "{\"path\":\"a\",\"count\":\"3\"}",
         "bad arguments: wrong type for argument 'count' — ", true},
        {"fraction for an integer", "{\"path\":\"a\",\"count\":1.5}", "bad arguments: malformed JSON arguments — ",
         true},
        {"integer too large for its field", "{\"path\":\"a\",\"depth\":4294967296}",
         "bad arguments: malformed JSON arguments — ", true},
        {"number for a string", "{\"path\":7}", "bad arguments: wrong type for argument 'path' — ", true},
        {"first failure in declaration order wins", "{\"count\":\"x\"}",
         "bad arguments: missing required argument 'path'"},
        {"missing key inside a list names the key alone",
         "{\"path\":\"a\",\"edits\":[{\"old_string\":\"a\",\"new_string\":\"b\"},{\"old_string\":\"c\",\"new_string\":"
         "\"d\"},{\"new_string\":\"z\"}]}",
         "bad arguments: missing required argument 'old_string'"},
        {"wrong type deep in a list",
         "{\"path\":\"a\",\"edits\":[{\"old_string\":\"a\",\"new_string\":\"b\"},{\"old_string\":\"c\",\"new_string\":"
         "\"d\"},{\"old_string\":5,\"new_string\":\"z\"}]}",
         "bad arguments: wrong type for argument 'edits.Index 2.old_string' — ", true},
        {"null element of a list", "{\"path\":\"a\",\"tags\":[\"x\",null]}",
         "bad arguments: missing value for argument 'tags.Index 1'"},
        {"object where a list belongs", "{\"path\":\"a\",\"tags\":{}}",
         "bad arguments: wrong type for argument 'tags' — ", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string failure = failureOf(c.json);
        if (c.detailFollows) {
            // Compares only the start, because the rest is the reader's own wording. If the
            // failure is shorter than expected, substr returns all of it and the comparison fails
            // normally.
            EXPECT_EQ(failure.substr(0, c.expected.size()), c.expected) << failure;
            EXPECT_GT(failure.size(), c.expected.size()) << "the reader's own description follows";
        } else {
            EXPECT_EQ(failure, c.expected);
        }
    }
}

TEST(DecodeArgs, OptionalFieldsMayBeAbsentOrNullAndUnknownKeysAreIgnored)
{
    const Sample bare = decodeArgs<Sample>(QStringLiteral(R"({"path":"a"})"));
    EXPECT_EQ(bare.path, "a");
    // Tests whether each optional holds a value, not the value itself, so a field decoded as 0 or
    // false would fail here.
    EXPECT_FALSE(bare.count || bare.depth || bare.ratio || bare.edits || bare.tags || bare.extra);

    // The null for depth gives the same result as leaving it out, whereas a null for the required
    // path is an error. The whole number 2 is accepted for the fraction field.
    const Sample full = decodeArgs<Sample>(QStringLiteral(
        R"({"path":"é/b","count":-3,"depth":null,"ratio":2,"unknown":[1],"tags":["x","y"],"extra":{"k":[true]},)"
        R"("edits":[{"old_string":"o","new_string":"n","replace_all":true}]})"));
    EXPECT_EQ(full.path, QString::fromUtf8("é/b"));
    EXPECT_EQ(full.count, -3);
    EXPECT_EQ(full.depth, std::nullopt);
    EXPECT_EQ(full.ratio, 2.0);
    // Asserted, not merely expected, because the lines below dereference the optional.
    ASSERT_TRUE(full.edits);
    ASSERT_EQ(full.edits->size(), 1);
    EXPECT_EQ(full.edits->at(0).new_string, "n");
    EXPECT_EQ(full.edits->at(0).replace_all, true);
    EXPECT_EQ(full.tags, (QStringList{"x", "y"}));
    EXPECT_EQ(full.extra, QJsonValue(QJsonObject{{"k", QJsonArray{true}}}));
}

TEST(ArgName, JoinsThePathWithDotsAndNamesTheTopLevel)
{
    EXPECT_EQ(argName({}), "?");
    EXPECT_EQ(argName({"edits", "Index 2", "old_string"}), "edits.Index 2.old_string");
}

} // namespace
