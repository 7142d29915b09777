#pragma once

#include "SessionStore/PersistedSession.h"
#include "SessionStore/SessionSummary.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace pellox {

namespace IdleThread {
class Hurry;
}

// Saved sessions on disk: "<ID>.json" holds the session and "<ID>.meta.json"
// its summary, both written whole and atomically. Nothing is kept in memory
// between calls; several stores may work on one folder.
class FileStore {
public:
    // The folder to use; none means the per-user "pellox/sessions" folder.
    struct Options {
        std::optional<QString> directory{};
        // The files of a session kept outside the folder (its activity
        // logs), by its id: removed with it, unless another session of the
        // folder names the same file.
        std::function<QStringList(const QUuid &)> companions{};
    };

    // Creates the folder when missing. Throws IoError when it cannot.
    FileStore();
    // The per-user folder a store without options uses.
    static QString defaultDirectory();
    explicit FileStore(const Options &options);

    const QString &location() const { return m_directory; }
    QString sessionPath(const QUuid &id) const;
    QString summaryPath(const QUuid &id) const;

    // Writes the session file, then its summary. Throws IoError; a failure of
    // the session file leaves the summary untouched.
    void save(const PersistedSession &session) const;

    // None when no session file exists. Throws DecodeError naming the file
    // when it does not hold a session, or holds another id's; the file is
    // left as it is.
    std::optional<PersistedSession> load(const QUuid &id) const;

    // The session file's modification time; none when it is missing.
    std::optional<QDateTime> modificationDate(const QUuid &id) const;

    enum class Shelf { notArchived, archived };

    // A session file that could not be listed, left on disk as it was: its
    // id (from its name), why, and the last summary written for it when one
    // still reads, so that its row can stay listed.
    struct Unreadable {
        QString path{};
        QString reason{};
        std::optional<QUuid> id{};
        std::optional<SessionSummary> summary{};
        QDateTime modified{};
        friend bool operator==(const Unreadable &, const Unreadable &) = default;
    };

    struct Listing {
        // Newest first; equal times keep the folder's order.
        QList<SessionSummary> summaries{};
        QList<Unreadable> unreadable{};
    };

    // The sessions on one shelf, from their summaries. A summary that is
    // missing, unreadable, older than its session file or of another session
    // is rebuilt from the session file (a failed rewrite is dropped). Every
    // unreadable session file is reported, whatever its shelf; so is one whose
    // inner id is not the one its name gives (a copy of another session), and
    // whatever stands in a session file's place (a FIFO, a link, a folder).
    // With a hurry and many sessions, the files are read on a processor left
    // idle until it is set (IdleThread::forEachInSpareTime); the listing is
    // the same.
    Listing list(Shelf shelf, IdleThread::Hurry *hurry = nullptr) const;

    // Edit one member of the session file in place, and of its summary when
    // that is a readable object; every other member, known to this version or
    // not, stays as it was, and "updatedAt" is not touched. A missing session
    // file is no failure. Throws DecodeError naming the file when the session
    // file is not a JSON object (it is then left as it is), IoError when a
    // write fails.
    void setArchived(const QUuid &id, Shelf shelf) const;
    void rename(const QUuid &id, const QString &title) const;

    // The folder that keeps the session's pasted texts whole (PastedTexts).
    QString pasteFolder(const QUuid &id) const;
    // Writes one of them, named `name`, atomically and 0600. Throws IoError,
    // also for a name that is no paste's.
    void savePaste(const QUuid &id, const QString &name, const QByteArray &text) const;

    // Removes both files, what a write of them killed midway left beside
    // them, the session's pastes and its companions; files already gone are
    // no failure.
    void remove(const QUuid &id) const;

private:
    void patchMember(const QUuid &id, const QString &key, const QJsonValue &value) const;

    QString m_directory;
    std::function<QStringList(const QUuid &)> m_companions;
};

} // namespace pellox
