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
    , m_byteCap(options.byteCap)
{
    const QString folder = logsDirectory();
    if (!Paths::makeFolders(folder))
        throw IoError(u"Cannot create the activity-log folder "_s + folder);
    m_url = QDir(folder).filePath(name + u".jsonl"_s);
    open();
}

void FileSessionLog::open()
{
    // Append-only: earlier turns' lines stay, and each write lands at the end
    // of the file as it is then, even when another log writes to it too.
    auto handle = std::make_unique<QFile>(m_url);
    // It holds the user's messages: created for this user alone.
    if (handle->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        m_handle = std::move(handle);
}

QString FileSessionLog::rotatedUrl() const
{
    return m_url.chopped(6) + u".1.jsonl"_s;
}

void FileSessionLog::rotate()
{
    m_handle.reset();
    QFile::remove(rotatedUrl());
    QFile::rename(m_url, rotatedUrl());
    open();
    m_lastSystemText.reset();
}

QByteArray FileSessionLog::lineOf(LogEntry entry)
{
    // The system prompt is the same turn after turn: written when it changes.
    if (entry.kind == u"system"_s && entry.text) {
        if (entry.text == m_lastSystemText) {
            entry.text.reset();
            if (!entry.detail)
                entry.detail.emplace();
            entry.detail->insert(u"prompt"_s, u"unchanged"_s);
        } else {
            m_lastSystemText = entry.text;
        }
    }
    return entry.toLine();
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
    const QByteArray line = lineOf(entry) + '\n';
    if (m_handle->size() > 0 && m_handle->size() + line.size() > m_byteCap) {
        rotate();
        if (!m_handle)
            return;
        // The fresh file holds the prompt again, for a reader of it alone.
        m_handle->write(lineOf(entry) + '\n');
        return;
    }
    // A failed write loses this record only; the turn goes on and later
    // records are tried again.
    m_handle->write(line);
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
