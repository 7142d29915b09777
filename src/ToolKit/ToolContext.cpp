#include "ToolKit/ToolContext.h"

#include "ToolKit/ToolContainmentError.h"
#include "ToolKit/ToolError.h"

#include "Support/Paths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool isLexicallyWithin(const QString &location, const QString &folder)
{
    if (location == folder)
        return true;
    return location.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

bool isWithinBytes(const QByteArray &location, const QByteArray &folder)
{
    if (location == folder)
        return true;
    return location.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

// `location` relative to `folder`, which holds it lexically (both standardised).
QByteArray relativeBytes(const QString &location, const QString &folder)
{
    if (location == folder)
        return QByteArray();
    return QFile::encodeName(location.mid(folder.endsWith(QLatin1Char('/')) ? folder.size() : folder.size() + 1));
}

// Runs a file operation beneath `placement`'s folder; a path that leads out of
// it at this moment is the same refusal the check would have made.
template <typename Operation>
auto heldInside(const ToolContext::Placement &placement, Operation operation)
{
    try {
        return operation();
    } catch (const OutsideRootError &) {
        throw ToolContainmentError::outsideWorkspace(placement.location, placement.folder.folder());
    }
}

// An absolute path whose first component is "Users" or "home" names someone's
// home and is never taken as meant relative to the workspace.
bool isAbsoluteHomePath(const QString &path)
{
    qsizetype start = 0;
    while (start < path.size() && path.at(start) == QLatin1Char('/'))
        ++start;
    const auto end = path.indexOf(QLatin1Char('/'), start);
    const auto first = path.mid(start, end < 0 ? -1 : end - start);
    return first == QLatin1String("Users") || first == QLatin1String("home");
}

struct stat statusOf(const FileDescriptor &file)
{
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw std::system_error(errno, std::generic_category(), "stat");
    return status;
}

void setBlocking(const FileDescriptor &file)
{
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "fcntl");
}

QString kindOfFile(mode_t mode)
{
    if (S_ISFIFO(mode))
        return u"a FIFO (named pipe)"_s;
    if (S_ISSOCK(mode))
        return u"a socket"_s;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return u"a device"_s;
    if (S_ISDIR(mode))
        return u"a folder"_s;
    return u"not a regular file"_s;
}

ToolError notRegular(const QString &path, mode_t mode, const QString &done)
{
    return ToolError::badArguments(path + u" is "_s + kindOfFile(mode) + u", not a regular file — only regular files can be "_s
                                   + done);
}

// Opens the placement's file with O_NONBLOCK added, so a FIFO never holds the
// call waiting for its other end. A socket (or a FIFO nobody reads, opened for
// writing) cannot be opened at all (ENXIO): that is named for what it is.
FileDescriptor openNotWaiting(const ToolContext::Placement &placement, const QString &path, int flags,
                              const QString &done)
{
    return heldInside(placement, [&] {
        try {
            return placement.folder.open(placement.relative, flags | O_NONBLOCK, 0666);
        } catch (const OutsideRootError &) {
            throw;
        } catch (const std::system_error &error) {
            if (error.code().value() != ENXIO)
                throw;
            throw notRegular(path, placement.folder.status(placement.relative).st_mode, done);
        }
    });
}

} // namespace

ToolContext::ToolContext(QString workingDirectory)
    : ToolContext(std::move(workingDirectory), Options{})
{
}

ToolContext::ToolContext(QString workingDirectory, Options options)
    : workingDirectory(workingDirectory)
    , root(options.root.value_or(workingDirectory))
    , allowOutsideRoot(options.allowOutsideRoot)
    , readOnlyRoots(std::move(options.readOnlyRoots))
    , sandboxProfile(std::move(options.sandboxProfile))
    , extraEnv(std::move(options.extraEnv))
    , cancel(std::move(options.cancel))
    , redactOutput(std::move(options.redactOutput))
{
}

bool ToolContext::operator==(const ToolContext &other) const
{
    return workingDirectory == other.workingDirectory && root == other.root
        && allowOutsideRoot == other.allowOutsideRoot && readOnlyRoots == other.readOnlyRoots
        && sandboxProfile == other.sandboxProfile && extraEnv == other.extraEnv;
}

QString ToolContext::resolve(const QString &path) const
{
    if (path.startsWith(QLatin1Char('/')))
        return path;
    return joined(workingDirectory, path);
}

QString ToolContext::standardized(const QString &location)
{
    QString clean = QDir::cleanPath(location);
    // cleanPath keeps ".." that climb above "/"; the file system treats them as "/".
    while (clean == QLatin1String("/..") || clean.startsWith(QLatin1String("/../")))
        clean = clean.size() == 3 ? QStringLiteral("/") : clean.mid(3);
    return clean;
}

std::optional<QString> ToolContext::realPath(const QString &location)
{
    QString absolute = standardized(location);
    if (!absolute.startsWith(QLatin1Char('/')))
        absolute = standardized(joined(QDir::currentPath(), absolute));
    const auto real = Paths::realPath(QFile::encodeName(absolute));
    if (!real)
        return std::nullopt;
    return QFile::decodeName(*real);
}

