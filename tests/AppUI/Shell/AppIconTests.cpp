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

TEST(AppIcon, MissingOrUnreadableGivesNone)
{
    test::TempWorkspace folder;
    const QString garbage = folder.write(QStringLiteral("AppIcon-1024.png"), "not a picture");
    EXPECT_FALSE(AppIcon::imageAt(folder.path(QStringLiteral("absent.png"))).has_value());
    EXPECT_FALSE(AppIcon::imageAt(garbage).has_value());
    EXPECT_FALSE(AppIcon::imageAt(QStringLiteral(":/pellox/icons/absent.png")).has_value());
}

} // namespace
