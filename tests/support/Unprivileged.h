#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace pellox::test {

// Whether `path` lies in one of the temporary folders that a sandboxed
// command gets fresh (its /tmp is never the host's).
bool insideTemporaryFolder(const QString &path);

// Where a probe's files go: a folder outside the temporary folders that this
// user may write (so that what the sandbox refuses can be told from what it
// lets through), and with `forNobody` one that "nobody" can enter too. Beside
// the test binary when that is such a place, else in the user's cache, else in
// /var/cache (a root's home is closed to others). Empty when there is none;
// `why` then says, in one line, what each of those folders lacks.
QString scratchParent(bool forNobody, QString *why = nullptr);

// A scratch folder there, 0700 (QTemporaryDir's mode), removed with it; none
// when scratchParent has no place.
std::optional<QTemporaryDir> makeScratch(bool forNobody);

// The one line a test fails with when makeScratch has no place: which
// folders were looked at and why none would do.
std::string noScratch(bool forNobody);

// The value rerunAsNobody gives the probe in place of one of the caller's: a
// scratch folder of the probe's own (owned by "nobody", outside the temporary
// folders), removed once the probe is done.
struct NobodyScratch {};

// For a test of permission denial, which root never meets: runs the current
// test again as "nobody" through setpriv, with `variable` set to `value`, and
// checks that the child passed. The child sees the variable and is the probe.
// Gives why the test is to be skipped instead when there is no one to become.
//
// The probe runs this test binary and the build's reaper. When "nobody"
// cannot reach them where they are (a checkout under a folder only its owner
// may enter), both are staged first into a folder others can enter, where
// scratchParent finds one; without one the test fails with one line naming
// the closed folder, and there is nothing to skip.
std::optional<std::string> rerunAsNobody(const char *variable, const QString &value);
std::optional<std::string> rerunAsNobody(const char *variable, NobodyScratch);

// The bytes this process has read so far, by its procfs io record (rchar),
// or -1 when that cannot be read.
inline qint64 bytesReadByThisProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace pellox::test
