#pragma once

#include "AppUI/Kit/Shapes.h"
#include "AppUI/Kit/Theme.h"
#include "support/app/Screenshots.h"

#include <QCoreApplication>
#include <QImage>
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

// Every shown Kit::Divider in `window` is drawn in the separator colour of
// each scheme the window is switched to, dark first; the window ends in light.
// The dividers are looked up after each switch: a view may rebuild on one.
inline void expectDividersFollowTheScheme(QWidget &window)
{
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        Kit::applyScheme(&window, scheme);
        // A rebuild is queued on the switch, and widgets added to a shown layout show on the pass after.
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        qsizetype seen = 0;
        // Divider has no meta-object of its own, so findChildren<Divider *> would take every widget.
        for (QWidget *child : window.findChildren<QWidget *>()) {
            auto *divider = dynamic_cast<Kit::Divider *>(child);
            if (!divider || !divider->isVisibleTo(&window))
                continue;
            ++seen;
            const QPoint centre = divider->mapTo(&window, divider->rect().center()) * shot.devicePixelRatio();
            EXPECT_EQ(shot.pixelColor(centre), Kit::color(ColorRole::separator, divider))
                << (scheme == ColorScheme::dark ? "dark" : "light") << " at " << centre.x() << "," << centre.y();
        }
        EXPECT_GT(seen, 0);
    }
}

} // namespace pellox::test
