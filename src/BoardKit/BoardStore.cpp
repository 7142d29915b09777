#include "BoardKit/BoardStore.h"

#include "BoardKit/BoardJson.h"
#include "BoardKit/BoardPaths.h"
#include "BoardKit/BoardsLogging.h"
#include "Support/BoundedRead.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "Support/JsonFile.h"
#include "Support/UnreadableFile.h"
#include "ToolKit/ImageMime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace pellox {

Q_LOGGING_CATEGORY(lcBoards, "pellox.boards")

namespace {

constexpr qint64 kCopyChunk = 256 * 1024;

// A board with its cards is small; past this a file is unreadable rather than
// a way to exhaust memory.
constexpr qint64 kBoardFileCap = 64 * 1024 * 1024;

// The file's bytes, or none when there is no file. Anything else in its place
// (a FIFO, a device, a folder) or a file over the cap throws IoError.
std::optional<QByteArray> readBytes(const QString &path)
{
    try {
        return BoundedRead::readFile(path, kBoardFileCap);
    } catch (const IoError &) {
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0 && errno == ENOENT)
            return std::nullopt;
        throw;
    }
}

// A board file whose inner id is another's (a copy made beside its original)
// is one that does not decode: listed or removed under the inner id, it would
// stand for the original and take the original's attachments with it.
PersistedBoard decodeBoard(const QString &path, const QByteArray &bytes, const QUuid &id)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(u"%1 is not valid JSON: %2 at offset %3"_s.arg(path, error.errorString(), QString::number(error.offset)));
    PersistedBoard board;
    try {
        board = PersistedBoard::fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
    } catch (const Error &failure) {
        throw DecodeError(path + u": "_s + failure.description());
    }
    if (board.id != id)
        throw DecodeError(u"%1 holds the board %2, not the one its name gives"_s.arg(path, Ids::uuidText(board.id)));
    return board;
}

// The board in the file, or none when the file cannot be read.
std::optional<PersistedBoard> readBoard(const QString &path, const QUuid &id)
{
    const std::optional<QByteArray> bytes = readBytes(path);
    if (!bytes)
        return std::nullopt;
    return decodeBoard(path, *bytes, id);
}

void writeSummary(const QString &path, const PersistedBoard &board)
{
    JsonFile::write(path, BoardSummary::of(board).toJson());
}

} // namespace

BoardStore::BoardStore()
    : BoardStore(Options{})
{
}

BoardStore::BoardStore(Options options)
    : m_location(QDir::cleanPath(options.directory.value_or(BoardPaths::root())))
    , m_attachmentByteCap(options.attachmentByteCap)
{
    if (!Paths::makeFolders(m_location))
        throw IoError(u"cannot create the board folder %1"_s.arg(m_location));
}

QString BoardStore::attachmentsDirectory(const QUuid &cardID) const
{
    return BoardPaths::attachmentsDirectory(m_location, cardID);
}

QString BoardStore::boardPath(const QUuid &id) const
{
    return m_location + u'/' + Ids::uuidText(id) + u".json"_s;
}

QString BoardStore::summaryPath(const QUuid &id) const
{
    return m_location + u'/' + Ids::uuidText(id) + u".meta.json"_s;
}

void BoardStore::writeBoard(const PersistedBoard &board)
{
    JsonFile::write(boardPath(board.id), board.toJson());
    // A failure here leaves the new board beside the old summary; the next
    // save, or a listing that finds the summary unreadable, repairs it.
    writeSummary(summaryPath(board.id), board);
}

void BoardStore::save(const PersistedBoard &board)
{
    const QMutexLocker lock(&m_mutex);
    // Replacing a file that did not read would lose what it holds; once
    // nothing is at its name any more, nothing can be lost.
    if (const auto found = m_unreadable.constFind(board.id); found != m_unreadable.constEnd()) {
        const QFileInfo file(boardPath(board.id));
        if (file.exists() || file.isSymLink())
            throw IoError(UnreadableFile::refusedSave(file.filePath(), found->reason));
        m_unreadable.remove(board.id);
    }
    writeBoard(board);
}

std::optional<PersistedBoard> BoardStore::load(const QUuid &id)
{
    const QMutexLocker lock(&m_mutex);
    try {
        std::optional<PersistedBoard> board = readBoard(boardPath(id), id);
        if (board)
            m_unreadable.remove(id);
        return board;
    } catch (const Error &error) {
        noteUnreadable(id, error.description());
        throw;
    }
}

