#include "Support/JsonFile.h"
#include "Support/BoundedRead.h"
#include "Support/Error.h"
#include "Support/Paths.h"
#include "Support/Replaceable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <optional>
#include <utility>

#include <cerrno>
#include <cstring>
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

} // namespace pellox::JsonFile
