/*
 * Pins how backend names are read and which names are stored. parseBackend takes aliases in any
 * letter case and falls back to openRouter, while backendFromRawValue and backendFromJson accept
 * the exact stored spelling and report other input. One table ties each backend to its raw value,
 * key account, environment variable and label, and its row order is the order allBackends must
 * keep.
 */
#include "ModelKit/Backend.h"
#include "Support/Error.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

TEST(Backend, ParsesAliasesInAnyLetterCase)
{
    struct Case {
        std::optional<QString> text;
        Backend expected;
    };
    // Absent, empty and unknown text such as "mistral" gives openRouter instead of an error, so a
    // stray space silently changes the choice: " openai" ends there too.
    const std::vector<Case> cases{
        {std::nullopt, Backend::openRouter},
        {u""_s, Backend::openRouter},
        {u"openrouter"_s, Backend::openRouter},
        {u"OpenRouter"_s, Backend::openRouter},
        {u"OR"_s, Backend::openRouter},
        {u"mistral"_s, Backend::openRouter},
        {u"openai"_s, Backend::openai},
        {u"OpenAI"_s, Backend::openai},
        {u"oai"_s, Backend::openai},
        {u"GPT"_s, Backend::openai},
        {u"anthropic"_s, Backend::anthropic},
        {u"Claude"_s, Backend::anthropic},
        {u"gemini"_s, Backend::gemini},
        {u"Google"_s, Backend::gemini},
        {u"GOOG"_s, Backend::gemini},
        {u"gem"_s, Backend::gemini},
        {u"gateway"_s, Backend::gateway},
        {u"Vercel"_s, Backend::gateway},
        {u"AI-Gateway"_s, Backend::gateway},
        {u"VercelGateway"_s, Backend::gateway},
        // Nothing is trimmed.
        {u" openai"_s, Backend::openRouter},
        {u"claude "_s, Backend::openRouter},
        {u"vercel gateway"_s, Backend::openRouter},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseBackend(c.text), c.expected) << c.text.value_or(u"(absent)"_s).toStdString();
}

// The raw values are kept in sessions and settings, the accounts in the
// keychain and the variables in users' shells: they must never drift.
TEST(Backend, KeepsItsStoredNamesAndOrder)
{
    struct Case {
        Backend backend;
        QString raw;
        QString account;
        QString variable;
        QString label;
    };
    const std::vector<Case> cases{
        {Backend::openRouter, u"openrouter"_s, u"openrouter_api_key"_s, u"OPENROUTER_API_KEY"_s, u"OpenRouter"_s},
        {Backend::openai, u"openai"_s, u"openai_api_key"_s, u"OPENAI_API_KEY"_s, u"OpenAI"_s},
        {Backend::anthropic, u"anthropic"_s, u"anthropic_api_key"_s, u"ANTHROPIC_API_KEY"_s, u"Anthropic"_s},
        {Backend::gemini, u"gemini"_s, u"gemini_api_key"_s, u"GEMINI_API_KEY"_s, u"Gemini"_s},
        {Backend::gateway, u"gateway"_s, u"gateway_api_key"_s, u"AI_GATEWAY_API_KEY"_s, u"Vercel AI Gateway"_s},
    };
    // Asserted first because at(i) below needs both lists to be equally long. It also makes a
    // backend added to allBackends fail here until it has a row.
    ASSERT_EQ(allBackends().size(), qsizetype(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto &c = cases[i];
        EXPECT_EQ(allBackends().at(i), c.backend) << i;
        EXPECT_EQ(toString(c.backend), c.raw);
        EXPECT_EQ(backendFromRawValue(c.raw), c.backend);
        // Writing and reading must agree with each other; the raw value checks above tie both to
        // the literal text.
        EXPECT_EQ(backendFromJson(toJson(c.backend)), c.backend);
        EXPECT_EQ(keychainAccount(c.backend), c.account);
        EXPECT_EQ(envVar(c.backend), c.variable);
        EXPECT_EQ(label(c.backend), c.label);
        // Only the frame of the placeholder is fixed; what stands between the brackets may differ
        // for each backend.
        EXPECT_TRUE(keyPlaceholder(c.backend).startsWith(u"API key ("_s));
        EXPECT_TRUE(keyPlaceholder(c.backend).endsWith(u"…)"_s));
        EXPECT_FALSE(keyHint(c.backend).contains(u"://"_s)) << keyHint(c.backend).toStdString();
    }
}

TEST(Backend, RawValueLookupIsExact)
{
    // parseBackend accepts both of these texts, the exact lookup neither. A miss is an empty
    // optional here, but a DecodeError when the value comes from JSON, whether it is an unknown
    // string or a number.
    EXPECT_EQ(backendFromRawValue(u"OpenAI"_s), std::nullopt);
    EXPECT_EQ(backendFromRawValue(u"claude"_s), std::nullopt);
    EXPECT_THROW(backendFromJson(QJsonValue(u"claude"_s)), DecodeError);
    EXPECT_THROW(backendFromJson(QJsonValue(3)), DecodeError);
}

} // namespace
