#include "SessionStore/FileStore.h"

#include "SessionStore/PastedTexts.h"

#include "Support/Error.h"
#include "Support/FieldDocument.h"
#include "Support/FileDescriptor.h"
#include "Support/IdleThread.h"
#include "Support/Ids.h"
#include "Support/JsonFile.h"
#include "Support/Paths.h"
#include "Support/UnreadableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// A session holds its whole conversation; a summary a few fields. Past these
// a file is unreadable rather than a way to exhaust memory.
constexpr qint64 kSessionFileCap = 256 * 1024 * 1024;
constexpr qint64 kSummaryFileCap = 1024 * 1024;
// How long a listing left to idle processors waits for its hurry before the
// calling thread reads too: a window that never draws must not hide the list.
constexpr std::chrono::milliseconds kSpareTimePatience{500};
// Fewer sessions than this are read at once even with a hurry: read at full
// pace they are in the first window, which a busy machine would otherwise
// draw without them; more take longer than that window and come after it.
constexpr qsizetype kSpareTimeFromSessions = 150;
// Nor fewer whose summaries are missing or stale, so that the sessions are
// read whole, unless those files hold this much: a few very long sessions
// take as long as many.
constexpr qint64 kSpareTimeFromWholeBytes = 4 * 1024 * 1024;

// "<ID>.json", not its summary beside it (nor anything else in the folder).
bool isSessionFileName(const QString &name)
{
    return name.endsWith(u".json"_s) && !name.contains(u".meta"_s);
}

// Reads a stored record straight from simdjson's document (Qt's JSON tree
// of a large session costs more than the rest of the load); every failure
// names the file.
template<typename Record>
Record readRecord(const QString &path, qint64 cap)
{
    const FieldDocument document = FieldDocument::readFile(path, cap);
    const FieldValue root = document.root();
    if (!root.isObject())
        throw DecodeError(u"%1 does not hold a JSON object"_s.arg(path));
    try {
        return Record::fromJson(root);
    } catch (const DecodeError &error) {
        throw DecodeError(u"%1: %2"_s.arg(path, error.description()));
    }
}

// The session in "<id>.json". A file whose inner id is another's (a copy made
// beside its original) is unreadable: listed or removed under the inner id,
// it would stand for the original, and its saves would replace the original.
PersistedSession readSession(const QString &path, const QUuid &id)
{
    PersistedSession session = readRecord<PersistedSession>(path, kSessionFileCap);
    if (session.id != id)
        throw DecodeError(u"%1 holds the session %2, not the one its name gives"_s.arg(path, Ids::uuidText(session.id)));
    return session;
}

