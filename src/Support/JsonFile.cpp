#include "Support/JsonFile.h"
#include "Support/BoundedRead.h"
#include "Support/Error.h"
#include "Support/Replaceable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

#include <cerrno>
#include <cstring>

namespace pellox::JsonFile {

QJsonDocument read(const QString &path, qint64 cap)
{
    const QByteArray bytes = BoundedRead::readFile(path, cap);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(QStringLiteral("%1 is not valid JSON: %2 at offset %3").arg(path, error.errorString()).arg(error.offset));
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

// The write's own error, read before cancelling (which replaces it with
// "Writing canceled by application"); where Qt lost the system's reason to a
// short write ("Unknown error"), errno still holds it.
[[noreturn]] void failWrite(QSaveFile &file, const QString &path, int code)
{
    QString reason = file.errorString();
    if (code != 0 && (reason.isEmpty() || reason == QStringLiteral("Unknown error")))
        reason = QString::fromLocal8Bit(std::strerror(code));
    file.cancelWriting();
    throw IoError(QStringLiteral("cannot write %1: %2").arg(path, reason));
}

void writeWith(const QString &path, const QByteArray &bytes, std::optional<QFileDevice::Permissions> permissions)
{
    // QSaveFile writes through a link and renames over whatever holds the name.
    Replaceable::ensure(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw IoError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    // Set on the temporary file, so the name never points at a wider file.
    errno = 0;
    if (permissions && !file.setPermissions(*permissions))
        failWrite(file, path, errno);
    // QSaveFile buffers: a write that fails while the buffer drains is seen
    // only by flush(), and commit() would rename the cut-short file into place.
    if (file.write(bytes) != bytes.size() || !file.flush())
        failWrite(file, path, errno);
    if (!file.commit())
        throw IoError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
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
