#pragma once

#include <QByteArray>
#include <QTemporaryDir>

namespace bench {

// Before the application is made: no display, and the settings the view
// models read and write kept in `scratch`, away from the user's.
inline void useOffscreenSettings(const QTemporaryDir &scratch)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toUtf8());
}

} // namespace bench