// The folder's write lock. Writers take turns, whether they are threads of
// one process or other processes with their own stores, so that a session
// file and its summary are always written as a pair and an in-place edit
// never loses a save made between its read and its write. Readers need no
// lock: every file is replaced whole. The kernel drops the lock of a process
// that dies holding it.
class FolderLock {
public:
    explicit FolderLock(const QString &directory)
        : m_fd(::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        // A folder that cannot be opened cannot be written either: the write
        // itself reports that.
        if (!m_fd.isValid())
            return;
        while (::flock(m_fd.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }

private:
    FileDescriptor m_fd;  // closing it releases the lock
};

} // namespace

FileStore::FileStore() : FileStore(Options{}) {}

QString FileStore::defaultDirectory()
{
    return Paths::userDataDir() + u"/sessions"_s;
}

FileStore::FileStore(const Options &options)
    : m_directory(options.directory.value_or(defaultDirectory())), m_companions(options.companions)
{
    if (!Paths::makeFolders(m_directory))
        throw IoError(u"cannot create the session folder %1"_s.arg(m_directory));
}

QString FileStore::sessionPath(const QUuid &id) const
{
    return m_directory + u'/' + Ids::uuidText(id) + u".json"_s;
}

QString FileStore::summaryPath(const QUuid &id) const
{
    return m_directory + u'/' + Ids::uuidText(id) + u".meta.json"_s;
}

void FileStore::save(const PersistedSession &session) const
{
    const FolderLock lock(m_directory);
    JsonFile::write(sessionPath(session.id), session.toJson());
    JsonFile::write(summaryPath(session.id), SessionSummary::of(session).toJson());
}

std::optional<PersistedSession> FileStore::load(const QUuid &id) const
{
    const QString path = sessionPath(id);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return readSession(path, id);
}

std::optional<QDateTime> FileStore::modificationDate(const QUuid &id) const
{
    const QFileInfo info(sessionPath(id));
    if (!info.exists())
        return std::nullopt;
    return info.lastModified().toUTC();
}

FileStore::Listing FileStore::list(Shelf shelf, IdleThread::Hurry *hurry) const
{
    const bool wantArchived = shelf == Shelf::archived;
    // Not only plain files: a FIFO, a device link or a folder under a
    // session's name is that session's unreadable file, not nothing.
    const QStringList names = QDir(m_directory).entryList(
        QDir::Files | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    // One slot per name, filled on whichever thread reads it, gathered in the
    // folder's order.
    struct Found {
        std::optional<SessionSummary> summary{};
        std::optional<Unreadable> unreadable{};
    };
    std::vector<Found> found(static_cast<std::size_t>(names.size()));
    const auto readOne = [&](std::size_t index) {
        const QString &name = names.at(static_cast<qsizetype>(index));
        if (!isSessionFileName(name))
            return;
        const auto id = Ids::parseUuid(name.chopped(5));
        if (!id)
            return;
        Found &slot = found[index];
        const QString path = m_directory + u'/' + name;
        const QString metaPath = summaryPath(*id);
        const QFileInfo metaInfo(metaPath);
        // A summary is trusted only when it is of this session and no older
        // than the session file; otherwise the session file decides.
        if (metaInfo.exists() && metaInfo.lastModified() >= QFileInfo(path).lastModified()) {
            try {
                SessionSummary summary = readRecord<SessionSummary>(metaPath, kSummaryFileCap);
                if (summary.id == *id) {
                    if (summary.archived == wantArchived)
                        slot.summary = std::move(summary);
                    return;
                }
            } catch (const Error &) {
                // Rebuilt below.
            }
        }
        try {
            // Under the lock, so that a save made meanwhile is not followed
            // by a summary of the version read here.
            const FolderLock lock(m_directory);
            const PersistedSession session = readSession(path, *id);
            SessionSummary summary = SessionSummary::of(session);
            try {
                JsonFile::write(metaPath, summary.toJson());
            } catch (const Error &) {
                // The list is right without it; the next save writes it again.
            }
            if (summary.archived == wantArchived)
                slot.summary = std::move(summary);
        } catch (const Error &error) {
            Unreadable entry{.path = path, .reason = error.description(), .id = *id,
                             .modified = QFileInfo(path).lastModified().toUTC()};
            // Its last summary, however old, still names and dates the row.
            if (metaInfo.exists()) {
                try {
                    const SessionSummary summary = readRecord<SessionSummary>(metaPath, kSummaryFileCap);
                    if (summary.id == *id)
                        entry.summary = summary;
                } catch (const Error &) {
                    // Named from its file instead.
                }
            }
            slot.unreadable = std::move(entry);
        }
    };
    const auto sessionFiles = std::count_if(names.cbegin(), names.cend(), isSessionFileName);
    bool spareTime = sessionFiles >= kSpareTimeFromSessions;
    qint64 wholeBytes = 0;
    for (qsizetype i = 0; hurry && !spareTime && i < names.size(); ++i) {
        const QString &name = names.at(i);
        const auto id = isSessionFileName(name) ? Ids::parseUuid(name.chopped(5)) : std::nullopt;
        if (!id)
            continue;
        const QFileInfo session(m_directory + u'/' + name);
        const QFileInfo summary(summaryPath(*id));
        if (!summary.exists() || summary.lastModified() < session.lastModified())
            spareTime = (wholeBytes += session.size()) >= kSpareTimeFromWholeBytes;
    }
    IdleThread::forEachInSpareTime(found.size(), readOne, spareTime ? hurry : nullptr, kSpareTimePatience);
    Listing listing;
    for (Found &slot : found) {
        if (slot.summary)
            listing.summaries.append(std::move(*slot.summary));
        if (slot.unreadable)
            listing.unreadable.append(std::move(*slot.unreadable));
    }
    std::stable_sort(listing.summaries.begin(), listing.summaries.end(),
                     [](const SessionSummary &a, const SessionSummary &b) { return a.updatedAt > b.updatedAt; });
    return listing;
}

void FileStore::setArchived(const QUuid &id, Shelf shelf) const
{
    patchMember(id, u"archived"_s, shelf == Shelf::archived);
}

void FileStore::rename(const QUuid &id, const QString &title) const
{
    patchMember(id, u"title"_s, title);
}

void FileStore::patchMember(const QUuid &id, const QString &key, const QJsonValue &value) const
{
    const QString path = sessionPath(id);
    const FolderLock lock(m_directory);
    if (!QFileInfo::exists(path))
        return;
    QJsonObject session = JsonFile::readObject(path, kSessionFileCap);
    // A file a newer version wrote is open read-only: never rewritten here.
    bool newer = false;
    try {
        newer = PersistedSession::fromJson(session).isOfNewerSchema();
    } catch (const DecodeError &) {
    }
    if (newer)
        throw IoError(UnreadableFile::newerVersionRefusal(path));
    session.insert(key, value);
    JsonFile::write(path, session);

    // A summary that cannot be read is left for the next listing to rebuild:
    // it is now older than the session file, so it is not trusted.
    const QString metaPath = summaryPath(id);
    if (!QFileInfo::exists(metaPath))
        return;
    QJsonObject summary;
    try {
        summary = JsonFile::readObject(metaPath, kSummaryFileCap);
    } catch (const Error &) {
        return;
    }
    summary.insert(key, value);
    JsonFile::write(metaPath, summary);
}

QString FileStore::pasteFolder(const QUuid &id) const
{
    return PastedTexts::folder(m_directory, id);
}

void FileStore::savePaste(const QUuid &id, const QString &name, const QByteArray &text) const
{
    const std::optional<QString> path = PastedTexts::pathOf(pasteFolder(id), name);
    if (!path)
        throw IoError(u"cannot write the pasted text \"%1\": not a paste's name"_s.arg(name));
    PastedTexts::write(*path, text);
}

void FileStore::remove(const QUuid &id) const
{
    // Under the lock: no save of this store is between its temporary file
    // and the rename.
    const FolderLock lock(m_directory);
    QFile::remove(sessionPath(id));
    QFile::remove(summaryPath(id));
    for (const QString &file : {sessionPath(id), summaryPath(id)})
        JsonFile::removeLeftTemporaries(QFileInfo(file).absolutePath(), QFileInfo(file).fileName());
    PastedTexts::removeAll(m_directory, id);
    if (!m_companions)
        return;
    QStringList companions = m_companions(id);
    if (companions.isEmpty())
        return;
    // Another session's too (their names may be shortened ids): kept.
    const QStringList names = QDir(m_directory).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QString &name : names) {
        if (!isSessionFileName(name))
            continue;
        const auto other = Ids::parseUuid(name.chopped(5));
        if (!other || *other == id)
            continue;
        for (const QString &shared : m_companions(*other))
            companions.removeAll(shared);
    }
    for (const QString &file : std::as_const(companions))
        QFile::remove(file);
}

} // namespace pellox