bool ToolContext::isContained(const QString &location, const QString &folder)
{
    const QString lexicalLocation = standardized(location);
    const QString lexicalFolder = standardized(folder);
    if (!isLexicallyWithin(lexicalLocation, lexicalFolder))
        return false;
    // Judged on bytes: a name that is not UTF-8 must not be decoded into one
    // that means something else.
    const auto realLocation = Paths::realPath(QFile::encodeName(lexicalLocation));
    const auto realFolder = Paths::realPath(QFile::encodeName(lexicalFolder));
    return realLocation && realFolder && isWithinBytes(*realLocation, *realFolder);
}

QString ToolContext::resolveContained(const QString &path) const
{
    const QString candidate = standardized(resolve(path));
    if (allowOutsideRoot)
        return candidate;
    if (isContained(candidate, root))
        return candidate;
    // A model often writes workspace paths as "/src/main.c": when that absolute
    // location is not inside the workspace, take it as meant relative to the root.
    if (path.startsWith(QLatin1Char('/')) && !isAbsoluteHomePath(path)) {
        qsizetype start = 0;
        while (start < path.size() && path.at(start) == QLatin1Char('/'))
            ++start;
        const QString rerooted = standardized(joined(root, path.mid(start)));
        if (isContained(rerooted, root))
            return rerooted;
    }
    throw ToolContainmentError::outsideWorkspace(candidate, standardized(root));
}

QString ToolContext::resolveReadable(const QString &path) const
{
    const QString candidate = standardized(resolve(path));
    for (const QString &folder : readOnlyRoots) {
        if (isContained(candidate, folder))
            return candidate;
    }
    return resolveContained(path);
}

ToolContext::Placement ToolContext::placeContained(const QString &path) const
{
    const QString location = resolveContained(path);
    if (allowOutsideRoot)
        return Placement{BeneathRoot::unconfined(), QFile::encodeName(location), location};
    const QString folder = standardized(root);
    return Placement{BeneathRoot(folder), relativeBytes(location, folder), location};
}

ToolContext::Placement ToolContext::placeReadable(const QString &path) const
{
    const QString candidate = standardized(resolve(path));
    for (const QString &folder : readOnlyRoots) {
        if (isContained(candidate, folder)) {
            const QString standardFolder = standardized(folder);
            return Placement{BeneathRoot(standardFolder), relativeBytes(candidate, standardFolder), candidate};
        }
    }
    return placeContained(path);
}

FileDescriptor ToolContext::openForReading(const QString &path) const
{
    return openPlacedForReading(placeReadable(path), path);
}

FileDescriptor ToolContext::openPlacedForReading(const Placement &placement, const QString &path)
{
    // Without blocking: opening a FIFO for reading waits for a writer, which
    // would hold the call (and its thread) for ever.
    FileDescriptor file = openNotWaiting(placement, path, O_RDONLY, u"read"_s);
    const struct stat status = statusOf(file);
    // A folder opens; reading it fails as it always has, with EISDIR.
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        throw notRegular(path, status.st_mode, u"read"_s);
    setBlocking(file);
    return file;
}

FileDescriptor ToolContext::openForWriting(const QString &path) const
{
    const Placement placement = placeContained(path);
    heldInside(placement, [&] {
        const auto slash = placement.relative.lastIndexOf('/');
        if (slash > 0)
            placement.folder.createFolders(placement.relative.left(slash));
    });
    // Not truncated yet: what is there is looked at first.
    FileDescriptor file = openNotWaiting(placement, path, O_WRONLY | O_CREAT, u"written"_s);
    const struct stat status = statusOf(file);
    if (!S_ISREG(status.st_mode))
        throw notRegular(path, status.st_mode, u"written"_s);
    // A second name may lie outside the workspace: writing in place would change
    // that file too. The new content would reach every name, so none is written.
    if (status.st_nlink > 1)
        throw ToolError::denied(u"refused: "_s + path + u" has "_s + QString::number(status.st_nlink)
                                + u" hard links; writing it would change the file under its other names too"_s);
    if (::ftruncate(file.get(), 0) != 0)
        throw std::system_error(errno, std::generic_category(), "truncate");
    setBlocking(file);
    return file;
}

void ToolContext::createFolders(const QString &path) const
{
    const Placement placement = placeContained(path);
    heldInside(placement, [&] { placement.folder.createFolders(placement.relative); });
}

void ToolContext::move(const QString &from, const QString &to) const
{
    const Placement source = placeContained(from);
    const Placement destination = placeContained(to);
    heldInside(destination, [&] {
        const auto slash = destination.relative.lastIndexOf('/');
        if (slash > 0)
            destination.folder.createFolders(destination.relative.left(slash));
    });
    heldInside(source, [&] {
        source.folder.rename(source.relative, destination.relative, BeneathRoot::ExistingTarget::refuse);
    });
}

void ToolContext::remove(const QString &path) const
{
    const Placement placement = placeContained(path);
    heldInside(placement, [&] { placement.folder.remove(placement.relative); });
}

} // namespace pellox
