#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace pellox {

// Whether the keyboard focus is on something that takes typed text.
struct FocusVerdict {
    struct NonText {
        QString role{}; // never takes typed text
        friend bool operator==(const NonText &, const NonText &) = default;
    };
    struct TextInput {
        friend bool operator==(const TextInput &, const TextInput &) = default;
    };
    struct NoFocus {
        friend bool operator==(const NoFocus &, const NoFocus &) = default;
    };
    // The focus could not be read, or it is on an element of unclear kind.
    struct Unknown {
        friend bool operator==(const Unknown &, const Unknown &) = default;
    };

    std::variant<NonText, TextInput, NoFocus, Unknown> kind = Unknown{};

    static FocusVerdict nonText(QString role) { return {NonText{std::move(role)}}; }
    static FocusVerdict textInput() { return {TextInput{}}; }
    static FocusVerdict noFocus() { return {NoFocus{}}; }
    static FocusVerdict unknown() { return {Unknown{}}; }

    // "textInput", "noFocus", "unknown" or "nonText(<role>)", for logs.
    QString logLabel() const;

    friend bool operator==(const FocusVerdict &, const FocusVerdict &) = default;
};

// Reads the keyboard focus through the accessibility interface. Blocks its
// thread on a few inter-process requests, each bounded by the time-out.
//
// On X11 the focus is the active window's (EWMH) application's focused
// element, searched under its active window.
namespace FocusProbe {

const QStringList &textRoles();
const QStringList &textSubroles();
const QStringList &nonTextRoles();

// Which verdict a focused element with these facts gets.
FocusVerdict verdict(const std::optional<QString> &role, const std::optional<QString> &subrole, bool valueSettable);

FocusVerdict focusedElement(float timeoutSeconds);

struct RoleAndValue {
    QString role{};
    QString value{}; // at most 80 characters; never a password field's text
    friend bool operator==(const RoleAndValue &, const RoleAndValue &) = default;
};
// The focused element's role and current value; none without a focused element.
std::optional<RoleAndValue> focusedValue(float timeoutSeconds);

// The selected text of the focused element; none when nothing there is selected.
std::optional<QString> selectedText(float timeoutSeconds);

} // namespace FocusProbe
} // namespace pellox
