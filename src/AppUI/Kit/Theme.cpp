#include "AppUI/Kit/Theme.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>
#include <atomic>

namespace pellox::Kit {

namespace {
std::atomic<bool> animations{true};
}

QPalette palette(ColorScheme scheme)
{
    Q_UNUSED(scheme);
    return QApplication::style()->standardPalette();
}

void applyScheme(QWidget *window, ColorScheme scheme)
{
    window->setPalette(palette(scheme));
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
