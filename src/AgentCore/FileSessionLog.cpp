#include "AgentCore/FileSessionLog.h"

#include "Support/Dates.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "Support/Paths.h"

#include <QDateTime>
#include <QDir>

using namespace Qt::StringLiterals;

namespace pellox {

FileSessionLog::FileSessionLog(const QString &name, Options options)
    : m_redactor(options.secrets)
{
    const QString folder = logsDirectory();
    if (!QDir().mkpath(folder))
        throw IoError(u"Cannot create the activity-log folder "_s + folder);
    m_url = QDir(folder).filePath(name + u".jsonl"_s);
    // Append-only: earlier turns' lines stay, and each write lands at the end
    // of the file as it is then, even when another log writes to it too.
    auto handle = std::make_unique<QFile>(m_url);
    if (handle->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        m_handle = std::move(handle);
}

FileSessionLog::FileSessionLog(const QString &name)
    : FileSessionLog(name, Options{})
{
}

QCoro::Task<> FileSessionLog::record(QString kind, std::optional<QString> text,
                                     std::optional<QMap<QString, QString>> detail)
{
    append({.kind = std::move(kind), .text = std::move(text), .detail = std::move(detail)});
    co_return;
}

void FileSessionLog::append(LogEntry entry)
{
    if (!m_handle)
        return;
    entry.time = Dates::toIso8601(QDateTime::currentDateTimeUtc());
    if (entry.text)
        entry.text = m_redactor.redact(*entry.text);
    if (entry.detail) {
        for (auto it = entry.detail->begin(); it != entry.detail->end(); ++it)
            it.value() = m_redactor.redact(it.value());
    }
    // A failed write loses this record only; the turn goes on and later
    // records are tried again.
    m_handle->write(entry.toLine() + '\n');
}

QString FileSessionLog::logsDirectory()
{
    return QDir(Paths::userDataDir()).filePath(u"logs"_s);
}

QString FileSessionLog::sessionLogName(const QUuid &sessionID)
{
    return u"session-"_s + Ids::uuidText(sessionID).left(8);
}

} // namespace pellox
