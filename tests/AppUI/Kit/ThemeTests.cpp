// The light and dark palettes and the colours of the roles in each.
#include "AppUI/Kit/Theme.h"

#include "support/MappedLibraries.h"
#include "support/OwnProcess.h"
#include "support/Printers.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// The value-checking loops below run over both schemes through this list; the one test that cares
// about the order of changes writes its own sequence.
const QList<ColorScheme> schemes = {ColorScheme::light, ColorScheme::dark};

} // namespace

TEST(Theme, TheApplicationPaintsWithFusion)
{
    // The application's style has to be a proxy wrapped round the base one. qobject_cast gives
    // null for a plain style, and the ASSERT then stops the test before the pointer is followed.
    const auto *style = qobject_cast<const QProxyStyle *>(QApplication::style());
    ASSERT_TRUE(style);
    EXPECT_EQ(style->baseStyle()->name(), u"fusion"_s);
}

// Every main window makes a menu bar before it first shows; the menu bar's
// overflow arrow must not make Qt load the image format plugins then (a dozen
// libraries), and it still draws the base style's own arrow once shown.
TEST(Theme, AMenuBarLoadsNoImagePluginAndItsOverflowArrowIsTheBaseStylesOwn)
{
    // A library mapped by an earlier test stays mapped in the process, so the counts below mean
    // something just in one where no other test has drawn. On false this body ends without
    // checking.
    if (!test::freshProcessOrRerun())
        return;
    // Joined into one string, so a failed comparison prints the paths of the libraries that were
    // loaded.
    const auto plugins = [] { return test::mappedLibraries("/plugins/imageformats/").join(u' ').toStdString(); };
    // The baseline: if a plugin were mapped already, the same check after the menu bar is made
    // would say nothing about the menu bar.
    ASSERT_EQ(plugins(), "");
    QMainWindow window;
    // menuBar() creates the bar on its first call, which is the moment under test. The window
    // stays unshown, and the count is taken again before an icon is asked for below, since drawing
    // one could itself bring plugins in.
    window.menuBar()->addMenu(u"&File"_s);
    window.resize(300, 200);
    EXPECT_EQ(plugins(), "");

    const auto *style = qobject_cast<const QProxyStyle *>(QApplication::style());
    ASSERT_TRUE(style);
    for (const auto which : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        const QIcon ours = QApplication::style()->standardIcon(which);
        const QIcon base = style->baseStyle()->standardIcon(which);
        ASSERT_FALSE(ours.isNull());
        EXPECT_EQ(ours.availableSizes(), base.availableSizes());
        // An icon can be drawn in two ways, through pixmap() and through paint(). Both are
        // compared with the base style's icon, as an icon engine can get one right and the other
        // wrong.
        const QImage drawn = ours.pixmap(16, 16).toImage();
        EXPECT_EQ(drawn, base.pixmap(16, 16).toImage()) << int(which);
        const auto paint = [](const QIcon &icon) {
            QImage painted(16, 16, QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds uninitialised pixels; without the fill two equal icons could
            // compare as different.
            painted.fill(Qt::transparent);
            {
                // The inner block ends the painter before the image it draws on is returned.
                QPainter painter(&painted);
                icon.paint(&painter, painted.rect());
            }
            return painted;
        };
        EXPECT_EQ(paint(ours), paint(base)) << int(which);
    }
}

// Scroll bars give all their length to the thumb's travel, and the thumb
// stands out from the window it sits on in both schemes.
TEST(Theme, ScrollBarsAreASlimThumbThatReadsInBothSchemes)
{
    for (const ColorScheme scheme : schemes) {
        for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
            SCOPED_TRACE(testing::Message() << (scheme == ColorScheme::dark ? "dark " : "light ") << orientation);
            QWidget window;
            Kit::applyScheme(&window, scheme);
            window.setAutoFillBackground(true);
            window.resize(300, 300);
            auto *bar = new QScrollBar(orientation, &window);
            // The bar lies at the window's origin, so positions in the bar, such as the thumb's
            // centre, can also index the picture grabbed from the window.
            bar->setGeometry(orientation == Qt::Vertical ? QRect(0, 0, 14, 300) : QRect(0, 0, 300, 14));
            // These numbers fix the thumb: page / (range + page) is 100 / (300 + 100), a quarter
            // of the 300 pixels, so 75. At the maximum value it starts at 225 and its last pixel
            // is 299, as QRect's bottom and right are inclusive.
            bar->setRange(0, 300);
            bar->setPageStep(100);
            bar->setValue(300);
            // Filled by hand from the bar, because QScrollBar's own initStyleOption is protected.
            QStyleOptionSlider option;
            option.initFrom(bar);
            option.orientation = orientation;
            option.minimum = bar->minimum();
            option.maximum = bar->maximum();
            option.pageStep = bar->pageStep();
            option.singleStep = bar->singleStep();
            option.sliderPosition = bar->value();
            option.sliderValue = bar->value();
            option.rect = bar->rect();
            QStyle *style = bar->style();
            // An empty rectangle for both arrows means they take no length from the track.
            for (const auto arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
                EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar).isEmpty());
            // A quarter of the length (a page of four), at the far end.
            const QRect thumb = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
            EXPECT_EQ(orientation == Qt::Vertical ? thumb.height() : thumb.width(), 75);
            EXPECT_EQ(orientation == Qt::Vertical ? thumb.bottom() : thumb.right(), 299);
            // Hit testing has to agree with the rectangles: the thumb's centre is the slider,
            // while (5, 5), well before the thumb's start at 225, pages back.
            EXPECT_EQ(style->hitTestComplexControl(QStyle::CC_ScrollBar, &option, thumb.center(), bar),
                      QStyle::SC_ScrollBarSlider);
            EXPECT_EQ(style->hitTestComplexControl(QStyle::CC_ScrollBar, &option, QPoint(5, 5), bar),
                      QStyle::SC_ScrollBarSubPage);

            const QImage image = window.grab().toImage();
            // A point in the middle of the bar's thickness and 20 pixels along, far from the
            // thumb. It has the bare window colour just when no groove is painted.
            const QColor background = image.pixelColor(orientation == Qt::Vertical ? QPoint(7, 20) : QPoint(20, 7));
            const QColor drawn = image.pixelColor(thumb.center());
            EXPECT_EQ(background, window.palette().color(QPalette::Window)) << "no groove";
            EXPECT_GT(Kit::contrastRatio(drawn, background), 1.4);
        }
    }
}

