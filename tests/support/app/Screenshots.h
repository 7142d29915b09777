#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QWidget>

namespace pellox::test {

// Saves what a widget shows as <build folder>/screenshots/<name>.png for a
// person to look at; the test binaries live in <build folder>/tests. Returns
// the file's path, empty when it could not be written.
inline QString saveScreenshot(QWidget &widget, const QString &name)
{
    QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    if (!folder.mkpath(QStringLiteral(".")))
        return {};
    const QString path = folder.absoluteFilePath(name + QStringLiteral(".png"));
    return widget.grab().save(path) ? path : QString();
}

} // namespace pellox::test
