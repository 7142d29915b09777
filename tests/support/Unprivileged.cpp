#include "support/Unprivileged.h"

#include "Support/ChildProcess.h"
#include "support/OwnProcess.h"

#include <QDir>
#include <QFileInfo>
#include <pwd.h>
#include <sys/stat.h>

namespace pellox::test {

namespace {

using namespace Qt::StringLiterals;

// The unprivileged user a root run's probe becomes.
constexpr uid_t kNobody = 65534;
constexpr int kRead = 4;
constexpr int kEnter = 1;

// The permission bits a file's mode gives "nobody", whose one group is
// "nogroup" (setpriv clears the others).
int nobodysBits(const struct stat &status)
{
    if (status.st_uid == kNobody)
        return int(status.st_mode >> 6) & 7;
    if (status.st_gid == kNobody)
        return int(status.st_mode >> 3) & 7;
    return int(status.st_mode) & 7;
}

QString ownerOf(const struct stat &status)
{
    if (const passwd *user = ::getpwuid(status.st_uid); user && user->pw_name)
        return QString::fromLocal8Bit(user->pw_name);
    return QString::number(status.st_uid);
}

// Why "nobody" cannot reach `path` with `wanted` bits on it and enter every
// folder above it ("/root is 0700, root's"), or nothing when it can. The
// folders are looked at from the root down, so that the first closed one is
// named.
std::optional<QString> closedToNobody(const QString &path, int wanted)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return path + u" does not exist"_s;
    const QStringList parts = canonical.split(u'/', Qt::SkipEmptyParts);
    QString at = u"/"_s;
    for (qsizetype i = -1; i < parts.size(); ++i) {
        if (i >= 0)
            at = (i == 0 ? QString() : at) + u'/' + parts[i];
        struct stat status {};
        if (::stat(QFile::encodeName(at).constData(), &status) != 0)
            return at + u" cannot be looked at"_s;
        const int needed = i == parts.size() - 1 ? wanted : kEnter;
        if ((nobodysBits(status) & needed) != needed)
            return u"%1 is %2, %3's"_s.arg(at, QString::asprintf("%04o", unsigned(status.st_mode & 07777)),
                                           ownerOf(status));
    }
    return std::nullopt;
}

bool writableFolder(const QString &path)
{
    return QFileInfo(path).isDir() && ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

// A link to `from` at `to`, else a copy with its mode: the probe's own name
// for the file, in a folder it can enter.
bool stage(const QString &from, const QString &to)
{
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
}

std::optional<std::string> rerun(const char *variable, const std::optional<QString> &value)
{
    if (::geteuid() != 0)
        return "needs root to run a child as another user";
    const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
    if (setpriv.isEmpty())
        return "running as root without setpriv: no unprivileged user";

    // What the probe runs: this binary, and under it the reaper of every
    // command, where "nobody" can reach them.
    QString program = QCoreApplication::applicationFilePath();
    const QString reaper = ChildProcess::reaperPath();
    std::optional<QString> closed = closedToNobody(program, kRead | kEnter);
    if (!closed && !reaper.isEmpty())
        closed = closedToNobody(reaper, kRead | kEnter);
    std::optional<QTemporaryDir> folder;
    if (closed || !value) {
        QString why;
        QString parent = scratchParent(true, &why);
        // Only the probe's scratch has to be outside the temporary folders;
        // the probe itself runs on the host.
        if (parent.isEmpty() && value && writableFolder(QDir::tempPath())
            && !closedToNobody(QDir::tempPath(), kEnter))
            parent = QDir::tempPath();
        if (parent.isEmpty()) {
            ADD_FAILURE() << (closed ? u"\"nobody\" cannot reach what the probe runs (%1), and there is no folder "
                                       u"to stage it in: %2"_s.arg(*closed, why)
                                     : QString::fromStdString(noScratch(true)))
                                 .toStdString();
            return std::nullopt;
        }
        folder.emplace(parent + u"/pellox-nobody-XXXXXX"_s);
        if (!folder->isValid()) {
            ADD_FAILURE() << "cannot make the probe's folder in " << parent.toStdString() << ": "
                          << folder->errorString().toStdString();
            return std::nullopt;
        }
        if (!QFile::setPermissions(folder->path(), QFile::Permissions(0x7755))) {
            ADD_FAILURE() << "cannot open " << folder->path().toStdString() << " to \"nobody\"";
            return std::nullopt;
        }
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString given = value.value_or(QString());
    if (!value) {
        given = folder->path() + u"/scratch"_s;
        if (!QDir().mkdir(given) || ::chown(QFile::encodeName(given).constData(), kNobody, kNobody) != 0) {
            ADD_FAILURE() << "cannot give " << given.toStdString() << " to \"nobody\"";
            return std::nullopt;
        }
    }
    environment.insert(QString::fromLatin1(variable), given);
    QString workingDirectory;
    if (closed) {
        // The build's layout (the reaper one folder above the test binaries),
        // so that what the binary finds beside itself is found here too.
        const QString staged = folder->path() + u"/tests/"_s + QFileInfo(program).fileName();
        if (!QDir().mkdir(folder->path() + u"/tests"_s) || !stage(program, staged)) {
            ADD_FAILURE() << "cannot stage " << program.toStdString() << " in " << folder->path().toStdString();
            return std::nullopt;
        }
        program = staged;
        if (!reaper.isEmpty()) {
            const QString stagedReaper = folder->path() + u"/pellox-reaper"_s;
            if (!stage(reaper, stagedReaper)) {
                ADD_FAILURE() << "cannot stage " << reaper.toStdString() << " in " << folder->path().toStdString();
                return std::nullopt;
            }
            environment.insert(u"PELLOX_TEST_REAPER"_s, stagedReaper);
        }
        // The build's folder, where a test starts, is as closed as the rest.
        workingDirectory = folder->path();
    }
    expectPassesInAChild(environment, {setpriv, u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, program},
                         workingDirectory);
    return std::nullopt;
}

} // namespace

bool insideTemporaryFolder(const QString &path)
{
    for (const QString &folder : {u"/tmp"_s, u"/var/tmp"_s}) {
        if (path == folder || path.startsWith(folder + u'/'))
            return true;
    }
    return false;
}

QString scratchParent(bool forNobody, QString *why)
{
    QStringList candidates{QCoreApplication::applicationDirPath()};
    if (const passwd *user = ::getpwuid(::geteuid()); user && user->pw_dir) {
        // A user's cache is theirs to make, as any program of theirs would.
        const QString cache = QFile::decodeName(user->pw_dir) + u"/.cache"_s;
        if (!QFileInfo(cache).exists() && writableFolder(QFile::decodeName(user->pw_dir)))
            QDir().mkdir(cache, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        candidates << cache;
    }
    candidates << u"/var/cache"_s;
    QStringList lacks;
    for (const QString &candidate : std::as_const(candidates)) {
        const QString folder = QFileInfo(candidate).canonicalFilePath();
        if (folder.isEmpty()) {
            lacks << candidate + u" does not exist"_s;
        } else if (insideTemporaryFolder(folder)) {
            lacks << folder + u" is in a temporary folder"_s;
        } else if (!writableFolder(folder)) {
            lacks << folder + u" cannot be written"_s;
        } else if (const auto closed = forNobody ? closedToNobody(folder, kEnter) : std::nullopt) {
            lacks << folder + u" is closed to \"nobody\" ("_s + *closed + u')';
        } else {
            return folder;
        }
    }
    if (why)
        *why = lacks.join(u"; "_s);
    return {};
}

std::optional<QTemporaryDir> makeScratch(bool forNobody)
{
    const QString parent = scratchParent(forNobody);
    if (parent.isEmpty())
        return std::nullopt;
    std::optional<QTemporaryDir> scratch;
    scratch.emplace(parent + u"/pellox-sandbox-scratch-XXXXXX"_s);
    if (!scratch->isValid())
        return std::nullopt;
    return scratch;
}

std::string noScratch(bool forNobody)
{
    QString why;
    scratchParent(forNobody, &why);
    return u"no folder outside the temporary folders to hold the probe's files (%1): the sandbox's writes could "
           u"not be told from refused ones"_s.arg(why)
        .toStdString();
}

std::optional<std::string> rerunAsNobody(const char *variable, const QString &value)
{
    return rerun(variable, value);
}

std::optional<std::string> rerunAsNobody(const char *variable, NobodyScratch)
{
    return rerun(variable, std::nullopt);
}

} // namespace pellox::test
