#pragma once

#include "Support/FileDescriptor.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <system_error>

namespace pellox {

// A path that leads out of a BeneathRoot's folder (errno EXDEV). Its own type,
// because rename(2) also answers EXDEV when a move crosses file systems.
class OutsideRootError : public std::system_error {
public:
    using std::system_error::system_error;
};

// A folder opened once, beneath which paths are opened, created, renamed and
// removed without ever leaving it. Every call resolves its path again from the
// folder's descriptor, and the kernel refuses each step out of it (openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS), so a link swapped after a
// containment check cannot carry the operation elsewhere. Links are followed
// while they lead inside, absolute ones and ones that climb out and back in
// included: their targets are resolved again relative to the folder.
//
// Where the kernel has no openat2 (ENOSYS, or EPERM from a seccomp filter;
// probed once), the same resolution runs one component at a time with openat,
// O_NOFOLLOW and readlinkat.
//
// Paths are relative to the folder, in the file system's bytes; "" and "." are
// the folder itself. Failures throw std::system_error carrying the errno
// (OutsideRootError when the path leads out of the folder), ELOOP after 40
// links, ENAMETOOLONG when links expand past PATH_MAX.
class BeneathRoot {
public:
    enum class Resolution {
        automatic,     // openat2 where the kernel offers it, else the walk
        componentWalk, // always the walk (tests and benchmarks of the fallback)
    };
    struct Options {
        Resolution resolution = Resolution::automatic;
    };

    // Opens `folder` (links in its own path are followed: the folder is trusted).
    explicit BeneathRoot(const QString &folder);
    BeneathRoot(const QString &folder, Options options);

    // No confinement: paths are taken as they stand (absolute, or relative to the
    // current directory) and the calls are the plain ones.
    static BeneathRoot unconfined();

    const QString &folder() const { return m_folder; }
    bool isConfined() const { return m_confined; }

    // open(2) beneath the folder; O_CLOEXEC is always added.
    FileDescriptor open(const QByteArray &path, int flags, mode_t mode = 0) const;
    // A regular file only, opened without waiting (O_NONBLOCK): a folder fails
    // with EISDIR, a FIFO, device or socket with EINVAL.
    FileDescriptor openForReading(const QByteArray &path) const;
    // Creates the file (0666 less the umask) or truncates it.
    FileDescriptor openForWriting(const QByteArray &path) const;

    // What the path leads to, links followed.
    struct stat status(const QByteArray &path) const;

    // Creates the folder and every missing folder above it; existing ones are fine.
    void createFolders(const QByteArray &path, mode_t mode = 0777) const;

    enum class ExistingTarget { replace, refuse };
    // Renames the last component of `from` (a link is renamed, not followed).
    // With `refuse`, an existing `to` fails with EEXIST.
    void rename(const QByteArray &from, const QByteArray &to, ExistingTarget existing) const;

    // Removes a file, a link (not its target) or an empty folder.
    void remove(const QByteArray &path) const;

    // Whether this kernel answers openat2, asked once per process.
    static bool kernelResolvesBeneath();

private:
    BeneathRoot() = default;

    struct Parent {
        FileDescriptor folder;
        QByteArray name;
    };
    int rootFd() const;
    bool usesOpenat2() const;
    FileDescriptor openByWalk(const QByteArray &path, int flags, mode_t mode) const;
    Parent openParent(const QByteArray &path) const;
    QByteArray insideRemainder(const QByteArray &absoluteTarget) const;

    std::shared_ptr<const FileDescriptor> m_root; // shared: copies keep one descriptor
    QString m_folder;
    QByteArray m_folderBytes; // as given, standardised
    Resolution m_resolution = Resolution::automatic;
    bool m_confined = false;
};

} // namespace pellox