void BoardStore::noteUnreadable(const QUuid &id, const QString &reason)
{
    QString title;
    try {
        const BoardSummary summary = BoardSummary::fromJson(JsonFile::readObject(summaryPath(id)));
        if (summary.id == id)
            title = summary.title;
    } catch (const Error &) {
        // No title to show: the row names the file.
    }
    m_unreadable.insert(id, {.id = id, .title = title, .path = boardPath(id), .reason = reason});
}

QList<BoardStore::Unreadable> BoardStore::unreadable()
{
    const QMutexLocker lock(&m_mutex);
    QList<Unreadable> found;
    for (auto entry = m_unreadable.begin(); entry != m_unreadable.end();) {
        const QFileInfo file(entry->path);
        if (!file.exists() && !file.isSymLink()) {
            entry = m_unreadable.erase(entry);
            continue;
        }
        found.append(*entry);
        ++entry;
    }
    std::sort(found.begin(), found.end(), [](const Unreadable &a, const Unreadable &b) { return a.path < b.path; });
    return found;
}

std::optional<QDateTime> BoardStore::modificationDate(const QUuid &id)
{
    const QMutexLocker lock(&m_mutex);
    const QFileInfo info(boardPath(id));
    if (!info.exists())
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    return modified.toUTC();
}

QList<BoardSummary> BoardStore::list(bool archived)
{
    QList<BoardSummary> chosen;
    for (const BoardSummary &summary : allSummaries()) {
        if (summary.archived == archived)
            chosen.append(summary);
    }
    return chosen;
}

QList<BoardSummary> BoardStore::listActiveThenArchived()
{
    QList<BoardSummary> active;
    QList<BoardSummary> archived;
    for (const BoardSummary &summary : allSummaries())
        (summary.archived ? archived : active).append(summary);
    return active + archived;
}

QList<BoardSummary> BoardStore::allSummaries()
{
    const QMutexLocker lock(&m_mutex);
    QList<BoardSummary> summaries;
    // Every kind of entry: a folder, a FIFO or a link in a board's place is a
    // board that cannot be read, not one that is not there.
    const QStringList entries =
        QDir(m_location).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (!entry.endsWith(u".json"_s) || entry.contains(u".meta"_s))
            continue;
        const auto id = BoardPaths::idFromText(QStringView(entry).chopped(5));
        if (!id)
            continue;
        try {
            const BoardSummary summary = BoardSummary::fromJson(JsonFile::readObject(summaryPath(*id)));
            // A summary of another board (copied along with its board) is rebuilt.
            if (summary.id == *id) {
                summaries.append(summary);
                continue;
            }
        } catch (const Error &) {
            // Missing, unreadable or stale in form: rebuilt from the board below.
        }
        std::optional<PersistedBoard> board;
        try {
            board = readBoard(m_location + u'/' + entry, *id);
        } catch (const Error &error) {
            qCWarning(lcBoards).noquote() << "a board file does not decode:" << error.description();
            noteUnreadable(*id, error.description());
            continue;
        }
        if (!board)
            continue;
        try {
            writeSummary(summaryPath(*id), *board);
        } catch (const Error &error) {
            qCWarning(lcBoards).noquote() << "cannot rewrite a board summary:" << error.description();
        }
        summaries.append(BoardSummary::of(*board));
    }
    std::stable_sort(summaries.begin(), summaries.end(), [](const BoardSummary &a, const BoardSummary &b) {
        if (a.resolvedOrder() != b.resolvedOrder())
            return a.resolvedOrder() < b.resolvedOrder();
        return a.updatedAt > b.updatedAt;
    });
    return summaries;
}

void BoardStore::setArchived(bool archived, const QUuid &id)
{
    const QMutexLocker lock(&m_mutex);
    std::optional<PersistedBoard> board = readBoard(boardPath(id), id);
    if (!board)
        return;
    board->archived = archived;
    board->updatedAt = BoardJson::now();
    writeBoard(*board);
}

void BoardStore::rename(const QUuid &id, const QString &title)
{
    const QMutexLocker lock(&m_mutex);
    std::optional<PersistedBoard> board = readBoard(boardPath(id), id);
    if (!board)
        return;
    board->title = title;
    board->updatedAt = BoardJson::now();
    writeBoard(*board);
}

