#pragma once

#include "BoardKit/BoardSummary.h"
#include "BoardKit/CardAttachment.h"
#include "BoardKit/PersistedBoard.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QRecursiveMutex>
#include <QString>
#include <QUuid>
#include <optional>

namespace pellox {

// The task boards on disk: "<id>.json" holds a board, "<id>.meta.json" beside
// it the board's summary (so the list never decodes whole boards), and
// "attachments/<card id>/" the files attached to each card. Every call works on
// the files afresh; there is no cache. Calls from any thread are taken one at
// a time, and `exclusively` extends that turn over a caller's whole
// read-change-write so two writers of one board cannot lose each other's change.
class BoardStore {
public:
    // 100 MB: far above a document or screenshot, well below what would
    // swamp the disk by accident.
    static constexpr qint64 kDefaultAttachmentByteCap = 100 * 1000 * 1000;

    struct Options {
        std::optional<QString> directory{}; // none: BoardPaths::root()
        qint64 attachmentByteCap = kDefaultAttachmentByteCap;
    };

    // Creates the folder with its parents; throws IoError when it cannot.
    BoardStore();
    explicit BoardStore(Options options);
    BoardStore(const BoardStore &) = delete;
    BoardStore &operator=(const BoardStore &) = delete;

    const QString &location() const { return m_location; }
    // "<location>/<id>.json", the board's file.
    QString boardFilePath(const QUuid &id) const { return boardPath(id); }
    QString attachmentsDirectory(const QUuid &cardID) const;
    qint64 attachmentByteCap() const { return m_attachmentByteCap; }

    // Writes the board, then its summary, each atomically. Throws IoError,
    // also for a board whose file a listing or load found unreadable while
    // that file is still there ("Couldn't save: <file> cannot be read
    // (<reason>). …"): it is left as it is.
    void save(const PersistedBoard &board);
    // None when the board file cannot be read; throws DecodeError when it was
    // read but is not a board, or holds another id's.
    std::optional<PersistedBoard> load(const QUuid &id);
    // The same, but none without decoding when the file's text does not
    // mention `mentioned` (a card id, say) in any letter case.
    std::optional<PersistedBoard> loadIfMentions(const QUuid &id, const QUuid &mentioned);
    std::optional<QDateTime> modificationDate(const QUuid &id);
    // The boards whose archived flag is `archived`, by order (none counts as
    // 0), then the later updated first. A missing or unreadable summary is
    // rebuilt from its board; a board file that does not decode, or holds a
    // board whose id is not the one its name gives, is left out.
    QList<BoardSummary> list(bool archived);
    // list(false) followed by list(true), in one pass over the folder.
    QList<BoardSummary> listActiveThenArchived();

    // A board file found by a listing or a load that does not read or decode,
    // still in its place: its title when its summary reads, and why.
    struct Unreadable {
        QUuid id;
        QString title;
        QString path;
        QString reason;
        bool operator==(const Unreadable &) const = default;
    };
    // Those found so far, in file-name order.
    QList<Unreadable> unreadable();
    // Each stamps updatedAt; a board without a readable file is left alone.
    void setArchived(bool archived, const QUuid &id);
    void rename(const QUuid &id, const QString &title);
    // The board, its summary and (when the board decodes) its cards' attachment
    // folders; a removal that fails is skipped.
    void remove(const QUuid &id);

    // Copies the file into the card's attachment folder, streamed, refusing a
    // file larger than the cap. Throws IoError. The caller adds the returned
    // row to the card and saves the board.
    CardAttachment storeAttachment(const QUuid &cardID, const QString &sourcePath);
    // Removes the stored file, then the card's folder when that is left empty.
    // A name that would leave the folder removes nothing.
    void removeAttachmentFile(const QUuid &cardID, const QString &fileName);
    void deleteAttachments(const QUuid &cardID);

    // Runs `work` while holding the store: no other call of this store, from
    // any thread, runs in between. `work` may call the store itself.
    template<typename Work>
    auto exclusively(Work &&work)
    {
        const QMutexLocker lock(&m_mutex);
        return work();
    }

private:
    // Every board, in list order.
    QList<BoardSummary> allSummaries();
    QString boardPath(const QUuid &id) const;
    QString summaryPath(const QUuid &id) const;
    void writeBoard(const PersistedBoard &board);
    // Remembers `id`'s file as unreadable (its summary's title when that reads).
    void noteUnreadable(const QUuid &id, const QString &reason);

    // By id: what list() and load() found unreadable.
    QMap<QUuid, Unreadable> m_unreadable;

    QString m_location;
    qint64 m_attachmentByteCap = kDefaultAttachmentByteCap;
    QRecursiveMutex m_mutex;
};

} // namespace pellox
