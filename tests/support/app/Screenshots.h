#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <cstdlib>

namespace pellox::test {

// Where <name>.png goes under <build folder>/screenshots ("<test>/<state>"
// makes a folder per test); the test binaries live in <build folder>/tests.
// Empty when the folder cannot be made.
inline QString screenshotPath(const QString &name)
{
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    const QString path = folder.absoluteFilePath(name + QStringLiteral(".png"));
    return QFileInfo(path).dir().mkpath(QStringLiteral(".")) ? path : QString();
}

// Saves what a widget shows as <build folder>/screenshots/<name>.png for a
// person to look at. Returns the file's path, empty when it could not be
// written.
inline QString saveScreenshot(QWidget &widget, const QString &name)
{
    const QString path = screenshotPath(name);
    return !path.isEmpty() && widget.grab().save(path) ? path : QString();
}

// What the X server shows of a widget's window, in the window's coordinates:
// the pixels as composed on the screen, where QWidget::grab paints the
// widgets again (and can show a web page that the screen does not).
inline QImage onScreen(QWidget &widget)
{
    QWidget *window = widget.window();
    QScreen *screen = window->screen();
    if (!screen)
        return {};
    return screen->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The same, saved as <build folder>/screenshots/<name>.png.
inline QString saveOnScreen(QWidget &widget, const QString &name)
{
    const QString path = screenshotPath(name);
    return !path.isEmpty() && onScreen(widget).save(path) ? path : QString();
}

// What the X server shows where the widget lies, read back from the screen
// rather than rendered again (`QWidget::grab` paints the widget anew and can
// show what the screen does not).
inline QImage screenPixels(const QWidget &widget)
{
    const QRect area(widget.mapToGlobal(QPoint(0, 0)), widget.size());
    return widget.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// Whether a pixel is ink over `background`: a colour well apart from it.
inline bool isInk(QRgb pixel, QRgb background)
{
    return std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background)) +
               std::abs(qBlue(pixel) - qBlue(background)) >
           90;
}

// The lines of text the screen shows over `widget`: bands of pixel rows that
// hold ink (a colour well apart from the one at the widget's bottom-right
// corner, its background), as the X server shows them. A text whose lines
// never touch (no ascenders or descenders) gives one band a line.
inline int textLinesOnScreen(const QWidget &widget)
{
    const QImage shown = screenPixels(widget).convertToFormat(QImage::Format_RGB32);
    if (shown.isNull())
        return -1;
    const QRgb background = shown.pixel(shown.width() - 1, shown.height() - 1);
    const auto inked = [&](int y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (isInk(shown.pixel(x, y), background))
                return true;
        }
        return false;
    };
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < shown.height(); ++y) {
        const bool ink = inked(y);
        if (ink && !inBand)
            ++bands;
        inBand = ink;
    }
    return bands;
}

} // namespace pellox::test
