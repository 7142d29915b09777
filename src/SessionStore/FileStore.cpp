#include "SessionStore/FileStore.h"

#include "Support/Error.h"
#include "Support/Ids.h"
#include "Support/JsonFile.h"
#include "Support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// Reads a session file; every failure names the file.
PersistedSession readSession(const QString &path)
{
    const QJsonObject object = JsonFile::readObject(path);
    try {
        return PersistedSession::fromJson(object);
    } catch (const DecodeError &error) {
        throw DecodeError(u"%1: %2"_s.arg(path, error.description()));
    }
}

} // namespace

FileStore::FileStore() : FileStore(Options{}) {}

FileStore::FileStore(const Options &options)
    : m_directory(options.directory.value_or(Paths::userDataDir() + u"/sessions"_s))
{
    if (!QDir().mkpath(m_directory))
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
    JsonFile::write(sessionPath(session.id), session.toJson());
    JsonFile::write(summaryPath(session.id), SessionSummary::of(session).toJson());
}

std::optional<PersistedSession> FileStore::load(const QUuid &id) const
{
    const QString path = sessionPath(id);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return readSession(path);
}

std::optional<QDateTime> FileStore::modificationDate(const QUuid &id) const
{
    const QFileInfo info(sessionPath(id));
    if (!info.exists())
        return std::nullopt;
    return info.lastModified().toUTC();
}

FileStore::Listing FileStore::list(Shelf shelf) const
{
    const bool wantArchived = shelf == Shelf::archived;
    Listing listing;
    const QStringList names = QDir(m_directory).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : names) {
        if (!name.endsWith(u".json"_s) || name.contains(u".meta"_s))
            continue;
        const auto id = Ids::parseUuid(name.chopped(5));
        if (!id)
            continue;
        const QString path = m_directory + u'/' + name;
        const QString metaPath = summaryPath(*id);
        const QFileInfo metaInfo(metaPath);
        // A summary is trusted only when it is of this session and no older
        // than the session file; otherwise the session file decides.
        if (metaInfo.exists() && metaInfo.lastModified() >= QFileInfo(path).lastModified()) {
            try {
                const SessionSummary summary = SessionSummary::fromJson(JsonFile::readObject(metaPath));
                if (summary.id == *id) {
                    if (summary.archived == wantArchived)
                        listing.summaries.append(summary);
                    continue;
                }
            } catch (const Error &) {
                // Rebuilt below.
            }
        }
        try {
            const PersistedSession session = readSession(path);
            const SessionSummary summary = SessionSummary::of(session);
            try {
                JsonFile::write(metaPath, summary.toJson());
            } catch (const Error &) {
                // The list is right without it; the next save writes it again.
            }
            if (summary.archived == wantArchived)
                listing.summaries.append(summary);
        } catch (const Error &error) {
            listing.unreadable.append({.path = path, .reason = error.description()});
        }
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
    if (!QFileInfo::exists(path))
        return;
    QJsonObject session = JsonFile::readObject(path);
    session.insert(key, value);
    JsonFile::write(path, session);

    // A summary that cannot be read is left for the next listing to rebuild:
    // it is now older than the session file, so it is not trusted.
    const QString metaPath = summaryPath(id);
    if (!QFileInfo::exists(metaPath))
        return;
    QJsonObject summary;
    try {
        summary = JsonFile::readObject(metaPath);
    } catch (const Error &) {
        return;
    }
    summary.insert(key, value);
    JsonFile::write(metaPath, summary);
}

void FileStore::remove(const QUuid &id) const
{
    QFile::remove(sessionPath(id));
    QFile::remove(summaryPath(id));
}

} // namespace pellox
