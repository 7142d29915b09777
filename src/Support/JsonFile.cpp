#include "Support/JsonFile.h"
#include "Support/BoundedRead.h"
#include "Support/Error.h"
#include "Support/Paths.h"
#include "Support/Replaceable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <optional>
#include <utility>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellox::JsonFile {

QJsonDocument read(const QString &path, qint64 cap)
{
    const QByteArray bytes = BoundedRead::readFile(path, cap);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(QStringLiteral("%1 is not valid JSON: %2 at offset %3").arg(path, error.errorString(), QString::number(error.offset)));
    return document;
}

QJsonObject readObject(const QString &path, qint64 cap)
{
    const QJsonDocument document = read(path, cap);
    if (!document.isObject())
        throw DecodeError(QStringLiteral("%1 does not hold a JSON object").arg(path));
    return document.object();
}

QByteArray encode(const QJsonDocument &document)
{
    // QJsonObject keeps its keys sorted, so Indented output is already key-sorted.
    return document.toJson(QJsonDocument::Indented);
}

namespace {

[[noreturn]] void failWrite(const QString &path, int code)
{
    throw IoError(QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code))));
}

// The temporary file's name beside the file it replaces, as QSaveFile names
// its own: "<name>.XXXXXX", which no store lists as one of its files. Drawn
// from the system's generator: processes forked from one another (writers of
// one store) would draw the same names from a generator they share.
QByteArray temporaryName(const QByteArray &name)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray suffix(6, Qt::Uninitialized);
    for (char &letter : suffix)
        letter = kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters - 1))];
    return name + '.' + suffix;
}

mode_t modeOf(QFileDevice::Permissions permissions)
{
    const std::pair<QFileDevice::Permission, mode_t> bits[] = {
        {QFileDevice::ReadOwner, S_IRUSR}, {QFileDevice::WriteOwner, S_IWUSR}, {QFileDevice::ExeOwner, S_IXUSR},
        {QFileDevice::ReadGroup, S_IRGRP}, {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH}, {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH},
    };
    mode_t mode = 0;
    for (const auto &[permission, bit] : bits)
        mode |= permissions.testFlag(permission) ? bit : 0;
    return mode;
}

void writeWith(const QString &path, const QByteArray &bytes, std::optional<QFileDevice::Permissions> permissions)
{
    // A folder that cannot be made is reported by the write, with its reason.
    Paths::makeFolders(QFileInfo(path).absolutePath());
    // Everything below goes through the folder found here, so the file judged
    // is the file replaced.
    const Replaceable::Target target = Replaceable::resolve(path);
    // The mode asked for; else a file of the application's own folders is
    // only this user's; else a replaced file keeps its mode and a new one
    // gets what the umask leaves of 0666, as any program's would.
    std::optional<mode_t> mode;
    if (permissions) {
        mode = modeOf(*permissions);
    } else if (Paths::insideOwnFolders(target.path)) {
        mode = S_IRUSR | S_IWUSR;
    } else {
        mode = target.existingMode;
    }

    const int folder = target.folder.get();
    // Created for this user alone; widened, when asked, once it is whole and
    // before it takes the name. O_EXCL: never a file another writer made.
    QByteArray temporary;
    FileDescriptor file;
    for (int attempt = 0; attempt < 100 && !file.isValid(); ++attempt) {
        temporary = temporaryName(target.name);
        file.reset(::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                            mode ? S_IRUSR | S_IWUSR : 0666));
        if (!file.isValid() && errno != EEXIST)
            break;
    }
    if (!file.isValid())
        failWrite(path, errno);
    const auto fail = [&](int code) {
        file.reset();
        ::unlinkat(folder, temporary.constData(), 0);
        failWrite(path, code);
    };
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t step = ::write(file.get(), bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            fail(step < 0 ? errno : ENOSPC);
        written += step;
    }
    if (mode && ::fchmod(file.get(), *mode) != 0)
        fail(errno);
    // On the disk before it takes the name: a crash leaves the old file or the new one.
    if (::fsync(file.get()) != 0 && errno != EINVAL)
        fail(errno);
    if (::close(file.release()) != 0)
        fail(errno);
    if (::renameat(folder, temporary.constData(), folder, target.name.constData()) != 0)
        fail(errno);
}

} // namespace

