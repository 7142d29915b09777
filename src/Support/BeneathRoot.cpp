#include "Support/BeneathRoot.h"

#include "Support/Paths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <linux/openat2.h>
#include <optional>
#include <string>
#include <sys/syscall.h>
#include <system_error>
#include <vector>

namespace pellox {

namespace {

constexpr int kMaxLinkExpansions = 40; // the kernel's own limit (ELOOP)
constexpr auto kResolveFlags = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;

[[noreturn]] void fail(int error, const char *operation, const QByteArray &path)
{
    throw std::system_error(error, std::generic_category(), std::string(operation) + " \"" + path.toStdString() + '"');
}

[[noreturn]] void failOutside(const QByteArray &path)
{
    throw OutsideRootError(EXDEV, std::generic_category(), "leaves the folder: \"" + path.toStdString() + '"');
}

QList<QByteArray> componentsOf(const QByteArray &path)
{
    QList<QByteArray> components;
    for (const QByteArray &part : path.split('/')) {
        if (!part.isEmpty() && part != ".")
            components.append(part);
    }
    return components;
}

// Components still to walk, the next one last.
void pushComponents(std::vector<QByteArray> &pending, const QByteArray &path)
{
    const QList<QByteArray> components = componentsOf(path);
    for (auto component = components.crbegin(); component != components.crend(); ++component)
        pending.push_back(*component);
}

qsizetype pendingLength(const std::vector<QByteArray> &pending)
{
    qsizetype length = 0;
    for (const QByteArray &part : pending)
        length += part.size() + 1;
    return length;
}

// The link's target, or none when `name` is not a link.
std::optional<QByteArray> readLinkAt(int folder, const QByteArray &name)
{
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    const auto length = ::readlinkat(folder, name.constData(), buffer.data(), buffer.size());
    if (length < 0) {
        if (errno == EINVAL)
            return std::nullopt;
        fail(errno, "readlink", name);
    }
    if (length == 0)
        fail(ENOENT, "readlink", name);
    if (length >= buffer.size())
        fail(ENAMETOOLONG, "readlink", name);
    buffer.truncate(length);
    return buffer;
}

// `path` below `folder` component by component, or none.
std::optional<QByteArray> remainderBelow(const QList<QByteArray> &path, const QList<QByteArray> &folder)
{
    if (path.size() < folder.size())
        return std::nullopt;
    for (qsizetype i = 0; i < folder.size(); ++i) {
        if (path.at(i) != folder.at(i))
            return std::nullopt;
    }
    return path.mid(folder.size()).join('/');
}

bool isLink(int fd)
{
    struct stat status;
    return ::fstat(fd, &status) == 0 && S_ISLNK(status.st_mode);
}

} // namespace

BeneathRoot::BeneathRoot(const QString &folder)
    : BeneathRoot(folder, Options{})
{
}

BeneathRoot::BeneathRoot(const QString &folder, Options options)
    : m_folder(QDir::cleanPath(folder))
    , m_folderBytes(QFile::encodeName(m_folder))
    , m_resolution(options.resolution)
    , m_confined(true)
{
    const int fd = ::open(m_folderBytes.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(errno, "open", m_folderBytes);
    m_root = std::make_shared<const FileDescriptor>(fd);
}

BeneathRoot BeneathRoot::unconfined()
{
    return BeneathRoot();
}

int BeneathRoot::rootFd() const
{
    return m_root ? m_root->get() : AT_FDCWD;
}

bool BeneathRoot::kernelResolvesBeneath()
{
    static const bool answers = [] {
        open_how how{};
        how.flags = O_PATH | O_CLOEXEC;
        how.resolve = kResolveFlags;
        const long fd = ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
        if (fd >= 0) {
            ::close(static_cast<int>(fd));
            return true;
        }
        return errno != ENOSYS && errno != EPERM;
    }();
    return answers;
}

bool BeneathRoot::usesOpenat2() const
{
    return m_resolution == Resolution::automatic && kernelResolvesBeneath();
}

FileDescriptor BeneathRoot::open(const QByteArray &path, int flags, mode_t mode) const
{
    if (path.contains('\0'))
        fail(EINVAL, "open", path);
    flags |= O_CLOEXEC;
    const char *name = path.isEmpty() ? "." : path.constData();
    if (!m_confined) {
        const int fd = ::openat(AT_FDCWD, name, flags, mode);
        if (fd < 0)
            fail(errno, "open", path);
        return FileDescriptor(fd);
    }
    if (usesOpenat2()) {
        open_how how{};
        how.flags = static_cast<__u64>(flags);
        // openat2 refuses a mode without a flag that creates.
        how.mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
        how.resolve = kResolveFlags;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const long fd = ::syscall(SYS_openat2, rootFd(), name, &how, sizeof how);
            if (fd >= 0)
                return FileDescriptor(static_cast<int>(fd));
            if (errno == EAGAIN) // a rename raced the kernel's check of ".."
                continue;
            if (errno == EXDEV)
                break;
            fail(errno, "open", path);
        }
        // The path meets an absolute link (or climbs out): the walk follows
        // absolute links whose targets lie inside the folder and refuses the rest.
    }
    return openByWalk(path, flags, mode);
}

FileDescriptor BeneathRoot::openByWalk(const QByteArray &path, int flags, mode_t mode) const
{
    if (path.startsWith('/'))
        failOutside(path);
    const bool followLast = !(flags & O_NOFOLLOW);
    std::vector<QByteArray> pending;
    pushComponents(pending, path);
    std::vector<FileDescriptor> folders; // the folders walked into below the root
    const auto current = [&] { return folders.empty() ? rootFd() : folders.back().get(); };
    const auto realParent = [&] {
        const QByteArray real = Paths::realPath(m_folderBytes).value_or(m_folderBytes);
        const auto slash = real.lastIndexOf('/');
        return slash <= 0 ? QByteArray("/") : real.left(slash);
    };
    int expansions = 0;

    // Replaces the link `name` in the current folder by its target; false when
    // `name` is not a link.
    const auto expand = [&](const QByteArray &name) {
        const auto target = readLinkAt(current(), name);
        if (!target)
            return false;
        if (++expansions > kMaxLinkExpansions)
            fail(ELOOP, "open", path);
        if (target->startsWith('/')) {
            pushComponents(pending, insideRemainder(*target));
            folders.clear();
        } else {
            pushComponents(pending, *target);
        }
        if (pendingLength(pending) >= PATH_MAX)
            fail(ENAMETOOLONG, "open", path);
        return true;
    };

    while (true) {
        if (pending.empty()) { // the path ends at a folder already walked into
            const int fd = ::openat(current(), ".", flags, mode);
            if (fd < 0)
                fail(errno, "open", path);
            return FileDescriptor(fd);
        }
        const QByteArray name = std::move(pending.back());
        pending.pop_back();
        if (name == "..") {
            if (!folders.empty()) {
                folders.pop_back();
                continue;
            }
            // Above the folder: the rest may come back in (as "../ws/src" does
            // from a root named ws). Judge it from the folder's real parent and
            // walk on from the folder when it does; each climb counts as a link.
            if (++expansions > kMaxLinkExpansions)
                fail(ELOOP, "open", path);
            QByteArray rest = realParent();
            while (!pending.empty()) {
                rest += '/' + pending.back();
                pending.pop_back();
            }
            pushComponents(pending, insideRemainder(rest));
            continue;
        }
        if (!pending.empty()) {
            const int fd = ::openat(current(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                folders.emplace_back(fd);
                continue;
            }
            const int error = errno;
            // A link to a folder is ENOTDIR here (O_PATH, O_NOFOLLOW), ELOOP elsewhere.
            if ((error == ENOTDIR || error == ELOOP) && expand(name))
                continue;
            fail(error, "open", path);
        }
        const int fd = ::openat(current(), name.constData(), flags | O_NOFOLLOW, mode);
        if (fd >= 0) {
            // O_PATH with O_NOFOLLOW opens a link itself rather than failing.
            if (followLast && (flags & O_PATH) && isLink(fd)) {
                ::close(fd);
                if (expand(name))
                    continue;
            }
            return FileDescriptor(fd);
        }
        const int error = errno;
        // A final link is ELOOP under O_NOFOLLOW, ENOTDIR when O_DIRECTORY is asked too.
        if (followLast && (error == ELOOP || error == ENOTDIR) && expand(name))
            continue;
        fail(error, "open", path);
    }
}

QByteArray BeneathRoot::insideRemainder(const QByteArray &absoluteTarget) const
{
    const QList<QByteArray> target = componentsOf(absoluteTarget);
    if (const auto remainder = remainderBelow(target, componentsOf(m_folderBytes)))
        return *remainder;
    // The target may name the folder by its real path, or reach it through
    // other links; what they lead to now only picks the place inside, which is
    // walked again from the root.
    const QByteArray realFolder = Paths::realPath(m_folderBytes).value_or(m_folderBytes);
    if (const auto remainder = remainderBelow(target, componentsOf(realFolder)))
        return *remainder;
    if (const auto real = Paths::realPath(absoluteTarget)) {
        if (const auto remainder = remainderBelow(componentsOf(*real), componentsOf(realFolder)))
            return *remainder;
    }
    failOutside(absoluteTarget);
}

FileDescriptor BeneathRoot::openForReading(const QByteArray &path) const
{
    // Without waiting: a FIFO opened for reading waits for a writer for ever.
    FileDescriptor file = open(path, O_RDONLY | O_NONBLOCK);
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        fail(errno, "stat", path);
    if (S_ISDIR(status.st_mode))
        fail(EISDIR, "open", path);
    if (!S_ISREG(status.st_mode))
        throw std::system_error(EINVAL, std::generic_category(), "\"" + path.toStdString() + "\" is not a regular file");
    return file;
}

FileDescriptor BeneathRoot::openForWriting(const QByteArray &path) const
{
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
}

struct stat BeneathRoot::status(const QByteArray &path) const
{
    const FileDescriptor fd = open(path, O_PATH);
    struct stat status;
    if (::fstat(fd.get(), &status) != 0)
        fail(errno, "stat", path);
    return status;
}

BeneathRoot::Parent BeneathRoot::openParent(const QByteArray &path) const
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == '/')
        --end;
    const QByteArray trimmed = path.left(end);
    const auto slash = trimmed.lastIndexOf('/');
    QByteArray name = trimmed.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == ".." || name.contains('\0'))
        fail(EINVAL, "resolve", path);
    const QByteArray parent = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : trimmed.left(slash);
    return Parent{open(parent, O_PATH | O_DIRECTORY), std::move(name)};
}

