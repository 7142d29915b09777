#pragma once

#include <QFile>
#include <QStringList>

namespace pellox::test {

// The files mapped into this process whose path contains `part` (say, an
// image format plugin's folder), each once. In a process that has run no
// other test (support/OwnProcess.h), what it finds was loaded by the test's
// own steps.
inline QStringList mappedLibraries(const QByteArray &part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("/proc/self/maps unreadable")};
    QStringList found;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (line.contains(part))
            found.append(QString::fromLatin1(line.mid(line.lastIndexOf(' ') + 1)));
    }
    found.removeDuplicates();
    return found;
}

} // namespace pellox::test
