#pragma once

#include "Support/RawValue.h"

namespace pellox {

// The colours that presenters name and the UI kit paints, per colour scheme:
// the foreground styles (primary … quaternary), the accent, the separator and
// backgrounds, and the named system colours. A presenter returns a role, never
// a concrete colour, so one answer serves the light and the dark window.
enum class ColorRole {
    primary,
    secondary,
    tertiary,
    quaternary,
    accent,
    separator,
    windowBackground,
    textBackground,
    quaternaryFill,
    red,
    orange,
    yellow,
    green,
    mint,
    teal,
    cyan,
    blue,
    indigo,
    purple,
    pink,
    brown,
    gray,
    white,
    black,
    clear,
};

constexpr CaseTexts<ColorRole, 25> rawValues(ColorRole)
{
    return {{
        {ColorRole::primary, u"primary"},
        {ColorRole::secondary, u"secondary"},
        {ColorRole::tertiary, u"tertiary"},
        {ColorRole::quaternary, u"quaternary"},
        {ColorRole::accent, u"accent"},
        {ColorRole::separator, u"separator"},
        {ColorRole::windowBackground, u"windowBackground"},
        {ColorRole::textBackground, u"textBackground"},
        {ColorRole::quaternaryFill, u"quaternaryFill"},
        {ColorRole::red, u"red"},
        {ColorRole::orange, u"orange"},
        {ColorRole::yellow, u"yellow"},
        {ColorRole::green, u"green"},
        {ColorRole::mint, u"mint"},
        {ColorRole::teal, u"teal"},
        {ColorRole::cyan, u"cyan"},
        {ColorRole::blue, u"blue"},
        {ColorRole::indigo, u"indigo"},
        {ColorRole::purple, u"purple"},
        {ColorRole::pink, u"pink"},
        {ColorRole::brown, u"brown"},
        {ColorRole::gray, u"gray"},
        {ColorRole::white, u"white"},
        {ColorRole::black, u"black"},
        {ColorRole::clear, u"clear"},
    }};
}

// Exact and case-sensitive.
inline std::optional<ColorRole> colorRoleFromRawValue(QStringView raw)
{
    return RawValue::find<ColorRole>(raw);
}

} // namespace pellox
