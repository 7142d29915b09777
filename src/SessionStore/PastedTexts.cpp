#include "SessionStore/PastedTexts.h"

#include "Support/BoundedRead.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "Support/JsonFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace pellox::PastedTexts {

using namespace Qt::StringLiterals;

namespace {

QString reasonOf(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The paste folder as a real folder of 0700; a link or anything else in its
// place is refused, so that a paste is never written somewhere else.
void ensureFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), S_IRWXU) == 0)
        return;
    const int code = errno;
    struct stat status {};
    if (code != EEXIST || ::lstat(name.constData(), &status) != 0)
        throw IoError(u"cannot create %1: %2"_s.arg(path, reasonOf(code)));
    if (!S_ISDIR(status.st_mode))
        throw IoError(u"cannot write into %1: it is not a folder"_s.arg(path));
}

} // namespace

QString folder(const QString &sessions, const QUuid &session)
{
    return sessions + u'/' + Ids::uuidText(session) + u".pastes"_s;
}

QString fileName(const QUuid &row, qsizetype index)
{
    return Ids::uuidText(row) + u'-' + QString::number(index + 1) + u".txt"_s;
}

std::optional<QString> pathOf(const QString &folder, const QString &name)
{
    static const QRegularExpression shape(u"^[0-9A-Fa-f-]{36}-[0-9]{1,6}\\.txt$"_s);
    if (!shape.match(name).hasMatch())
        return std::nullopt;
    return folder + u'/' + name;
}

void write(const QString &path, const QByteArray &text)
{
    ensureFolder(QFileInfo(path).absolutePath());
    // 0600 on the temporary file, before a byte of the paste is in it.
    JsonFile::writePrivateBytes(path, text);
}

QString read(const QString &path)
{
    const QByteArray bytes = BoundedRead::readFile(path, kPasteFileCap, BoundedRead::Links::refuse);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw IoError(u"%1 does not hold UTF-8 text"_s.arg(path));
    return text;
}

void removeAll(const QString &sessions, const QUuid &session)
{
    const QString path = folder(sessions, session);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    if (info.isSymLink() || !info.isDir()) {
        QFile::remove(path);
        return;
    }
    // Entries are removed, links among them too, without following any.
    QDir(path).removeRecursively();
}

} // namespace pellox::PastedTexts
