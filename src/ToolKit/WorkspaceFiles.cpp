/*
 * Reads whole files and replaces them by renaming a finished temporary file over them, within the
 * folder where a ToolContext places the path. Both text readers go through readBytes and differ in
 * how they report failure: one throws, the other mostly answers with none. replaceFile first asks
 * gitFolderRefusal, then takes the link-free target from destinationOf and does its work through
 * the placement's BeneathRoot.
 */
#include "ToolKit/WorkspaceFiles.h"

#include "ToolKit/ToolContainmentError.h"
#include "ToolKit/ToolError.h"

#include "Support/BeneathRoot.h"
#include "Support/Paths.h"
#include "Support/Text.h"

#include <QFile>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellox::WorkspaceFiles {

using namespace Qt::StringLiterals;

namespace {

// The slash added to the folder keeps similar names apart: /a/bc is not within /a/b, because it
// does not start with /a/b/. A folder that already ends in a slash, such as /, is used as it is.
bool isWithin(const QByteArray &location, const QByteArray &folder)
{
    if (location == folder)
        return true;
    return location.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

// Cuts by length alone, so the location must already have passed isWithin. For /a/b/c in /a/b it
// drops 4 + 1 bytes and leaves "c"; the folder itself gives an empty path.
QByteArray relativeTo(const QByteArray &location, const QByteArray &folder)
{
    if (location == folder)
        return {};
    return location.mid(folder.endsWith('/') ? folder.size() : folder.size() + 1);
}

// Compares whole components, so .gitignore does not match while sub/.GIT/config does; case is
// ignored because some file systems treat both spellings as one folder.
bool namesGitFolder(const QByteArray &path)
{
    for (const QByteArray &component : path.split('/')) {
        if (component.compare(".git", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Where a change to `path` lands: the placement's folder and, relative to it,
// the location with every link resolved (the target a write through a link
// replaces). The containment check already required that target to lie beneath
// the root; it is resolved again here because the check ran on its own.
struct Destination {
    ToolContext::Placement placement;
    QByteArray target;
};

Destination destinationOf(const ToolContext &context, const QString &path)
{
    ToolContext::Placement placement = context.placeContained(path);
    const auto real = Paths::realPath(QFile::encodeName(placement.location));
    // Without confinement there is no folder to compare with: the target is the real path, or the
    // placement's own path when that cannot be resolved.
    if (!placement.folder.isConfined())
        return Destination{placement, real.value_or(placement.relative)};
    const auto realFolder = Paths::realPath(QFile::encodeName(placement.folder.folder()));
    // Both sides are resolved first, so a workspace that is itself reached through a link still
    // matches. A side that cannot be resolved is refused like a location outside.
    if (!real || !realFolder || !isWithin(*real, *realFolder))
        throw ToolContainmentError::outsideWorkspace(placement.location, placement.folder.folder());
    return Destination{placement, relativeTo(*real, *realFolder)};
}

// Runs the operation and rethrows an escape from the root as the containment error callers expect;
// its result and other exceptions pass through unchanged.
template <typename Operation>
auto heldInside(const ToolContext::Placement &placement, Operation operation)
{
    try {
        return operation();
    } catch (const OutsideRootError &) {
        throw ToolContainmentError::outsideWorkspace(placement.location, placement.folder.folder());
    }
}

[[noreturn]] void throwErrno(int error, const char *what)
{
    throw std::system_error(error, std::generic_category(), what);
}

void writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    // One write may take only part of the data: if 4 of 10 bytes are taken, the next round offers
    // the remaining 6. An interrupted call is repeated from the same position.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(errno, "write");
        }
        data += written;
        left -= written;
    }
}

QByteArray readAll(int fd)
{
    QByteArray bytes;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode))
        throwErrno(EISDIR, "read");
    // The size only saves reallocations. The loop still reads until end of file, because a file
    // may grow meanwhile or, as in /proc, report a size of 0.
    if (status.st_size > 0)
        bytes.reserve(qsizetype(status.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(errno, "read");
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

} // namespace

QByteArray readBytes(const ToolContext &context, const QString &path)
{
    const FileDescriptor file = ToolContext::openPlacedForReading(context.placeContained(path), path);
    return readAll(file.get());
}

QString readText(const ToolContext &context, const QString &path, const QString &action)
{
    QByteArray bytes;
    try {
        bytes = readBytes(context, path);
    } catch (const ToolContainmentError &) {
        // Goes out unchanged, so the caller can tell a containment failure from a mapped file
        // error.
        throw;
    } catch (const std::system_error &error) {
        throw mapFileError(error.code(), path, action);
    }
    auto text = Text::decodeUtf8(bytes);
    if (!text)
        throw ToolError::badArguments(path + u" is not valid UTF-8 text — this tool changes text files only"_s);
    return *text;
}

std::optional<QString> readTextIfAny(const ToolContext &context, const QString &path)
{
    try {
        return Text::decodeUtf8(readBytes(context, path));
    } catch (const ToolContainmentError &) {
        // Must come before the handlers that answer with none, or a path outside the root would
        // pass for an unreadable file.
        throw;
    } catch (const ToolError &) { // not a regular file
        return std::nullopt;
    } catch (const std::system_error &) {
        return std::nullopt;
    }
}

std::optional<QString> gitFolderRefusal(const ToolContext &context, const QString &path)
{
    const Destination destination = destinationOf(context, path);
    // Both spellings matter: a link named notes that leads to .git/config is caught by its target,
    // and a .git that is itself a link to elsewhere by the path as placed.
    if (namesGitFolder(destination.placement.relative) || namesGitFolder(destination.target))
        return u"refused: "_s + path + u" is inside a .git folder (git runs programs from there outside every sandbox)"_s;
    return std::nullopt;
}

void replaceFile(const ToolContext &context, const QString &path, const QByteArray &bytes, ReplaceOptions options)
{
    if (const auto refusal = gitFolderRefusal(context, path))
        throw ToolError::denied(*refusal);
    const Destination destination = destinationOf(context, path);
    const BeneathRoot &folder = destination.placement.folder;
    const QByteArray &target = destination.target;
    // An empty target is the workspace folder itself; neither it nor / has a file name to split
    // off below.
    if (target.isEmpty() || target == "/")
        throwErrno(EISDIR, "replace");
    // For src/a.txt the parent is "src" and the name "a.txt"; without a slash the parent stays
    // empty.
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray parent = slash >= 0 ? target.left(slash) : QByteArray();
    const QByteArray name = slash >= 0 ? target.mid(slash + 1) : target;

    heldInside(destination.placement, [&] {
        if (options.createFolders && !parent.isEmpty())
            folder.createFolders(parent);

        // Stays empty only on ENOENT, which marks a new file; any other failure to look at the
        // target ends the replacement before anything is written.
        std::optional<struct stat> existing;
        try {
            existing = folder.status(target);
        } catch (const OutsideRootError &) {
            throw;
        } catch (const std::system_error &error) {
            if (error.code().value() != ENOENT)
                throw;
        }
        if (existing && S_ISDIR(existing->st_mode))
            throwErrno(EISDIR, "replace");

        // Hidden beside the file, so the rename stays on one file system.
        const QByteArray temporaryName = '.' + name + ".pellox-"
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
        // With a UUID U, src/a.txt gets the temporary src/.a.txt.pellox-U.
        const QByteArray temporary = parent.isEmpty() ? temporaryName : parent + '/' + temporaryName;
        // A new file gets 0666 less the umask, as any program's would; a replaced one keeps its mode.
        FileDescriptor file = folder.open(temporary, O_WRONLY | O_CREAT | O_EXCL, existing ? 0600 : 0666);
        // The temporary file exists from here on, so every failure must pass through the handler
        // that removes it.
        try {
            if (existing) {
                // Only possible with the privilege to; the file otherwise becomes the writer's.
                // Before the mode, because a change of owner clears the set-id bits.
                [[maybe_unused]] const int owned = ::fchown(file.get(), existing->st_uid, existing->st_gid);
                // The mask keeps the permission, set-id and sticky bits and drops the file type:
                // 0100644 becomes 0644.
                if (::fchmod(file.get(), existing->st_mode & 07777) != 0)
                    throwErrno(errno, "fchmod");
            }
            writeAll(file.get(), bytes);
            // Must precede the rename: otherwise a crash could leave the new name pointing at data
            // that never reached the disk.
            if (::fsync(file.get()) != 0)
                throwErrno(errno, "fsync");
            // Ownership is given up before closing, so the handler's reset cannot close the same
            // number twice. EINTR is accepted because Linux has released the descriptor by then.
            const int fd = file.release();
            if (::close(fd) != 0 && errno != EINTR)
                throwErrno(errno, "close");
            folder.rename(temporary, target, BeneathRoot::ExistingTarget::replace);
        } catch (...) {
            file.reset();
            try {
                folder.remove(temporary);
            } catch (const std::exception &) {
                // Already gone, or never made: nothing to clean up.
            }
            // Rethrows the original failure; an error while removing the temporary file does not
            // replace it.
            throw;
        }
    });
}

} // namespace pellox::WorkspaceFiles
