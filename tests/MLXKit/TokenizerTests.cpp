#include "MLXKit/Tokenizer.h"
#include "MLXKit/TokenizerError.h"
#include "ReferenceRun.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// English, code, CJK, emoji (with modifiers, flags and joiners), whitespace
// runs, contractions in both cases, text in need of NFC, and special tokens
// inside the text.
const QStringList kTexts{
    u"The quick brown fox jumps over the lazy dog."_s,
    u"I'LL say it's DONE, we've read the file and they'd agree."_s,
    u"def tokenize(text):\n    return [t for t in text.split() if t]\n"_s,
    u"for (int i = 0; i < n; ++i) { total += values[i]; }\r\n\treturn total;"_s,
    u"今天天气很好，我们去公园散步吧。東京は大きな都市です。한국어"_s,
    u"Emoji 🙂👍🏽 🚀 ❤️ 🇩🇪 👩‍💻!!"_s,
    u"   leading, trailing   \n\n\n   \t\t  mixed   runs    "_s,
    u"Cafe\u0301 and cafe\u0301 noe\u0308l, \u212B ångström"_s,
    u"12345 and 3.14159 on 2026-12-17 at 07:14:05Z"_s,
    u"<|im_start|>user\nHello <tool_call>{\"name\":\"x\"}</tool_call><|im_end|>\n<|endoftext|>"_s,
    u""_s,
};

QJsonObject readObject(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonArray toJson(const QList<int> &ids)
{
    QJsonArray array;
    for (int id : ids)
        array.append(id);
    return array;
}

QList<int> fromJson(const QJsonValue &value)
{
    QList<int> ids;
    for (const QJsonValue &id : value.toArray())
        ids.append(id.toInt());
    return ids;
}

// Our encodings and decodings of kTexts against the reference implementation's
// for the tokenizer in `folder`.
void expectSameAsReference(const QString &folder)
{
    const Tokenizer tokenizer = Tokenizer::fromFolder(folder);
    QJsonArray texts;
    QJsonArray idLists;
    for (const QString &text : kTexts) {
        texts.append(text);
        idLists.append(toJson(tokenizer.encode(text, SpecialTokens::include)));
    }
    const QJsonDocument reference = runReference(
        u"node"_s, u"reference-tokenizer.mjs"_s,
        QJsonDocument(QJsonObject{{u"tokenizer"_s, folder + u"/tokenizer.json"_s},
                                  {u"config"_s, folder + u"/tokenizer_config.json"_s},
                                  {u"texts"_s, texts},
                                  {u"ids"_s, idLists}}));
    const QJsonArray encoded = reference.object().value(u"encoded"_s).toArray();
    const QJsonArray decoded = reference.object().value(u"decoded"_s).toArray();
    ASSERT_EQ(encoded.size(), kTexts.size());
    for (qsizetype i = 0; i < kTexts.size(); ++i) {
        SCOPED_TRACE(kTexts.at(i).toStdString());
        const QJsonObject ids = encoded.at(i).toObject();
        EXPECT_EQ(tokenizer.encode(kTexts.at(i), SpecialTokens::include), fromJson(ids.value(u"withSpecial"_s)));
        EXPECT_EQ(tokenizer.encode(kTexts.at(i), SpecialTokens::exclude), fromJson(ids.value(u"withoutSpecial"_s)));
        const QJsonObject text = decoded.at(i).toObject();
        const QList<int> ours = fromJson(idLists.at(i));
        EXPECT_EQ(tokenizer.decode(ours, SpecialTokens::include), text.value(u"withSpecial"_s).toString());
        EXPECT_EQ(tokenizer.decode(ours, SpecialTokens::exclude), text.value(u"withoutSpecial"_s).toString());
    }
}

// A copy of the shipped tokenizer with `change` applied to its tokenizer.json.
QString variant(const TempWorkspace &workspace, const std::function<void(QJsonObject &)> &change)
{
    QJsonObject tokenizer = readObject(testData(u"MLXKit/tokenizer.json"_s));
    change(tokenizer);
    workspace.write(u"tokenizer.json"_s, QJsonDocument(tokenizer).toJson());
    QFile config(testData(u"MLXKit/tokenizer_config.json"_s));
    EXPECT_TRUE(config.open(QIODevice::ReadOnly));
    workspace.write(u"tokenizer_config.json"_s, config.readAll());
    return workspace.root();
}

} // namespace

TEST(Tokenizer, EncodesAndDecodesAsTheReferenceImplementation)
{
    expectSameAsReference(testData(u"MLXKit"_s));
}