TEST(Theme, LightAndDarkPalettesDiffer)
{
    const QPalette light = Kit::palette(ColorScheme::light);
    const QPalette dark = Kit::palette(ColorScheme::dark);
    for (const auto role : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text, QPalette::Button})
        EXPECT_NE(light.color(role), dark.color(role)) << role;
    // Lightness runs from 0 to 255, so 128 is the middle; this catches the two palettes being
    // swapped, which the inequality checks above would let through.
    EXPECT_GT(light.color(QPalette::Window).lightness(), 128);
    EXPECT_LT(dark.color(QPalette::Window).lightness(), 128);
}

TEST(Theme, TextIsReadableOnItsBackgroundInBothSchemes)
{
    struct Pair {
        QPalette::ColorRole text;
        QPalette::ColorRole background;
    };
    // Each text role is paired with the background it is drawn on. A new text role in the palette
    // has to be added here to be checked.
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
    // Thirteen named colours join the four above, which makes 17 roles on two backgrounds in two
    // schemes, 68 ratios; tertiary is the one with the lower minimum.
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
            // Compares two truths, so it holds both ways: clear must be fully transparent, and
            // another role with alpha 0 fails, as true is then compared with false.
            EXPECT_EQ(color.alpha() == 0, role == ColorRole::clear) << toString(role).toStdString();
        }
    }
    // The optional last argument sets the opacity. QColor stores its channels as integers, hence
    // the tolerance.
    EXPECT_NEAR(Kit::color(ColorRole::orange, ColorScheme::light, 0.12).alphaF(), 0.12, 0.01);
}

TEST(Theme, AWindowAndItsChildrenTakeTheScheme)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(u"text"_s, &window);
    layout->addWidget(label);
    // Dark comes back after light, so a colour left over from the scheme before would show. The
    // checks read the label, not the window the scheme was applied to, so they cover inheritance
    // too.
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light, ColorScheme::dark}) {
        Kit::applyScheme(&window, scheme);
        EXPECT_EQ(label->palette().color(QPalette::Window), Kit::color(ColorRole::windowBackground, scheme));
        EXPECT_EQ(Kit::schemeOf(label), scheme);
        EXPECT_EQ(Kit::color(ColorRole::teal, label), Kit::color(ColorRole::teal, scheme));
    }
}
