#pragma once

#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace pellox::test {

// An xdg-open first on PATH for as long as it lives: it opens nothing and
// records each address it is given, one a line, so a test sees what the
// application asked the browser to show.
class RecordingXdgOpen {
public:
    RecordingXdgOpen()
        : m_log(m_folder.path(QStringLiteral("opened.txt"))),
          m_script(m_folder.write(QStringLiteral("bin/xdg-open"),
                                  "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + m_log.toUtf8() + "'\n")),
          m_path("PATH", (m_folder.path(QStringLiteral("bin")) + u':' + qEnvironmentVariable("PATH")).toUtf8())
    {
        QFile::setPermissions(m_script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QStringList opened() const
    {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    TempWorkspace m_folder;
    QString m_log;
    QString m_script;
    ScopedEnv m_path;
};

} // namespace pellox::test
