#include "AgentCore/FileSessionLog.h"

#include "AgentCore/SessionLogging.h"
#include "Support/Dates.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "Support/AppendOnlyFile.h"
#include "Support/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <optional>
#include <sys/stat.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace pellox {

Q_LOGGING_CATEGORY(lcSession, "pellox.session")

namespace {

// The system prompt last written to each log file by this process, with the
// file it went to. A turn makes a log object of its own, so what the previous
// turn wrote lives here; a file that is not the one remembered (rotated,
// removed, replaced) starts again with the whole prompt, and so does every
// file after a restart.
struct WrittenPrompt {
    dev_t device = 0;
    ino_t inode = 0;
    QString text;
};

struct PromptMemory {
    QMutex mutex;
    QHash<QString, WrittenPrompt> byFile;
};

PromptMemory &promptMemory()
{
    static auto *const memory = new PromptMemory; // logs may be written during static teardown
    return *memory;
}

// Which file the handle has open, when fstat tells.
std::optional<std::pair<dev_t, ino_t>> identityOf(const QFile &file)
{
    struct stat status {};
    if (::fstat(file.handle(), &status) != 0)
        return std::nullopt;
    return std::pair{status.st_dev, status.st_ino};
}

} // namespace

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
    // of the file as it is then, even when another log writes to it too. It
    // holds the user's messages: created for this user alone. A FIFO, device
    // or folder in the file's place is never waited on: the turn runs without
    // its log.
    AppendOnlyFile::Opened opened = AppendOnlyFile::open(m_url, S_IRUSR | S_IWUSR);
    m_handle = std::move(opened.file);
    if (!m_handle && AppendOnlyFile::isNewRefusal(m_url, opened.refusal))
        qCWarning(lcSession, "the activity log is not written: %s", qUtf8Printable(opened.refusal));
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
    const QMutexLocker lock(&promptMemory().mutex);
    promptMemory().byFile.remove(m_url);
}

QByteArray FileSessionLog::lineOf(LogEntry entry)
{
    // The system prompt is the same turn after turn: written when it changes.
    if (entry.kind == u"system"_s && entry.text && m_handle) {
        const auto identity = identityOf(*m_handle);
        const QMutexLocker lock(&promptMemory().mutex);
        const auto last = promptMemory().byFile.constFind(m_url);
        // An empty file is a fresh one, whatever its inode number.
        if (identity && m_handle->size() > 0 && last != promptMemory().byFile.cend()
            && last->device == identity->first && last->inode == identity->second && last->text == *entry.text) {
            entry.text.reset();
            if (!entry.detail)
                entry.detail.emplace();
            entry.detail->insert(u"prompt"_s, u"unchanged"_s);
        } else if (identity) {
            promptMemory().byFile.insert(m_url, {identity->first, identity->second, *entry.text});
        } else {
            promptMemory().byFile.remove(m_url);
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

QStringList FileSessionLog::sessionLogFiles(const QUuid &sessionID)
{
    const QString stem = QDir(logsDirectory()).filePath(sessionLogName(sessionID));
    return {stem + u".jsonl"_s, stem + u".1.jsonl"_s};
}

} // namespace pellox
