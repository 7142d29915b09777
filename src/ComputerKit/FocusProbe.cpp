/*
 * Finds the active window's process, looks up the application with that process id on the
 * accessibility bus and asks it for its focused element. The three readers share this search and
 * each holds the accessibility lock from the search to the last read of the element. One reader
 * sorts the element into a verdict by fixed role lists, the others return its value or its
 * selected text. The verdict keeps "nothing is focused" apart from "could not be read", while the
 * other two answer none for both.
 */
#include "ComputerKit/FocusProbe.h"

#include "ComputerKit/AtSpi.h"
#include "ComputerKit/WindowList.h"
#include "Support/Text.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace pellox {

// The kinds are tested one by one, and what remains is "unknown". A focused button gives
// "nonText(AXButton)".
QString FocusVerdict::logLabel() const
{
    if (const auto *nonText = std::get_if<NonText>(&kind))
        return u"nonText(%1)"_s.arg(nonText->role);
    if (std::holds_alternative<TextInput>(kind))
        return u"textInput"_s;
    if (std::holds_alternative<NoFocus>(kind))
        return u"noFocus"_s;
    return u"unknown"_s;
}

namespace FocusProbe {

namespace {

// The focused element of the active window's application, or why there is none.
struct Focus {
    AtSpi::Accessible element{};
    bool noFocus = false; // nothing has the keyboard focus
};

// Has three outcomes: an element, noFocus, or neither, which means the focus could not be
// determined. No active window counts as noFocus; an active window without a process id does not,
// since no application can be matched to it.
Focus findFocus()
{
    const std::optional<WindowList::Window> active = WindowList::activeWindow();
    if (!active)
        return {.noFocus = true};
    if (!active->pid)
        return {};
    for (AtSpi::Application &application : AtSpi::applications()) {
        if (application.pid != *active->pid)
            continue;
        bool answered = true;
        AtSpi::Accessible found = AtSpi::focusedElement(application.accessible.get(), &answered);
        if (found)
            return {.element = std::move(found)};
        // The first application with the process id decides. Finding no element means "no focus"
        // only if the application answered; otherwise the result stays undetermined.
        return {.noFocus = answered};
    }
    // The active window's program is not on the accessibility bus: its focus cannot be read.
    return {};
}

// What `read` makes of the focused element; none without one.
template<typename Read>
std::invoke_result_t<Read, AtspiAccessible *> readFocused(float timeoutSeconds, Read read)
{
    // Declared before the focus, so it is destroyed after it: the element is released while the
    // lock is still held.
    AtSpi::Lock lock(timeoutSeconds);
    if (!lock.connected())
        return std::nullopt;
    const Focus focus = findFocus();
    if (!focus.element)
        return std::nullopt;
    return read(focus.element.get());
}

} // namespace

const QStringList &textRoles()
{
    // AXSearchField is in this list and in the subrole list, so it is recognised whichever of the
    // two attributes reports it.
    static const QStringList roles{u"AXTextField"_s, u"AXTextArea"_s, u"AXComboBox"_s, u"AXSearchField"_s};
    return roles;
}

const QStringList &textSubroles()
{
    static const QStringList roles{u"AXSearchField"_s, u"AXSecureTextField"_s};
    return roles;
}

const QStringList &nonTextRoles()
{
    static const QStringList roles{
        u"AXButton"_s,       u"AXPopUpButton"_s,       u"AXMenuButton"_s,       u"AXRadioButton"_s,
        u"AXCheckBox"_s,     u"AXDisclosureTriangle"_s, u"AXMenu"_s,            u"AXMenuBar"_s,
        u"AXMenuBarItem"_s,  u"AXMenuItem"_s,          u"AXWindow"_s,           u"AXApplication"_s,
        u"AXSheet"_s,        u"AXDrawer"_s,            u"AXToolbar"_s,          u"AXTabGroup"_s,
        u"AXList"_s,         u"AXTable"_s,             u"AXOutline"_s,          u"AXBrowser"_s,
        u"AXGrid"_s,         u"AXRow"_s,               u"AXCell"_s,             u"AXColumn"_s,
        u"AXScrollArea"_s,   u"AXScrollBar"_s,         u"AXSplitGroup"_s,       u"AXSplitter"_s,
        u"AXImage"_s,        u"AXStaticText"_s,        u"AXLink"_s,             u"AXHeading"_s,
        u"AXSlider"_s,       u"AXValueIndicator"_s,    u"AXLevelIndicator"_s,   u"AXProgressIndicator"_s,
        u"AXBusyIndicator"_s, u"AXRadioGroup"_s,       u"AXDockItem"_s,
    };
    return roles;
}

// The order of the tests decides mixed cases. A text subrole wins over a non-text role, and a
// non-text role wins over a settable value: an AXSlider whose value can be set is still nonText. A
// settable value counts only for roles in neither list, and an AXGroup without one ends as
// unknown.
FocusVerdict verdict(const std::optional<QString> &role, const std::optional<QString> &subrole, bool valueSettable)
{
    if (role && textRoles().contains(*role))
        return FocusVerdict::textInput();
    if (subrole && textSubroles().contains(*subrole))
        return FocusVerdict::textInput();
    if (role && nonTextRoles().contains(*role))
        return FocusVerdict::nonText(*role);
    if (valueSettable)
        return FocusVerdict::textInput();
    return FocusVerdict::unknown();
}

FocusVerdict focusedElement(float timeoutSeconds)
{
    // Does not go through readFocused, which turns a missing focus and an unreadable one into the
    // same empty answer.
    AtSpi::Lock lock(timeoutSeconds);
    if (!lock.connected())
        return FocusVerdict::unknown();
    const Focus focus = findFocus();
    if (!focus.element)
        return focus.noFocus ? FocusVerdict::noFocus() : FocusVerdict::unknown();
    const AtSpi::FocusedFacts facts = AtSpi::focusedFacts(focus.element.get(), false);
    // Without an answer the facts say nothing about the element, so they must not reach verdict().
    if (!facts.answered)
        return FocusVerdict::unknown();
    return verdict(facts.role, facts.subrole, facts.valueSettable);
}

std::optional<RoleAndValue> focusedValue(float timeoutSeconds)
{
    return readFocused(timeoutSeconds, [](AtspiAccessible *element) -> std::optional<RoleAndValue> {
        const AtSpi::FocusedFacts facts = AtSpi::focusedFacts(element, true);
        if (!facts.answered)
            return std::nullopt;
        // A missing role becomes an empty string, so the value is still returned. The cut counts
        // graphemes, so it does not split a character made of several code units.
        return RoleAndValue{.role = facts.role.value_or(QString()), .value = Text::leftGraphemes(facts.value, 80)};
    });
}

// Also none when the bus is not connected or no focused element was found; callers cannot tell
// these cases from an empty selection.
std::optional<QString> selectedText(float timeoutSeconds)
{
    return readFocused(timeoutSeconds, [](AtspiAccessible *element) { return AtSpi::selectedText(element); });
}

} // namespace FocusProbe
} // namespace pellox
