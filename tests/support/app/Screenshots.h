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

// Saves what a widget shows as <build folder>/screenshots/<name>.png for a
// person to look at ("<test>/<state>" makes a folder per test); the test
// binaries live in <build folder>/tests. Returns the file's path, empty when
// it could not be written.
inline QString saveScreenshot(QWidget &widget, const QString &name)
{
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    const QString path = folder.absoluteFilePath(name + QStringLiteral(".png"));
    if (!QFileInfo(path).dir().mkpath(QStringLiteral(".")))
        return {};
    return widget.grab().save(path) ? path : QString();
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