void BeneathRoot::createFolders(const QByteArray &path, mode_t mode) const
{
    qsizetype start = 0;
    while (start < path.size()) {
        auto end = path.indexOf('/', start);
        if (end < 0)
            end = path.size();
        const QByteArray component = path.mid(start, end - start);
        if (!component.isEmpty() && component != "." && component != "..") {
            const QByteArray prefix = path.left(end);
            const Parent parent = openParent(prefix);
            if (::mkdirat(parent.folder.get(), parent.name.constData(), mode) != 0 && errno != EEXIST)
                fail(errno, "mkdir", prefix);
        }
        start = end + 1;
    }
}

void BeneathRoot::rename(const QByteArray &from, const QByteArray &to, ExistingTarget existing) const
{
    const Parent source = openParent(from);
    const Parent destination = openParent(to);
    const unsigned flags = existing == ExistingTarget::refuse ? RENAME_NOREPLACE : 0;
    if (::renameat2(source.folder.get(), source.name.constData(), destination.folder.get(),
                    destination.name.constData(), flags)
        != 0)
        fail(errno, "rename", from);
}

void BeneathRoot::remove(const QByteArray &path) const
{
    const Parent parent = openParent(path);
    if (::unlinkat(parent.folder.get(), parent.name.constData(), 0) == 0)
        return;
    if (errno == EISDIR && ::unlinkat(parent.folder.get(), parent.name.constData(), AT_REMOVEDIR) == 0)
        return;
    fail(errno, "remove", path);
}

} // namespace pellox
