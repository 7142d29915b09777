#include "AppUI/Shell/AppIcon.h"
#include "support/HeapInUse.h"
#include "support/MappedLibraries.h"
#include "support/OwnProcess.h"
#include "support/TempWorkspace.h"

#include <QResource>

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace pellox;

namespace {

TEST(AppIcon, ReadsTheBundledSquareIconOnEveryCall)
{
    const auto first = AppIcon::image();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), QSize(1024, 1024));
    EXPECT_TRUE(first->hasAlphaChannel());
    const auto second = AppIcon::image();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*first, *second);
    // Decoded once: the calls share one picture.
    EXPECT_EQ(first->constBits(), second->constBits());
}

// The sizes the windows draw it at, each made once from the smallest artwork
// large enough, and the same picture as the original scaled down.
TEST(AppIcon, EachSizeIsMadeOnceAndLooksLikeTheOriginalScaled)
{
    const std::optional<QImage> original = AppIcon::image();
    ASSERT_TRUE(original.has_value());
    for (const int side : {22, 24, 44, 48, 192, 256}) {
        const std::optional<QImage> sized = AppIcon::image(side);
        ASSERT_TRUE(sized.has_value()) << side;
        EXPECT_EQ(sized->size(), QSize(side, side));
        EXPECT_TRUE(sized->hasAlphaChannel());
        EXPECT_EQ(AppIcon::image(side)->constBits(), sized->constBits()) << side;
        const QImage expected = original->scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_ARGB32);
        const QImage got = sized->convertToFormat(QImage::Format_ARGB32);
        double difference = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QRgb a = expected.pixel(x, y), b = got.pixel(x, y);
                difference += std::abs(qAlpha(a) - qAlpha(b)) + std::abs(qRed(a) - qRed(b))
                    + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            }
        }
        EXPECT_LT(difference / (side * side * 4), 6.0) << side << ": the mean channel difference";
    }
}

// The sizes made from a bundled artwork are exactly what Qt's own smooth
// scaling of that artwork gives, pixel for pixel, whatever way they are made.
TEST(AppIcon, EachMadeSizeHasThePixelsOfQtsSmoothScaling)
{
    const struct {
        int side;
        int artwork;
    } cases[] = {{22, 48}, {24, 48}, {36, 48}, {44, 48}, {100, 128}, {129, 256}, {192, 256}, {255, 256}};
    for (const auto &sized : cases) {
        const std::optional<QImage> artwork = AppIcon::image(sized.artwork);
        const std::optional<QImage> made = AppIcon::image(sized.side);
        ASSERT_TRUE(artwork && made) << sized.side;
        const QImage expected = artwork->scaled(sized.side, sized.side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        EXPECT_EQ(made->format(), expected.format()) << sized.side;
        EXPECT_TRUE(*made == expected) << sized.side;
    }
}

// The sizes drawn while the window starts come as the pixels the build
// decoded from their PNGs, read where they lie: the same picture as decoding
// the PNG at start-up, without the decoding.
TEST(AppIcon, TheSizesDrawnAtStartAreTheirPNGsPixelsReadInPlace)
{
    for (const int side : {48, 128, 256}) {
        const std::optional<QImage> read = AppIcon::image(side);
        ASSERT_TRUE(read.has_value()) << side;
        const std::optional<QImage> decoded = AppIcon::imageAt(QStringLiteral(":/pellox/icons/AppIcon-%1.png").arg(side));
        ASSERT_TRUE(decoded.has_value()) << side;
        EXPECT_EQ(read->format(), decoded->format()) << side;
        EXPECT_EQ(*read, *decoded) << side;
        const QResource pixels(QStringLiteral(":/pellox/icons/AppIcon-%1.pixels").arg(side));
        ASSERT_TRUE(pixels.isValid()) << side;
        EXPECT_EQ(read->constBits(), pixels.data() + 20) << side << ": copied or decoded, not read in place";
    }
}

// The welcome header's 192 and the sidebar header's 24 are scaled by the
// build and read where they lie: the same pixels as scaling their artwork.
TEST(AppIcon, TheScaledSizesDrawnAtStartAreStoredAsScalingMakesThem)
{
    const struct {
        int side;
        int artwork;
    } cases[] = {{192, 256}, {24, 48}};
    for (const auto &[side, artwork] : cases) {
        const std::optional<QImage> read = AppIcon::image(side);
        ASSERT_TRUE(read.has_value()) << side;
        const std::optional<QImage> decoded
            = AppIcon::imageAt(QStringLiteral(":/pellox/icons/AppIcon-%1.png").arg(artwork));
        ASSERT_TRUE(decoded.has_value()) << side;
        const QImage expected = decoded->scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        EXPECT_EQ(read->format(), expected.format()) << side;
        EXPECT_EQ(*read, expected) << side;
        const QResource pixels(QStringLiteral(":/pellox/icons/AppIcon-%1.pixels").arg(side));
        ASSERT_TRUE(pixels.isValid()) << side;
        EXPECT_EQ(read->constBits(), pixels.data() + 20) << side << ": scaled at start, not read in place";
    }
}

// The window and tray icon: the same artwork at the sizes a desktop shows,
// never the 1024-pixel original (which would travel to the X server whole).
TEST(AppIcon, TheDesktopIconComesAtSmallSizes)
{
    const QIcon icon = AppIcon::icon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{48, 48}, {128, 128}, {256, 256}}));
    const QImage small = icon.pixmap(22, 22).toImage();
    EXPECT_EQ(small.size(), QSize(22, 22));
    EXPECT_GT(qAlpha(small.pixel(11, 11)), 0) << "the mark fills the icon's middle";
}

