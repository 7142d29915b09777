#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>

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

} // namespace pellox::test
