#pragma once

#include <QString>
#include <QStringView>

// The texts of a fresh session's one-row transcript.
namespace pellox::Greeting {

inline constexpr QStringView keyHint = u"  Add an OpenRouter key in Settings (Ctrl+,), or pick the on-device model to start.";
inline constexpr QStringView helpHint = u"  Type /help for commands.";

// The welcome line, then the key hint when no key is configured, then the
// help hint, joined without line breaks.
QString body(const QString &line, bool noKey);

} // namespace pellox::Greeting
