#include "ModelKit/Backend.h"

#include "Support/RawValue.h"

namespace pellox {

const QList<Backend> &allBackends()
{
    static const QList<Backend> all{Backend::openRouter, Backend::openai, Backend::anthropic, Backend::gemini,
                                    Backend::gateway};
    return all;
}

QString toString(Backend backend)
{
    switch (backend) {
    case Backend::openRouter: return QStringLiteral("openrouter");
    case Backend::openai: return QStringLiteral("openai");
    case Backend::anthropic: return QStringLiteral("anthropic");
    case Backend::gemini: return QStringLiteral("gemini");
    case Backend::gateway: return QStringLiteral("gateway");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<Backend> backendFromRawValue(const QString &rawValue)
{
    return RawValue::find<Backend>(allBackends(), rawValue);
}

Backend parseBackend(const std::optional<QString> &text)
{
    if (!text)
        return Backend::openRouter;
    const QString key = text->toLower();
    static const struct {
        const char *alias;
        Backend backend;
    } aliases[] = {
        {"openai", Backend::openai},       {"oai", Backend::openai},           {"gpt", Backend::openai},
        {"anthropic", Backend::anthropic}, {"claude", Backend::anthropic},     {"gemini", Backend::gemini},
        {"google", Backend::gemini},       {"goog", Backend::gemini},          {"gem", Backend::gemini},
        {"openrouter", Backend::openRouter}, {"or", Backend::openRouter},      {"gateway", Backend::gateway},
        {"vercel", Backend::gateway},      {"ai-gateway", Backend::gateway},   {"vercelgateway", Backend::gateway},
    };
    for (const auto &entry : aliases) {
        if (key == QLatin1String(entry.alias))
            return entry.backend;
    }
    return backendFromRawValue(key).value_or(Backend::openRouter);
}

QJsonValue toJson(Backend backend)
{
    return toString(backend);
}

Backend backendFromJson(const QJsonValue &value)
{
    return RawValue::fromJson<Backend>(value, allBackends(), "back-end");
}

QString label(Backend backend)
{
    switch (backend) {
    case Backend::openRouter: return QStringLiteral("OpenRouter");
    case Backend::openai: return QStringLiteral("OpenAI");
    case Backend::anthropic: return QStringLiteral("Anthropic");
    case Backend::gemini: return QStringLiteral("Gemini");
    case Backend::gateway: return QStringLiteral("Vercel AI Gateway");
    }
    Q_UNREACHABLE();
    return {};
}

QString keychainAccount(Backend backend)
{
    return toString(backend) + QStringLiteral("_api_key");
}

QString envVar(Backend backend)
{
    switch (backend) {
    case Backend::openRouter: return QStringLiteral("OPENROUTER_API_KEY");
    case Backend::openai: return QStringLiteral("OPENAI_API_KEY");
    case Backend::anthropic: return QStringLiteral("ANTHROPIC_API_KEY");
    case Backend::gemini: return QStringLiteral("GEMINI_API_KEY");
    case Backend::gateway: return QStringLiteral("AI_GATEWAY_API_KEY");
    }
    Q_UNREACHABLE();
    return {};
}

QString keyHint(Backend backend)
{
    switch (backend) {
    case Backend::openRouter: return QStringLiteral("openrouter.ai/keys");
    case Backend::openai: return QStringLiteral("platform.openai.com/api-keys");
    case Backend::anthropic: return QStringLiteral("console.anthropic.com → API keys");
    case Backend::gemini: return QStringLiteral("aistudio.google.com/apikey");
    case Backend::gateway: return QStringLiteral("vercel.com → AI Gateway → API Keys");
    }
    Q_UNREACHABLE();
    return {};
}

QString keyPlaceholder(Backend backend)
{
    const QString prefix = [backend]() -> QString {
        switch (backend) {
        case Backend::openRouter: return QStringLiteral("sk-or-");
        case Backend::openai: return QStringLiteral("sk-");
        case Backend::anthropic: return QStringLiteral("sk-ant-");
        case Backend::gemini: return QStringLiteral("AIza");
        case Backend::gateway: return QStringLiteral("vck_");
        }
        Q_UNREACHABLE();
    return {};
    }();
    return QStringLiteral("API key (") + prefix + QStringLiteral("…)");
}

} // namespace pellox
