#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace pellox {

// A parsed key combination ("ctrl+shift+t"): the X keysym of the key and the
// modifiers held while it is pressed. "cmd" is accepted and means Ctrl, the
// modifier of the same shortcuts here.
struct KeyCombo {
    enum Flag : quint32 {
        shift = 1u << 17,
        control = 1u << 18,
        option = 1u << 19, // Alt
    };

    quint32 keyCode = 0; // an X keysym
    quint32 flags = 0;   // a union of Flag

    // One line telling the model what a combo may hold.
    static const QString help;

    // Modifier name → flag ("cmd", "command", "shift", "option", "opt", "alt", "ctrl", "control").
    static const QHash<QString, quint32> &modifierFlags();
    // Named keys ("return", "esc", "pagedown" …) → keysym.
    static const QHash<QString, quint32> &specialKeyCodes();
    // Single characters of the US layout (letters, digits, punctuation) → keysym.
    static const QHash<QString, quint32> &characterKeyCodes();

    // None for anything but modifiers joined by "+" and ending in one known key.
    static std::optional<KeyCombo> parse(const QString &text);

    friend bool operator==(const KeyCombo &, const KeyCombo &) = default;
};

} // namespace pellox
