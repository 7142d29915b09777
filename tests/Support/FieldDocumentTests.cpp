#include "Support/Error.h"
#include "Support/FieldDocument.h"
#include "support/TempWorkspace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <thread>

#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// Qt's parser is the reference: simdjson's document must accept the same
// texts and give the same values, and refuse the others in Qt's words.
TEST(FieldDocument, ReadsWhatQtsParserReadsAndRefusesTheRest)
{
    const QByteArray texts[] = {
        R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
        R"([1, -0, 2.5, 1e300, 9223372036854775807, 18446744073709551615, 1e-300])",
        R"({"text":"naïve café 日本語 😀 \"q\" back\\slash\ttab\u00e9\ud83d\ude00\n"})",
        R"({"k":1,"k":2})",                         // the last of a repeated key holds
        R"({"wide":123456789012345678901234567890})", // beyond 64 bits: simdjson refuses, Qt reads
        R"({"lone":"\ud800 and \udc00"})",          // unpaired surrogates: the same
        "  \n{}\t ",
        nested(1000),
        // Refused by both.
        R"({"id":"6F9619FF","title":"Fi)",
        R"({"a":1,})",
        R"({"a":01})",
        R"({"a":NaN})",
        "[1] [2]",
        "\"a bare string\"",
        "5",
        "",
        "{\"bad\":\"\xff\"}",
        "{\"ctl\":\"a\x01\"}",
        nested(1100),
    };
    for (const QByteArray &text : texts) {
        SCOPED_TRACE(text.left(80).toStdString());
        QJsonParseError qtError;
        const QJsonDocument reference = QJsonDocument::fromJson(text, &qtError);
        if (qtError.error == QJsonParseError::NoError) {
            const FieldDocument document = FieldDocument::parse(text);
            const QJsonValue expected = reference.isArray() ? QJsonValue(reference.array()) : QJsonValue(reference.object());
            EXPECT_EQ(document.root().toJson(), expected);
            EXPECT_EQ(FieldValue(expected).toJson(), expected);
        } else {
            try {
                (void)FieldDocument::parse(text);
                ADD_FAILURE() << "accepted";
            } catch (const DecodeError &error) {
                EXPECT_EQ(error.description(), u"JSON text is not valid JSON: %1 at offset %2"_s.arg(qtError.errorString())
                                                   .arg(qtError.offset));
            }
        }
    }
}

// JSON's grammar allows a number too small for a double; it reads as 0, as
// JSONValue reads it (Qt's parser refuses it).
TEST(FieldDocument, NumbersTooSmallForADoubleReadAsZero)
{
    const FieldDocument document = FieldDocument::parse(R"({"tiny":1e-400,"negative":-2.5e-999})");
    EXPECT_EQ(document.root().member(u"tiny"_s).toDouble(), 0.0);
    EXPECT_EQ(document.root().member(u"negative"_s).toDouble(), 0.0);
    EXPECT_EQ(document.root().member(u"tiny"_s).toInteger(), 0);
}

// Both sources answer the readers' questions alike.
TEST(FieldDocument, ValuesAnswerAsQtsDo)
{
    const QByteArray text = R"({"s":"x","n":3,"d":1.5,"t":true,"z":null,"a":["p",{"q":1}],"o":{"k":"v","j":2}})";
    const FieldDocument document = FieldDocument::parse(text);
    for (const FieldValue &root : {FieldValue(QJsonDocument::fromJson(text).object()), document.root()}) {
        EXPECT_EQ(root.type(), FieldValue::Type::object);
        EXPECT_EQ(root.size(), 7);
        EXPECT_EQ(root.member(QLatin1StringView("s")).toString(), u"x"_s);
        EXPECT_EQ(root.member(u"n"_s).toInteger(), 3);
        EXPECT_EQ(root.member(u"d"_s).toInteger(), std::nullopt);
        EXPECT_EQ(root.member(u"d"_s).toDouble(), 1.5);
        EXPECT_TRUE(root.member(u"t"_s).toBool());
        EXPECT_TRUE(root.member(u"z"_s).isNull());
        EXPECT_TRUE(root.member(u"z"_s).isAbsent());
        EXPECT_TRUE(root.member(u"none"_s).isMissing());
        EXPECT_TRUE(root.member(u"s"_s).member(u"s"_s).isMissing());
        const QList<FieldValue> elements = root.member(u"a"_s).elements();
        ASSERT_EQ(elements.size(), 2);
        EXPECT_EQ(elements.at(0).toString(), u"p"_s);
        EXPECT_EQ(elements.at(1).member(u"q"_s).toInteger(), 1);
        const auto members = root.member(u"o"_s).members();
        ASSERT_EQ(members.size(), 2);
        QStringList keys;
        for (const auto &[key, value] : members)
            keys.append(key);
        keys.sort();
        EXPECT_EQ(keys, (QStringList{u"j"_s, u"k"_s}));
        EXPECT_TRUE(root.member(u"s"_s).elements().isEmpty());
        EXPECT_EQ(root.member(u"s"_s).toInteger(), std::nullopt);
    }
}

