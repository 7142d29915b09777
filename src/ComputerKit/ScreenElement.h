#pragma once

#include <QSet>
#include <QString>
#include <optional>

namespace pellox {

// One usable control or content item of another application, reduced to plain
// values. Roles use the accessibility role names ("AXButton"), whatever the
// platform's own accessibility interface calls them.
struct ScreenElement {
    QString role{};
    std::optional<QString> subrole{};
    QString label{};                     // best human-readable name, at most 80 characters
    std::optional<QString> identifier{}; // unshortened
    std::optional<QString> value{};      // at most 80 characters; absent when empty
    bool enabled = true;
    int x = 0;                           // centre, global screen points
    int y = 0;
    int width = 0;
    int height = 0;

    // The roles a user acts on, in their fixed order.
    static const QStringList &interactiveRoles();

    bool isInteractive() const;
    // A short human word for the role, used in every rendered line and message.
    QString displayRole() const;

    friend bool operator==(const ScreenElement &, const ScreenElement &) = default;
};

} // namespace pellox
