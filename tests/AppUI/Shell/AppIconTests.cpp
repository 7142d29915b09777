#include "AppUI/Shell/AppIcon.h"
#include "support/TempWorkspace.h"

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

TEST(AppIcon, MissingOrUnreadableGivesNone)
{
    test::TempWorkspace folder;
    const QString garbage = folder.write(QStringLiteral("AppIcon-1024.png"), "not a picture");
    EXPECT_FALSE(AppIcon::imageAt(folder.path(QStringLiteral("absent.png"))).has_value());
    EXPECT_FALSE(AppIcon::imageAt(garbage).has_value());
    EXPECT_FALSE(AppIcon::imageAt(QStringLiteral(":/pellox/icons/absent.png")).has_value());
}

} // namespace