// The icon lives as long as the application: it keeps no pixmaps of its own,
// which would hold a copy of every size (a third of a megabyte) after the
// window list has read them once.
TEST(AppIcon, TheDesktopIconKeepsNoCopyOfItsPixels)
{
    if (!test::exactHeapCountsOrRerun())
        return;
    for (const int side : {48, 128, 256})
        ASSERT_TRUE(AppIcon::image(side).has_value()) << side;
    const qint64 before = test::heapBytesInUse();
    const QIcon icon = AppIcon::icon();
    for (const int side : {48, 128, 256}) {
        const QImage drawn = icon.pixmap(side, side).toImage();
        ASSERT_EQ(drawn.size(), QSize(side, side));
        EXPECT_EQ(drawn.convertToFormat(QImage::Format_ARGB32),
                  AppIcon::image(side)->convertToFormat(QImage::Format_ARGB32)) << side;
    }
    EXPECT_LT(test::heapBytesInUse() - before, 48 * 1024) << "bytes held by the icon once its pixmaps are dropped";
}

// The start-up draws the icon before the window first paints: decoding it must
// not load the image format plugins (a dozen libraries, from WebP to TIFF).
TEST(AppIcon, DecodingTheIconLoadsNoImageFormatPlugin)
{
    if (!test::freshProcessOrRerun())
        return;
    const auto plugins = [] { return test::mappedLibraries("/plugins/imageformats/").join(u' ').toStdString(); };
    ASSERT_EQ(plugins(), "");
    for (const int side : {24, 192, 256})
        ASSERT_TRUE(AppIcon::image(side).has_value()) << side;
    EXPECT_EQ(plugins(), "");
}

// The window and tray icon, set once the window has shown, reads the same
// artwork the same way: its pixmaps load no image format plugin either (they
// stayed mapped, a few megabytes of the settled start's memory).
TEST(AppIcon, TheDesktopIconLoadsNoImageFormatPlugin)
{
    if (!test::freshProcessOrRerun())
        return;
    const auto plugins = [] { return test::mappedLibraries("/plugins/imageformats/").join(u' ').toStdString(); };
    ASSERT_EQ(plugins(), "");
    const QIcon icon = AppIcon::icon();
    for (const int side : {16, 22, 48, 128, 256})
        ASSERT_FALSE(icon.pixmap(side, side).isNull()) << side;
    EXPECT_EQ(plugins(), "");
}

TEST(AppIcon, MissingOrUnreadableGivesNone)
{
    test::TempWorkspace folder;
    const QString garbage = folder.write(QStringLiteral("AppIcon-1024.png"), "not a picture");
    EXPECT_FALSE(AppIcon::imageAt(folder.path(QStringLiteral("absent.png"))).has_value());
    EXPECT_FALSE(AppIcon::imageAt(garbage).has_value());
    EXPECT_FALSE(AppIcon::imageAt(QStringLiteral(":/pellox/icons/absent.png")).has_value());
}

} // namespace
