// The light and dark palettes and the colours of the roles in each.
#include "AppUI/Kit/Theme.h"

#include "support/Printers.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

const QList<ColorScheme> schemes = {ColorScheme::light, ColorScheme::dark};

} // namespace

TEST(Theme, TheApplicationPaintsWithFusion)
{
    EXPECT_EQ(QApplication::style()->name(), u"fusion"_s);
}

TEST(Theme, LightAndDarkPalettesDiffer)
{
    const QPalette light = Kit::palette(ColorScheme::light);
    const QPalette dark = Kit::palette(ColorScheme::dark);
    for (const auto role : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text, QPalette::Button})
        EXPECT_NE(light.color(role), dark.color(role)) << role;
    EXPECT_GT(light.color(QPalette::Window).lightness(), 128);
    EXPECT_LT(dark.color(QPalette::Window).lightness(), 128);
}

TEST(Theme, TextIsReadableOnItsBackgroundInBothSchemes)
{
    struct Pair {
        QPalette::ColorRole text;
        QPalette::ColorRole background;
    };
    const QList<Pair> pairs = {
        {QPalette::WindowText, QPalette::Window}, {QPalette::Text, QPalette::Base},
        {QPalette::ButtonText, QPalette::Button}, {QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::ToolTipText, QPalette::ToolTipBase}, {QPalette::Link, QPalette::Base},
    };
    for (const ColorScheme scheme : schemes) {
        const QPalette palette = Kit::palette(scheme);
        for (const Pair &pair : pairs) {
            EXPECT_GE(Kit::contrastRatio(palette.color(pair.text), palette.color(pair.background)), 4.5)
                << (scheme == ColorScheme::dark ? "dark " : "light ") << pair.text << " on " << pair.background;
        }
    }
}

TEST(Theme, EveryTextColourReadsOnBothBackgrounds)
{
    // Roles used as text: 4.5 (WCAG AA for body text); the tertiary style is
    // quieter by design and only needs 3 (large text, symbols).
    QList<std::pair<ColorRole, qreal>> roles = {
        {ColorRole::primary, 4.5}, {ColorRole::secondary, 4.5}, {ColorRole::accent, 4.5}, {ColorRole::tertiary, 3.0},
    };
    for (const ColorRole named : {ColorRole::red, ColorRole::orange, ColorRole::yellow, ColorRole::green, ColorRole::mint,
                                  ColorRole::teal, ColorRole::cyan, ColorRole::blue, ColorRole::indigo, ColorRole::purple,
                                  ColorRole::pink, ColorRole::brown, ColorRole::gray})
        roles.append({named, 4.5});
    for (const ColorScheme scheme : schemes) {
        for (const auto &[role, minimum] : roles) {
            for (const ColorRole background : {ColorRole::windowBackground, ColorRole::textBackground}) {
                EXPECT_GE(Kit::contrastRatio(Kit::color(role, scheme), Kit::color(background, scheme)), minimum)
                    << toString(role).toStdString() << " on " << toString(background).toStdString() << " in "
                    << (scheme == ColorScheme::dark ? "dark" : "light");
            }
        }
    }
}

TEST(Theme, EveryRoleHasAColourInEachScheme)
{
    for (const ColorRole role : RawValue::all<ColorRole>()) {
        for (const ColorScheme scheme : schemes) {
            const QColor color = Kit::color(role, scheme);
            EXPECT_TRUE(color.isValid()) << toString(role).toStdString();
            EXPECT_EQ(color.alpha() == 0, role == ColorRole::clear) << toString(role).toStdString();
        }
    }
    EXPECT_NEAR(Kit::color(ColorRole::orange, ColorScheme::light, 0.12).alphaF(), 0.12, 0.01);
}

TEST(Theme, AWindowAndItsChildrenTakeTheScheme)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(u"text"_s, &window);
    layout->addWidget(label);
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light, ColorScheme::dark}) {
        Kit::applyScheme(&window, scheme);
        EXPECT_EQ(label->palette().color(QPalette::Window), Kit::color(ColorRole::windowBackground, scheme));
        EXPECT_EQ(Kit::schemeOf(label), scheme);
        EXPECT_EQ(Kit::color(ColorRole::teal, label), Kit::color(ColorRole::teal, scheme));
    }
}
