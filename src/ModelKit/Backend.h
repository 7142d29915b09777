#pragma once

#include "Support/RawValue.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace pellox {

// The cloud model services a session can use. The order of the cases is the
// order of every list of back-ends shown to the user.
enum class Backend {
    openRouter,
    openai,
    anthropic,
    gemini,
    gateway,
};

// The raw values: the stored forms and the back-ends' ids.
constexpr CaseTexts<Backend, 5> rawValues(Backend)
{
    return {{
        {Backend::openRouter, u"openrouter"},
        {Backend::openai, u"openai"},
        {Backend::anthropic, u"anthropic"},
        {Backend::gemini, u"gemini"},
        {Backend::gateway, u"gateway"},
    }};
}

// The five back-ends in display order.
inline const QList<Backend> &allBackends()
{
    return RawValue::all<Backend>();
}

// The case whose raw value is exactly `rawValue`, else none.
inline std::optional<Backend> backendFromRawValue(QStringView rawValue)
{
    return RawValue::find<Backend>(rawValue);
}

// The lenient reader of settings and saved sessions: lower-cases the text
// (nothing is trimmed) and accepts the usual aliases ("claude", "gpt",
// "vercel", ...). Absent or unknown text gives openRouter; never fails.
Backend parseBackend(const std::optional<QString> &text);

// The JSON form is the raw value as a JSON string (RawValue.h's toJson).
// Throws DecodeError when `value` is not one of the raw values.
Backend backendFromJson(const QJsonValue &value);

// The name shown to the user ("OpenRouter", "Vercel AI Gateway", ...).
QString label(Backend backend);
// The keychain account under which the back-end's API key is kept.
QString keychainAccount(Backend backend);
// The environment variable that supplies the key when the keychain holds none.
QString envVar(Backend backend);
// Where the user creates a key (an address without scheme, or a console path).
QString keyHint(Backend backend);
// The placeholder of the key field: "API key (" + the vendor's key prefix + "…)".
QString keyPlaceholder(Backend backend);

} // namespace pellox