void writeBytes(const QString &path, const QByteArray &bytes)
{
    writeWith(path, bytes, std::nullopt);
}

void writePrivate(const QString &path, const QJsonObject &object, QFileDevice::Permissions permissions)
{
    writeWith(path, encode(QJsonDocument(object)), permissions);
}

void writePrivateBytes(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    writeWith(path, bytes, permissions);
}

void write(const QString &path, const QJsonDocument &document)
{
    writeBytes(path, encode(document));
}

void write(const QString &path, const QJsonObject &object)
{
    write(path, QJsonDocument(object));
}

void write(const QString &path, const QJsonArray &array)
{
    write(path, QJsonDocument(array));
}

bool isTemporaryName(const QByteArray &name)
{
    // "<stem>.<ext>" and "." and six of temporaryName()'s letters.
    constexpr qsizetype suffix = 7;
    if (name.size() <= suffix || name.at(name.size() - suffix) != '.')
        return false;
    for (qsizetype i = name.size() - suffix + 1; i < name.size(); ++i) {
        const char c = name.at(i);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    const QByteArray replaced = name.first(name.size() - suffix);
    for (const char *extension : {".json", ".jsonl", ".md", ".txt"}) {
        const qsizetype length = qsizetype(std::strlen(extension));
        if (replaced.size() > length && replaced.endsWith(extension))
            return true;
    }
    return false;
}

namespace {

// Removes `name` from the folder when it is this user's regular file, judged
// without following a link; unlinking never follows one either.
void removeIfLeftTemporary(int folder, const char *name)
{
    struct stat status {};
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
        ::unlinkat(folder, name, 0);
}

// A listing of the folder open as `folder`, which stays open for its own use.
DIR *openListing(int folder)
{
    const int copy = ::dup(folder);
    if (copy < 0)
        return nullptr;
    DIR *listing = ::fdopendir(copy);
    if (!listing)
        ::close(copy);
    return listing;
}

// Deep enough for every folder of the application's own; a deeper one is
// not its writing.
constexpr int kSweepDepth = 8;

void sweepFolder(int folder, dev_t device, const QByteArray &path, const QSet<QByteArray> &skipped, int depth)
{
    DIR *listing = openListing(folder);
    if (!listing)
        return;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const bool maybeFolder = entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN;
        const bool maybeFile = entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN;
        if (maybeFile && isTemporaryName(name)) {
            removeIfLeftTemporary(folder, name.constData());
            continue;
        }
        if (!maybeFolder || depth >= kSweepDepth)
            continue;
        const QByteArray below = path + '/' + name;
        if (skipped.contains(below))
            continue;
        const FileDescriptor child(
            ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status {};
        if (!child.isValid() || ::fstat(child.get(), &status) != 0 || status.st_dev != device
            || status.st_uid != ::geteuid())
            continue;
        sweepFolder(child.get(), device, below, skipped, depth + 1);
    }
    ::closedir(listing);
}

} // namespace

void removeLeftTemporaries(const QString &folder, const QString &fileName)
{
    const FileDescriptor opened(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.isValid())
        return;
    const QByteArray stem = QFile::encodeName(fileName) + '.';
    DIR *listing = openListing(opened.get());
    if (!listing)
        return;
    QList<QByteArray> found;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name.size() == stem.size() + 6 && name.startsWith(stem) && isTemporaryName(name))
            found.append(name);
    }
    ::closedir(listing);
    for (const QByteArray &name : std::as_const(found))
        removeIfLeftTemporary(opened.get(), name.constData());
}

void removeLeftTemporariesBelow(const QStringList &roots, const QStringList &skipped)
{
    QSet<QByteArray> skippedNames;
    for (const QString &folder : skipped)
        skippedNames.insert(QFile::encodeName(QDir::cleanPath(folder)));
    for (const QString &root : roots) {
        const QByteArray path = QFile::encodeName(QDir::cleanPath(root));
        // The root itself may be a link (a folder kept elsewhere): its own
        // folder is still the application's, but nothing it leads to is
        // entered unless it is this user's folder.
        const FileDescriptor folder(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (!folder.isValid() || ::fstat(folder.get(), &status) != 0 || status.st_uid != ::geteuid())
            continue;
        sweepFolder(folder.get(), status.st_dev, path, skippedNames, 0);
    }
}

} // namespace pellox::JsonFile
