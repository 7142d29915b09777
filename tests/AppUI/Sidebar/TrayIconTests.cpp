#include "AppUI/Sidebar/TrayIcon.h"
#include "support/MappedLibraries.h"
#include "support/OwnProcess.h"
#include "support/app/Screenshots.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <gtest/gtest.h>

namespace pellox {
namespace {

using namespace Qt::StringLiterals;

// The image as a panel of `panel`'s colour shows it.
QImage onPanel(const QImage &icon, const QColor &panel)
{
    QImage pixels = icon;
    pixels.setDevicePixelRatio(1); // pixel for pixel
    QImage shown(icon.size(), QImage::Format_RGB32);
    shown.fill(panel);
    QPainter painter(&shown);
    painter.drawImage(0, 0, pixels);
    return shown;
}

// Pixels that stand out from the panel by at least half the grey scale.
int visiblePixels(const QImage &shown, const QColor &panel)
{
    int visible = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (std::abs(qGray(shown.pixel(x, y)) - qGray(panel.rgb())) >= 128)
                ++visible;
    return visible;
}

// The panel's colour is the desktop's, not the application's scheme: in
// either scheme the glyph shows on a dark and on a light panel.
TEST(TrayIcon, TheGlyphShowsOnADarkAndALightPanelInEitherScheme)
{
    const QColor panels[] = {QColor(0x10, 0x10, 0x10), QColor(0x2b, 0x2b, 0x30), QColor(0xf0, 0xf0, 0xf0),
                             Qt::white};
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage icon = TrayIcon::image(scheme, dpr);
            ASSERT_EQ(icon.width(), qRound(TrayIcon::side * dpr));
            for (const QColor &panel : panels) {
                const int visible = visiblePixels(onPanel(icon, panel), panel);
                // A stroke's worth of the glyph at least, not a few stray pixels.
                EXPECT_GE(visible, 40)
                    << "scheme " << int(scheme) << " @" << dpr << "x on " << panel.name().toStdString();
            }
        }
    }
}

// For a person to look at: each scheme's icon, with and without a badge, on a
// dark and a light panel, at the tray's size and enlarged.
// The tray icon is made just after the first paint: reading its glyph must
// not load the image format plugins, which would stay mapped (a megabyte and
// more of the settled start's memory). What is mapped tells of the whole
// process, and other tests load the plugins freely: after them the test runs
// again in a process of its own.
TEST(TrayIcon, ReadingTheGlyphLoadsNoImageFormatPlugin)
{
    if (!test::freshProcessOrRerun())
        return;
    const auto plugins = [] { return test::mappedLibraries("/plugins/imageformats/").join(u' ').toStdString(); };
    ASSERT_EQ(plugins(), "");
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark})
        ASSERT_FALSE(TrayIcon::icon(scheme, std::nullopt).isNull());
    EXPECT_EQ(plugins(), "");
}

TEST(TrayIcon, ScreenshotsOnDarkAndLightPanels)
{
    const int scale = 4;
    const int cell = TrayIcon::side * scale + 8;
    QPixmap sheet(cell * 4 + TrayIcon::side * 4 + 40, cell * 2);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    const QColor panels[] = {QColor(0x1a, 0x1a, 0x1a), QColor(0xf0, 0xf0, 0xf0)};
    for (int row = 0; row < 2; ++row) {
        painter.fillRect(0, row * cell, sheet.width(), cell, panels[row]);
        int x = 4;
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            for (const std::optional<QString> &badge : {std::optional<QString>(), std::optional<QString>(u"2"_s)}) {
                const QPixmap icon = TrayIcon::icon(scheme, badge).pixmap(QSize(TrayIcon::side, TrayIcon::side), 1.0);
                painter.drawPixmap(QRect(x, row * cell + 4, TrayIcon::side * scale, TrayIcon::side * scale), icon);
                painter.drawPixmap(cell * 4 + 8 + (x / cell) * (TrayIcon::side + 8), row * cell + 4, icon);
                x += cell;
            }
        }
    }
    painter.end();
    QLabel label;
    label.setPixmap(sheet);
    label.resize(sheet.size());
    EXPECT_FALSE(test::saveScreenshot(label, u"TrayIcon/on-dark-and-light-panels"_s).isEmpty());
}

} // namespace
} // namespace pellox
