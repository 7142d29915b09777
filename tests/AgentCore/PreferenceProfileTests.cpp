#include "AgentCore/PreferenceProfile.h"
#include "Support/Error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using Profile = PreferenceProfile;

namespace {

const QString plan = u"Outline a brief plan before large or multi-file changes."_s;
const QString verify = u"Verify changes (build/tests) before calling a task done."_s;
const QString ask = u"Ask before installing dependencies or running destructive commands."_s;
const QString matchStyle = u"Match each file's existing style and conventions."_s;

Profile decode(const char *json)
{
    return Profile::fromJson(QJsonDocument::fromJson(json).object());
}

} // namespace

TEST(PreferenceProfile, GuidanceSentences)
{
    EXPECT_EQ(Profile().guidanceLines(), QStringList({plan, verify, ask, matchStyle}));

    Profile empty;
    empty.planBeforeBigChanges = empty.verifyBeforeDone = empty.askBeforeRisky = empty.matchProjectStyle = false;
    EXPECT_TRUE(empty.guidanceLines().isEmpty());

    Profile full;
    full.responseLanguage = Profile::ResponseLanguage::german;
    full.background = Profile::Background::business;
    full.verbosity = Profile::Verbosity::concise;
    full.explainReasoning = full.smallCommits = full.descriptiveNames = full.typeAnnotations = full.thoroughComments =
        true;
    full.defaultLanguage = Profile::Language::typescript;
    EXPECT_EQ(full.guidanceLines(),
              QStringList({
                  u"Respond in German (keep code, identifiers, and commands as written)."_s,
                  u"The user is a founder/business owner — frame work around impact, cost, and tradeoffs; minimize jargon."_s,
                  u"Be concise — lead with the answer and skip preamble."_s,
                  u"Explain the reasoning behind non-trivial decisions."_s,
                  plan,
                  verify,
                  ask,
                  u"Prefer small, atomic commits with clear messages."_s,
                  matchStyle,
                  u"Prefer descriptive, intention-revealing names over abbreviations."_s,
                  u"Use explicit type annotations where the language supports them."_s,
                  u"Comment non-obvious logic; keep comments accurate and current."_s,
                  u"For new, greenfield work with no existing convention, prefer TypeScript. (A project's own files override this.)"_s,
              }));

    Profile detailed = empty;
    detailed.verbosity = Profile::Verbosity::detailed;
    detailed.background = Profile::Background::student;
    EXPECT_EQ(detailed.guidanceLines(),
              QStringList({u"The user is learning — explain step by step and don't assume prior knowledge."_s,
                           u"Give thorough explanations and walk through the steps."_s}));
}

TEST(PreferenceProfile, RawValuesLabelsAndCases)
{
    EXPECT_EQ(responseLanguageFromRawValue(u"English"), std::nullopt);
    EXPECT_EQ(responseLanguageFromRawValue(u"auto"), Profile::ResponseLanguage::automatic);
    EXPECT_EQ(backgroundFromRawValue(u"data"), Profile::Background::data);
    EXPECT_EQ(label(Profile::ResponseLanguage::automatic), u"Match my messages"_s);
    EXPECT_EQ(label(Profile::Background::data), u"Data / analytics"_s);
    EXPECT_EQ(label(Profile::Language::none), u"No default"_s);
    EXPECT_EQ(Profile::allCases<Profile::ResponseLanguage>().size(), 11);
    EXPECT_EQ(Profile::allCases<Profile::ResponseLanguage>().last(), Profile::ResponseLanguage::hindi);
    EXPECT_EQ(Profile::allCases<Profile::Background>().first(), Profile::Background::unspecified);
    EXPECT_EQ(Profile::allCases<Profile::Background>().size(), 9);
    EXPECT_EQ(Profile::allCases<Profile::Verbosity>(),
              QList({Profile::Verbosity::concise, Profile::Verbosity::balanced, Profile::Verbosity::detailed}));
    EXPECT_EQ(Profile::allCases<Profile::Language>().last(), Profile::Language::go);
    EXPECT_EQ(toString(Profile::Language::typescript), u"typescript"_s);
}

TEST(PreferenceProfile, DecodingIsTolerantPerKey)
{
    EXPECT_EQ(decode("{}"), Profile());

    Profile expected;
    expected.background = Profile::Background::research;
    expected.explainReasoning = true;
    expected.defaultLanguage = Profile::Language::rust;
    EXPECT_EQ(decode(R"({"verbosity":"chatty","background":"research","explainReasoning":true,
                         "defaultLanguage":"rust","unknown":1})"),
              expected);

    const Profile mistyped = decode(R"({"smallCommits":"true","planBeforeBigChanges":null,
                                        "responseLanguage":"English","verifyBeforeDone":0})");
    EXPECT_FALSE(mistyped.smallCommits);
    EXPECT_TRUE(mistyped.planBeforeBigChanges);
    EXPECT_TRUE(mistyped.verifyBeforeDone);
    EXPECT_EQ(mistyped.responseLanguage, Profile::ResponseLanguage::automatic);

    EXPECT_THROW(Profile::fromJson(QJsonArray{1, 2}), DecodeError);
    EXPECT_THROW(Profile::fromJson(u"text"_s), DecodeError);
}

TEST(PreferenceProfile, RoundTrip)
{
    const QJsonObject json = Profile().toJson();
    EXPECT_EQ(json.size(), 13);
    EXPECT_EQ(json[u"responseLanguage"_s], u"auto"_s);
    EXPECT_EQ(json[u"matchProjectStyle"_s], true);
    EXPECT_EQ(Profile::fromJson(json), Profile());

    Profile changed;
    changed.responseLanguage = Profile::ResponseLanguage::hindi;
    changed.verbosity = Profile::Verbosity::detailed;
    changed.askBeforeRisky = false;
    changed.defaultLanguage = Profile::Language::go;
    const QByteArray stored = QJsonDocument(changed.toJson()).toJson();
    EXPECT_EQ(Profile::fromJson(QJsonDocument::fromJson(stored).object()), changed);
}