// A thread keeps the buffers of a small document for the next one, but not
// those a large one needed; decoding goes on alike whatever was kept before,
// including texts only Qt's parser reads.
TEST(FieldDocument, AThreadKeepsSmallBuffersAndReleasesLargeOnes)
{
    // About 3 MB of text: simdjson's buffers for it reserve some 40 MB.
    const auto large = [](const QString &extra) {
        QJsonArray rows;
        for (int i = 0; i < 3000; ++i)
            rows.append(QJsonObject{{u"id"_s, i}, {u"text"_s, QString(1000, QChar(u'a' + i % 26)) + extra}});
        return QJsonDocument(QJsonObject{{u"rows"_s, rows}}).toJson(QJsonDocument::Compact);
    };
    const QByteArray small = R"({"title":"Fix the build","rows":[{"id":1}]})";
    struct Step {
        QByteArray text;
        qsizetype rows;
    };
    const Step steps[] = {
        {small, 1},
        {large({}), 3000},
        {small, 1},
        {large({}), 3000},
        {large(u"\\ud800"_s).replace("\\\\ud800", "\\ud800"), 3000},  // a lone surrogate: Qt's parser reads it
        {small, 1},
    };
    // A thread of its own, so that no earlier test's buffers count.
    std::thread([&] {
        EXPECT_EQ(FieldDocument::keptBytes(), 0u);
        for (const Step &step : steps) {
            SCOPED_TRACE(step.text.size());
            {
                const FieldDocument document = FieldDocument::parse(step.text);
                const QList<FieldValue> rows = document.root().member(u"rows"_s).elements();
                ASSERT_EQ(rows.size(), step.rows);
                EXPECT_EQ(rows.last().member(u"id"_s).toInteger(), step.rows == 1 ? 1 : 2999);
                EXPECT_EQ(document.root().toJson(), QJsonDocument::fromJson(step.text).object());
            }
            if (step.rows == 1)
                EXPECT_GT(FieldDocument::keptBytes(), 0u);
            EXPECT_LE(FieldDocument::keptBytes(), FieldDocument::maxKeptBytes);
        }
    }).join();
}

TEST(FieldDocument, FilesAreNamedInTheirFaults)
{
    TempWorkspace workspace;
    const QString good = workspace.write(u"good.json"_s, R"({"title":"Fix the build"})");
    EXPECT_EQ(FieldDocument::readFile(good).root().member(u"title"_s).toString(), u"Fix the build"_s);

    const QString empty = workspace.write(u"empty.json"_s, "");
    const QString truncated = workspace.write(u"truncated.json"_s, R"({"title":"Fi)");
    for (const QString &path : {empty, truncated}) {
        try {
            (void)FieldDocument::readFile(path);
            ADD_FAILURE() << "read " << path.toStdString();
        } catch (const DecodeError &error) {
            EXPECT_TRUE(error.description().startsWith(path + u" is not valid JSON: "_s)) << error.what();
        }
    }
    EXPECT_THROW((void)FieldDocument::readFile(workspace.path(u"absent.json"_s)), IoError);
    EXPECT_THROW((void)FieldDocument::readFile(workspace.mkdir(u"folder.json"_s)), Error);
}

} // namespace
