/*
 * Checks the focus verdict first as a function of role, subrole and settable flag, then against
 * real applications started one at a time. The desktop tests poll the probe, because a window
 * takes time to appear, gain the focus and answer. They share the one keyboard focus of the
 * desktop, so each application lives in a scope of its own and is gone before the next one starts.
 * They skip themselves when a needed program is missing, while the table test needs no desktop.
 */
#include "ComputerKit/FocusProbe.h"
#include "DesktopApps.h"
#include "support/TempWorkspace.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

TEST(FocusProbeVerdict, RulesApplyInOrder)
{
    struct Case {
        std::optional<QString> role;
        std::optional<QString> subrole;
        bool settable;
        FocusVerdict expected;
    };
    // The rows pin which rule wins. A secure subrole makes even AXGroup a text input, though
    // AXGroup alone is unknown. A non-text role beats the settable flag, so a settable AXSlider
    // stays nonText. With no role at all the flag decides: true gives textInput, false gives
    // unknown.
    const Case cases[] = {
        {u"AXTextField"_s, u"AXSecureTextField"_s, false, FocusVerdict::textInput()},
        {u"AXGroup"_s, u"AXSecureTextField"_s, false, FocusVerdict::textInput()},
        {u"AXButton"_s, std::nullopt, false, FocusVerdict::nonText(u"AXButton"_s)},
        {u"AXWebArea"_s, std::nullopt, true, FocusVerdict::textInput()},
        {u"AXGroup"_s, std::nullopt, false, FocusVerdict::unknown()},
        {u"AXSlider"_s, std::nullopt, true, FocusVerdict::nonText(u"AXSlider"_s)},
        {std::nullopt, std::nullopt, true, FocusVerdict::textInput()},
        {std::nullopt, std::nullopt, false, FocusVerdict::unknown()},
        {u"AXComboBox"_s, std::nullopt, false, FocusVerdict::textInput()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FocusProbe::verdict(c.role, c.subrole, c.settable), c.expected)
            << c.role.value_or(u"-"_s).toStdString() << " " << c.subrole.value_or(u"-"_s).toStdString();
    EXPECT_EQ(FocusVerdict::nonText(u"AXButton"_s).logLabel(), u"nonText(AXButton)"_s);
    EXPECT_EQ(FocusVerdict::noFocus().logLabel(), u"noFocus"_s);
    // A guard on the vocabulary: adding or removing a role fails here until the count is changed
    // too.
    EXPECT_EQ(FocusProbe::nonTextRoles().size(), 39);
}

// What the probe says with real applications in front, one at a time.
TEST(FocusProbeDesktop, VerdictsOfRealApplications)
{
    if (const auto missing = missingDesktop({u"zenity"_s, u"xterm"_s}))
        GTEST_SKIP() << missing->toStdString();
    struct Case {
        const char *what;
        QString program;
        QStringList arguments;
        FocusVerdict expected;
    };
    const Case cases[] = {
        {"zenity entry", u"zenity"_s, {u"--entry"_s, u"--entry-text=draft"_s}, FocusVerdict::textInput()},
        {"zenity password", u"zenity"_s, {u"--password"_s}, FocusVerdict::textInput()},
        {"zenity list", u"zenity"_s, {u"--list"_s, u"--column=Fruit"_s, u"apple"_s}, FocusVerdict::nonText(u"AXTable"_s)},
        {"Qt window, button", builtTestProgram(QStringLiteral("pellox-test-qt-window")), {u"--focus-button"_s}, FocusVerdict::nonText(u"AXButton"_s)},
        {"xterm (no accessibility)", u"xterm"_s, {}, FocusVerdict::unknown()},
    };
    for (const Case &c : cases) {
        // Destroyed at the end of each pass, so the next application doesn't compete with it for
        // the focus.
        DesktopApp app(c.program, c.arguments);
        // Kept outside the lambda so that a wait that runs out can print the last verdict seen.
        FocusVerdict last;
        EXPECT_TRUE(eventually([&] {
            last = FocusProbe::focusedElement(1.0f);
            return last == c.expected;
        }, std::chrono::seconds(15)))
            << c.what << ": " << last.logLabel().toStdString();
    }
    // Everything closed: nothing has the keyboard focus.
    FocusVerdict last;
    EXPECT_TRUE(eventually([&] {
        last = FocusProbe::focusedElement(1.0f);
        return last == FocusVerdict::noFocus();
    }, std::chrono::seconds(15))) << last.logLabel().toStdString();
}

TEST(FocusProbeDesktop, FocusedValueReadsTextButNeverAPassword)
{
    if (const auto missing = missingDesktop({u"zenity"_s}))
        GTEST_SKIP() << missing->toStdString();
    {
        const QString longText(200, u'a');
        DesktopApp zenity(u"zenity"_s, {u"--entry"_s, u"--entry-text="_s + longText});
        std::optional<FocusProbe::RoleAndValue> value;
        EXPECT_TRUE(eventually([&] {
            value = FocusProbe::focusedValue(1.0f);
            // An empty value counts as not ready, since the field may be found before its text can
            // be read.
            return value && !value->value.isEmpty();
        }));
        ASSERT_TRUE(value);
        // Of the 200 characters in the entry only the first 80 come back.
        EXPECT_EQ(*value, (FocusProbe::RoleAndValue{.role = u"AXTextField"_s, .value = QString(80, u'a')}));
    }
    {
        DesktopApp window(builtTestProgram(QStringLiteral("pellox-test-qt-window")), {});
        std::optional<FocusProbe::RoleAndValue> value;
        EXPECT_TRUE(eventually([&] {
            value = FocusProbe::focusedValue(1.0f);
            // Waits for the role alone: the value is expected to stay empty, so waiting for text
            // as above would never succeed.
            return value.has_value() && value->role == u"AXTextField"_s;
        }));
        ASSERT_TRUE(value);
        EXPECT_EQ(value->value, QString());
    }
}
