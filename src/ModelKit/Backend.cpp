#include "ModelKit/Backend.h"

namespace pellox {

using namespace Qt::StringLiterals;

Backend parseBackend(const std::optional<QString> &text)
{
    if (!text)
        return Backend::openRouter;
    constexpr CaseTexts<Backend, 15> aliases{{
        {Backend::openai, u"openai"},         {Backend::openai, u"oai"},           {Backend::openai, u"gpt"},
        {Backend::anthropic, u"anthropic"},   {Backend::anthropic, u"claude"},     {Backend::gemini, u"gemini"},
        {Backend::gemini, u"google"},         {Backend::gemini, u"goog"},          {Backend::gemini, u"gem"},
        {Backend::openRouter, u"openrouter"}, {Backend::openRouter, u"or"},        {Backend::gateway, u"gateway"},
        {Backend::gateway, u"vercel"},        {Backend::gateway, u"ai-gateway"},   {Backend::gateway, u"vercelgateway"},
    }};
    const QString key = text->toLower();
    if (const auto backend = RawValue::caseOf(aliases, key))
        return *backend;
    return backendFromRawValue(key).value_or(Backend::openRouter);
}

Backend backendFromJson(const QJsonValue &value)
{
    return RawValue::fromJson<Backend>(value, "back-end");
}

QString label(Backend backend)
{
    constexpr CaseTexts<Backend, 5> labels{{
        {Backend::openRouter, u"OpenRouter"},
        {Backend::openai, u"OpenAI"},
        {Backend::anthropic, u"Anthropic"},
        {Backend::gemini, u"Gemini"},
        {Backend::gateway, u"Vercel AI Gateway"},
    }};
    return RawValue::textOf(labels, backend).toString();
}

QString keychainAccount(Backend backend)
{
    return toString(backend) + u"_api_key"_s;
}

QString envVar(Backend backend)
{
    constexpr CaseTexts<Backend, 5> variables{{
        {Backend::openRouter, u"OPENROUTER_API_KEY"},
        {Backend::openai, u"OPENAI_API_KEY"},
        {Backend::anthropic, u"ANTHROPIC_API_KEY"},
        {Backend::gemini, u"GEMINI_API_KEY"},
        {Backend::gateway, u"AI_GATEWAY_API_KEY"},
    }};
    return RawValue::textOf(variables, backend).toString();
}

QString keyHint(Backend backend)
{
    constexpr CaseTexts<Backend, 5> hints{{
        {Backend::openRouter, u"openrouter.ai/keys"},
        {Backend::openai, u"platform.openai.com/api-keys"},
        {Backend::anthropic, u"console.anthropic.com → API keys"},
        {Backend::gemini, u"aistudio.google.com/apikey"},
        {Backend::gateway, u"vercel.com → AI Gateway → API Keys"},
    }};
    return RawValue::textOf(hints, backend).toString();
}

QString keyPlaceholder(Backend backend)
{
    constexpr CaseTexts<Backend, 5> keyPrefixes{{
        {Backend::openRouter, u"sk-or-"},
        {Backend::openai, u"sk-"},
        {Backend::anthropic, u"sk-ant-"},
        {Backend::gemini, u"AIza"},
        {Backend::gateway, u"vck_"},
    }};
    return u"API key ("_s + RawValue::textOf(keyPrefixes, backend).toString() + u"…)"_s;
}

} // namespace pellox
