#pragma once

#include "AgentCore/LogEntry.h"
#include "AgentCore/LogRedactor.h"
#include "AgentCore/SessionLog.h"

#include <QFile>
#include <QUuid>
#include <QString>
#include <QStringList>
#include <memory>

namespace pellox {

// The activity log of a session's turns: "pellox/logs/<name>.jsonl" under the
// per-user data folder, one compact JSON object per line, only ever appended
// to. Read by people and the diagnostic bundle, never by the program. Every
// text and detail value is redacted before it is written. Records are written
// on the calling thread, one at a time, each with its line feed in one write.
// A "system" record's text (the whole system prompt, the same turn after
// turn) is written only when it differs from the last one this process wrote
// to the same file, by this log object or an earlier one (each turn makes its
// own); a fresh file, and the first after a start, gets it whole. A
// file that would grow past its cap is rotated: moved to "<name>.1.jsonl"
// (replacing the one before), and the log starts afresh.
class FileSessionLog : public SessionLog {
public:
    // 4 MB: some hundreds of turns of a busy session.
    static constexpr qint64 kDefaultByteCap = 4 * 1024 * 1024;

    struct Options {
        // Texts never to be written (the turn provider's key); the back-end
        // keys the application was started with are added to them.
        QStringList secrets{};
        qint64 byteCap = kDefaultByteCap;
    };

    // Creates the logs folder when missing and throws IoError when it cannot.
    // A file that cannot be created or opened, or that is not this user's
    // regular file (a FIFO, a device, a folder), leaves a log that accepts
    // records and writes nothing; it is never waited on.
    FileSessionLog(const QString &name, Options options);
    explicit FileSessionLog(const QString &name);
    FileSessionLog(const FileSessionLog &) = delete;
    FileSessionLog &operator=(const FileSessionLog &) = delete;

    using SessionLog::record;
    QCoro::Task<> record(QString kind, std::optional<QString> text,
                         std::optional<QMap<QString, QString>> detail) override;

    // The entry as written, with the current time and redacted texts; nothing
    // is written when the log has no file.
    void append(LogEntry entry);

    // The log file's path, and where a rotation moves it.
    const QString &url() const { return m_url; }
    QString rotatedUrl() const;
    bool isOpen() const { return m_handle != nullptr; }
    // "pellox/logs" under the per-user data folder (not created here).
    static QString logsDirectory();
    // "session-" and the first eight characters of the session's upper-case UUID.
    static QString sessionLogName(const QUuid &sessionID);
    // The session's log files, the rotated one included: they go when the
    // session is deleted.
    static QStringList sessionLogFiles(const QUuid &sessionID);

private:
    void open();
    void rotate();
    // The entry's line, the system prompt left out when it is the last one written.
    QByteArray lineOf(LogEntry entry);

    QString m_url;
    std::unique_ptr<QFile> m_handle;
    LogRedactor m_redactor;
    qint64 m_byteCap = kDefaultByteCap;
};

} // namespace pellox