TEST(Tokenizer, AddsThePostProcessorsSpecialTokensOnlyWhenAsked)
{
    TempWorkspace workspace;
    const QString folder = variant(workspace, [](QJsonObject &tokenizer) {
        const QJsonObject special{{u"id"_s, u"<|endoftext|>"_s}, {u"type_id"_s, 0}};
        tokenizer.insert(u"post_processor"_s, QJsonObject{
            {u"type"_s, u"TemplateProcessing"_s},
            {u"single"_s, QJsonArray{QJsonObject{{u"SpecialToken"_s, special}},
                                     QJsonObject{{u"Sequence"_s, QJsonObject{{u"id"_s, u"A"_s}, {u"type_id"_s, 0}}}},
                                     QJsonObject{{u"SpecialToken"_s, special}}}},
            {u"pair"_s, QJsonArray{}},
            {u"special_tokens"_s, QJsonObject{{u"<|endoftext|>"_s, QJsonObject{
                {u"id"_s, u"<|endoftext|>"_s}, {u"ids"_s, QJsonArray{727}}, {u"tokens"_s, QJsonArray{u"<|endoftext|>"_s}}}}}},
        });
    });
    const Tokenizer tokenizer = Tokenizer::fromFolder(folder);
    const QList<int> plain = tokenizer.encode(u"hi"_s, SpecialTokens::exclude);
    EXPECT_EQ(tokenizer.encode(u"hi"_s, SpecialTokens::include), QList<int>{727} + plain + QList<int>{727});
    expectSameAsReference(folder);
}

TEST(Tokenizer, NamesItsTokens)
{
    const Tokenizer tokenizer = Tokenizer::fromFolder(testData(u"MLXKit"_s));
    EXPECT_EQ(tokenizer.eosToken(), u"<|im_end|>"_s);
    EXPECT_EQ(tokenizer.bosToken(), std::nullopt);
    EXPECT_EQ(tokenizer.unknownToken(), std::nullopt);
    const auto id = tokenizer.tokenToId(u"<|im_start|>"_s);
    ASSERT_TRUE(id);
    EXPECT_EQ(tokenizer.idToToken(*id), u"<|im_start|>"_s);
    EXPECT_EQ(tokenizer.tokenToId(u"Ġ"_s), tokenizer.encode(u" "_s).value(0));
    EXPECT_EQ(tokenizer.idToToken(1 << 20), std::nullopt);
    EXPECT_EQ(tokenizer.tokenToId(u"no such token"_s), std::nullopt);
}

TEST(Tokenizer, RefusesWhatItCannotRunClearly)
{
    struct Case {
        const char *name;
        std::function<void(QJsonObject &)> change;
        TokenizerError::Kind kind;
        QString says;
    };
    const auto set = [](const QString &key, QJsonValue value) {
        return [key, value](QJsonObject &tokenizer) { tokenizer.insert(key, value); };
    };
    const QJsonObject wordPieceModel{{u"type"_s, u"WordPiece"_s}, {u"vocab"_s, QJsonObject{{u"a"_s, 0}}}};
    const QList<Case> cases{
        {"WordPiece model", set(u"model"_s, wordPieceModel), TokenizerError::Kind::unsupported, u"model \"WordPiece\""_s},
        {"lower-casing", set(u"normalizer"_s, QJsonObject{{u"type"_s, u"Lowercase"_s}}), TokenizerError::Kind::unsupported,
         u"normalizer \"Lowercase\""_s},
        {"whitespace split", set(u"pre_tokenizer"_s, QJsonObject{{u"type"_s, u"Whitespace"_s}}),
         TokenizerError::Kind::unsupported, u"pre-tokenizer \"Whitespace\""_s},
        {"no byte level", set(u"pre_tokenizer"_s, QJsonValue::Null), TokenizerError::Kind::unsupported, u"byte-level"_s},
        {"WordPiece decoder", set(u"decoder"_s, QJsonObject{{u"type"_s, u"WordPiece"_s}}), TokenizerError::Kind::unsupported,
         u"decoder \"WordPiece\""_s},
        {"merge outside the vocabulary",
         [](QJsonObject &tokenizer) {
             QJsonObject model = tokenizer.value(u"model"_s).toObject();
             QJsonArray merges = model.value(u"merges"_s).toArray();
             merges.append(u"zz qq"_s);
             model.insert(u"merges"_s, merges);
             tokenizer.insert(u"model"_s, model);
         },
         TokenizerError::Kind::malformed, u"outside the vocabulary"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkspace workspace;
        const QString folder = variant(workspace, c.change);
        try {
            Tokenizer::fromFolder(folder);
            ADD_FAILURE() << "loaded";
        } catch (const TokenizerError &error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_TRUE(error.description().contains(c.says)) << error.description().toStdString();
        }
    }

    TempWorkspace empty;
    try {
        Tokenizer::fromFolder(empty.root());
        ADD_FAILURE() << "loaded from an empty folder";
    } catch (const TokenizerError &error) {
        EXPECT_EQ(error.kind(), TokenizerError::Kind::unreadable);
        EXPECT_TRUE(error.description().contains(u"tokenizer.json"_s));
    }
}
