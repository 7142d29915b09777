/*
 * Writes secrets to uniquely named files in a private folder and remembers each path and content
 * until removeAll, which the destructor also calls. A file is recorded only once it is completely
 * written, so callers see either a usable path or none.
 */
#include "CredentialKit/CredentialKeyFiles.h"

#include "Support/Error.h"
#include "Support/FileDescriptor.h"
#include "Support/Ids.h"
#include "Support/Paths.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// The folder exists as a real folder of ours that only we can enter.
bool preparedFolder(const QString &folder)
{
    try {
        Paths::makePrivateFolder(folder);
        return true;
    } catch (const IoError &) {
        return false;
    }
}

// A write may take fewer bytes than asked: if 6 of 10 go out, the next call starts at offset 6
// with 4 left. An interrupted call is repeated; a result of 0 counts as failure, or the loop might
// never end.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return false;
        written += step;
    }
    return true;
}

} // namespace

QString CredentialKeyFiles::defaultFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + u"/pellox-keys"_s;
    // The user id keeps users who share the temporary folder apart.
    return QDir::tempPath() + u"/pellox-keys-"_s + QString::number(::geteuid());
}

CredentialKeyFiles::CredentialKeyFiles(QString folder)
    : m_folder(std::move(folder))
{
}

CredentialKeyFiles::~CredentialKeyFiles()
{
    removeAll();
}

QString CredentialKeyFiles::safeName(const QString &name)
{
    QString safe;
    for (const QChar c : name) {
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'.' || c == u'_' || c == u'-';
        safe.append(kept ? c : u'_');
    }
    // "." becomes "__", ".." becomes "___" and an empty name "_".
    if (safe.isEmpty() || safe == u"." || safe == u"..")
        safe.replace(u'.', u'_').prepend(u'_');
    return safe;
}

std::optional<QString> CredentialKeyFiles::write(const QString &name, const QString &secret)
{
    if (!preparedFolder(m_folder))
        return std::nullopt;
    // The UUID keeps names apart that safeName makes equal, such as "a b" and "a/b".
    const QString path =
        m_folder + u"/pellox-cred-"_s + safeName(name) + u'-' + Ids::newUuidText() + u".json"_s;
    const QByteArray encoded = QFile::encodeName(path);
    // Created here and now, mode 0600 from the start: never an existing file, never through a link.
    FileDescriptor fd(::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.isValid())
        return std::nullopt;
    if (!writeAll(fd.get(), secret.toUtf8()) || ::fsync(fd.get()) != 0) {
        // Closes the file, then removes it, so no partial key stays behind.
        fd.reset();
        ::unlink(encoded.constData());
        return std::nullopt;
    }
    m_paths.append(path);
    m_secrets.insert(name, secret);
    return path;
}

// Afterwards both records are empty, so a second call does nothing, and a redactor built later no
// longer knows these secrets.
void CredentialKeyFiles::removeAll()
{
    for (const QString &path : std::as_const(m_paths))
        ::unlink(QFile::encodeName(path).constData());
    m_paths.clear();
    m_secrets.clear();
}

} // namespace pellox
