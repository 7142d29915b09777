#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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

} // namespace pellox::test
