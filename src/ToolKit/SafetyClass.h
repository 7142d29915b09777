#pragma once

#include <QString>
#include <optional>

namespace pellox {

// How much a tool call needs the user's approval; stored and compared by its raw text.
enum class SafetyClass {
    auto_,        // "auto" (a keyword in C++, hence the underscore): never asks
    gated,        // "gated": asks unless the session's policy approves it
    critical,     // "critical": asks under every policy unless the tool is exempted
};

QString toString(SafetyClass safetyClass);
std::optional<SafetyClass> parseSafetyClass(const QString &raw);

} // namespace pellox
