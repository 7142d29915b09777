#pragma once

#include <QString>
#include <optional>
#include <variant>

namespace pellox {

// Whether an agent can run now.
struct ExternalAgentStatus {
    // Found, but the user is not signed in to it.
    struct InstalledNotAuthed {
        QString binary{};
        QString detail{};
        bool operator==(const InstalledNotAuthed &) const = default;
    };
    struct Ready {
        QString binary{};
        std::optional<QString> account{};
        bool operator==(const Ready &) const = default;
    };
    // Not found on the search path.
    struct NotInstalled {
        bool operator==(const NotInstalled &) const = default;
    };

    std::variant<InstalledNotAuthed, Ready, NotInstalled> value{NotInstalled{}};

    static ExternalAgentStatus installedNotAuthed(QString binary, QString detail)
    {
        return {InstalledNotAuthed{.binary = std::move(binary), .detail = std::move(detail)}};
    }
    static ExternalAgentStatus ready(QString binary, std::optional<QString> account = std::nullopt)
    {
        return {Ready{.binary = std::move(binary), .account = std::move(account)}};
    }
    static ExternalAgentStatus notInstalled() { return {NotInstalled{}}; }

    bool isReady() const { return std::holds_alternative<Ready>(value); }
    bool operator==(const ExternalAgentStatus &) const = default;
};

} // namespace pellox
