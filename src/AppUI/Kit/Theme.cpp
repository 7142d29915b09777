#include "AppUI/Kit/Theme.h"

#include "AppUI/Kit/Accessibility.h"
#include "AppUI/Kit/ScrollBarStyle.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>
#include <atomic>
#include <cmath>

namespace pellox::Kit {

namespace {

std::atomic<bool> animations{true};

struct RoleColors {
    ColorRole role;
    QRgb light;
    QRgb dark;
};

// Every named colour reads as text on both backgrounds of its scheme (contrast
// of at least 4.5): darker shades in light windows, lighter ones in dark. The
// dark text background is lighter than the window, as Fusion outlines fields
// and check boxes with a shade darker than the window.
constexpr RoleColors roleColors[] = {
    {ColorRole::primary, 0xff1d1d1f, 0xffececef},
    {ColorRole::secondary, 0xff5f5f66, 0xffa6a6ad},
    {ColorRole::tertiary, 0xff85858c, 0xff7d7d85},
    {ColorRole::quaternary, 0xffb0b0b6, 0xff58585e},
    {ColorRole::accent, 0xff1a66d9, 0xff5aa2ff},
    {ColorRole::separator, 0xffd6d6db, 0xff3c3c40},
    {ColorRole::windowBackground, 0xfff5f5f7, 0xff242426},
    {ColorRole::textBackground, 0xffffffff, 0xff2b2b2e},
    {ColorRole::quaternaryFill, 0x14747480, 0x2e767680},
    {ColorRole::red, 0xffd42a2a, 0xffff6b6b},
    {ColorRole::orange, 0xffc2410c, 0xffff9f43},
    {ColorRole::yellow, 0xffa15c07, 0xfff5cc3d},
    {ColorRole::green, 0xff18803c, 0xff4ad477},
    {ColorRole::mint, 0xff0b7d6e, 0xff4fdcc8},
    {ColorRole::teal, 0xff1a7488, 0xff4cc3d6},
    {ColorRole::cyan, 0xff0b6fa6, 0xff5cc8f5},
    {ColorRole::blue, 0xff1a66d9, 0xff5aa2ff},
    {ColorRole::indigo, 0xff4f46d6, 0xff8c8cff},
    {ColorRole::purple, 0xff8b3fd1, 0xffc08cff},
    {ColorRole::pink, 0xffcc2670, 0xffff6fa8},
    {ColorRole::brown, 0xff8a5a33, 0xffc9a27e},
    {ColorRole::gray, 0xff6b6b72, 0xff9d9da5},
    {ColorRole::white, 0xffffffff, 0xffffffff},
    {ColorRole::black, 0xff000000, 0xff000000},
    {ColorRole::clear, 0x00000000, 0x00000000},
};

qreal relativeLuminance(const QColor &color)
{
    const auto channel = [](qreal c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

QPalette makePalette(ColorScheme scheme)
{
    const auto c = [scheme](ColorRole role) { return color(role, scheme); };
    const bool dark = scheme == ColorScheme::dark;
    const QColor window = c(ColorRole::windowBackground);
    const QColor base = c(ColorRole::textBackground);
    const QColor text = c(ColorRole::primary);
    const QColor button = dark ? QColor(0xff36363a) : QColor(0xfffcfcfd);

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, dark ? QColor(0xff313134) : QColor(0xfff4f4f6));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, c(ColorRole::red));
    p.setColor(QPalette::ToolTipBase, dark ? QColor(0xff3a3a3e) : QColor(0xfffffff4));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, c(ColorRole::tertiary));
    // Selected rows carry white text: in dark windows the accent itself is too
    // light for it, so the selection takes a deeper blue.
    p.setColor(QPalette::Highlight, dark ? QColor(0xff2a62c9) : c(ColorRole::accent));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, c(ColorRole::accent));
    p.setColor(QPalette::LinkVisited, c(ColorRole::purple));
    // Fusion draws bevels and frames from these.
    p.setColor(QPalette::Light, dark ? button.lighter(130) : QColor(Qt::white));
    p.setColor(QPalette::Midlight, dark ? button.lighter(115) : window.darker(104));
    p.setColor(QPalette::Mid, dark ? QColor(0xff505055) : QColor(0xffb8b8be));
    p.setColor(QPalette::Dark, dark ? QColor(0xff19191b) : QColor(0xff9c9ca3));
    p.setColor(QPalette::Shadow, dark ? QColor(0xff0a0a0a) : QColor(0xff6a6a70));

    const QColor disabledText = c(ColorRole::tertiary);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, c(ColorRole::gray));
    p.setColor(QPalette::Inactive, QPalette::Highlight, dark ? QColor(0xff46464c) : QColor(0xffd4d4da));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
    return p;
}

} // namespace

void installStyle()
{
    QApplication::setStyle(new ScrollBarStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    // What the keyboard and assistive tools get is set up with the look.
    installAccessibility();
}

QPalette palette(ColorScheme scheme)
{
    static const QPalette light = makePalette(ColorScheme::light);
    static const QPalette dark = makePalette(ColorScheme::dark);
    return scheme == ColorScheme::dark ? dark : light;
}

void applyScheme(QWidget *window, ColorScheme scheme)
{
    // A widget's palette reaches its children unless they set a role of their
    // own; Qt sends each a PaletteChange so cached tinted icons are redrawn.
    window->setPalette(palette(scheme));
}

void followScheme(QWidget &dialog)
{
    dialog.setAttribute(Qt::WA_WindowPropagation);
    // The palette was resolved when the dialog was made: setting the parent
    // again resolves it through the attribute.
    if (QWidget *parent = dialog.parentWidget())
        dialog.setParent(parent, dialog.windowFlags());
}

ColorScheme schemeOf(const QWidget *widget)
{
    const QPalette p = widget ? widget->palette() : QGuiApplication::palette();
    return p.color(QPalette::Window).lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

QColor color(ColorRole role, ColorScheme scheme, qreal opacity)
{
    QColor result;
    for (const RoleColors &row : roleColors) {
        if (row.role == role) {
            result = QColor::fromRgba(scheme == ColorScheme::dark ? row.dark : row.light);
            break;
        }
    }
    if (opacity < 1.0)
        result.setAlphaF(result.alphaF() * std::max<qreal>(opacity, 0.0));
    return result;
}

QColor color(ColorRole role, const QWidget *widget, qreal opacity)
{
    return color(role, schemeOf(widget), opacity);
}

qreal contrastRatio(const QColor &a, const QColor &b)
{
    qreal la = relativeLuminance(a);
    qreal lb = relativeLuminance(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

void setAnimationsEnabled(bool enabled)
{
    animations = enabled;
}

bool animationsEnabled()
{
    return animations;
}

} // namespace pellox::Kit
