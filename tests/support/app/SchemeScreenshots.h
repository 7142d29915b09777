#pragma once

#include "AppUI/Kit/Theme.h"
#include "support/app/Screenshots.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace pellox::test {

// Saves `window` as <Suite.Test>/<state>-light.png and -dark.png, switching
// its scheme for each and back to light after.
inline void saveInBothSchemes(QWidget &window, const QString &state)
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString folder = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
    for (const auto &[scheme, name] : {std::pair{ColorScheme::light, QStringLiteral("light")},
                                       std::pair{ColorScheme::dark, QStringLiteral("dark")}}) {
        Kit::applyScheme(&window, scheme);
        QCoreApplication::processEvents();
        EXPECT_FALSE(saveScreenshot(window, folder + u'/' + state + u'-' + name).isEmpty());
    }
    Kit::applyScheme(&window, ColorScheme::light);
    QCoreApplication::processEvents();
}

} // namespace pellox::test