std::optional<PersistedBoard> BoardStore::loadIfMentions(const QUuid &id, const QUuid &mentioned)
{
    const QMutexLocker lock(&m_mutex);
    const QString path = boardPath(id);
    const std::optional<QByteArray> bytes = readBytes(path);
    if (!bytes)
        return std::nullopt;
    // Every id in a board file is written out as its text, so a file without
    // the text cannot hold the record: skipping it saves decoding every board
    // in a search. Letter case is ignored, as the reader ignores it.
    const QByteArray upper = Ids::uuidText(mentioned).toLatin1();
    if (!bytes->contains(upper) && !bytes->contains(upper.toLower())
        && QLatin1StringView(*bytes).indexOf(QLatin1StringView(upper), 0, Qt::CaseInsensitive) < 0)
        return std::nullopt;
    return decodeBoard(path, *bytes, id);
}

void BoardStore::remove(const QUuid &id)
{
    const QMutexLocker lock(&m_mutex);
    try {
        if (const auto board = readBoard(boardPath(id), id)) {
            for (const Card &card : board->cards)
                QDir(attachmentsDirectory(card.id)).removeRecursively();
        }
    } catch (const Error &) {
        // A board that does not decode names no cards: its files still go.
    }
    QFile::remove(boardPath(id));
    QFile::remove(summaryPath(id));
}

CardAttachment BoardStore::storeAttachment(const QUuid &cardID, const QString &sourcePath)
{
    const QMutexLocker lock(&m_mutex);
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        throw IoError(u"cannot read %1: %2"_s.arg(sourcePath, source.errorString()));
    // A file that says up front it is too large is refused before anything is written.
    if (source.size() > m_attachmentByteCap)
        throw IoError(u"%1 is larger than the %2-byte limit for attachments"_s.arg(sourcePath, QString::number(m_attachmentByteCap)));

    const QUuid id = QUuid::createUuid();
    const QString name = QFileInfo(sourcePath).fileName();
    const QString fileName = BoardPaths::attachmentFileName(id, name);
    const QString folder = attachmentsDirectory(cardID);
    const bool folderExisted = QFileInfo(folder).isDir();
    if (!Paths::makeFolders(folder))
        throw IoError(u"cannot create the attachment folder %1"_s.arg(folder));
    const auto giveUp = [&](QSaveFile &target, const QString &why) {
        target.cancelWriting();
        if (!folderExisted)
            QDir().rmdir(folder);
        throw IoError(why);
    };

    // The cleaned name holds no "/" and carries the id's prefix, so it stays inside the folder.
    QSaveFile target(folder + u'/' + fileName);
    if (!target.open(QIODevice::WriteOnly))
        giveUp(target, u"cannot write %1: %2"_s.arg(target.fileName(), target.errorString()));
    QByteArray head; // the leading bytes, for telling images by their signature
    qint64 copied = 0;
    while (true) {
        const QByteArray chunk = source.read(kCopyChunk);
        if (chunk.isEmpty()) {
            if (source.error() != QFileDevice::NoError)
                giveUp(target, u"cannot read %1: %2"_s.arg(sourcePath, source.errorString()));
            break;
        }
        copied += chunk.size();
        // Files that grow while being read, and those that report no size (pipes), are held here.
        if (copied > m_attachmentByteCap)
            giveUp(target, u"%1 is larger than the %2-byte limit for attachments"_s.arg(sourcePath, QString::number(m_attachmentByteCap)));
        if (head.size() < 64)
            head += chunk.left(64 - head.size());
        if (target.write(chunk) != chunk.size())
            giveUp(target, u"cannot write %1: %2"_s.arg(target.fileName(), target.errorString()));
    }
    if (!target.commit()) {
        if (!folderExisted)
            QDir().rmdir(folder);
        throw IoError(u"cannot write %1: %2"_s.arg(target.fileName(), target.errorString()));
    }
    return CardAttachment{
        .id = id,
        .name = name,
        .fileName = fileName,
        .bytes = copied,
        .isImage = imageMime(head, name).has_value(),
        .createdAt = BoardJson::now(),
    };
}

void BoardStore::removeAttachmentFile(const QUuid &cardID, const QString &fileName)
{
    const QMutexLocker lock(&m_mutex);
    const QString folder = attachmentsDirectory(cardID);
    if (const auto file = BoardPaths::fileInside(folder, fileName))
        QFile::remove(*file);
    QDir dir(folder);
    if (dir.exists() && dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        dir.rmdir(folder);
}

void BoardStore::deleteAttachments(const QUuid &cardID)
{
    const QMutexLocker lock(&m_mutex);
    QDir(attachmentsDirectory(cardID)).removeRecursively();
}

} // namespace pellox
