/*
 * Keeps the boards in memory for the views and writes changed ones to the store from a single
 * worker thread. An edit goes into the cache first and is announced by signals; startWrite() then
 * queues a copy, and persistBoardIn() waits for it, folds in what another program put in the file,
 * and notes success or failure. Failed boards stay marked as unsaved and are retried by a timer,
 * by flush() and at quit. Lookups by id use an index that is rebuilt when m_cacheGeneration has
 * moved, so code that adds, removes or moves boards, cards or columns has to bump it.
 */
#include "AppModel/Boards/BoardsViewModel.h"

#include "AppModel/Boards/BoardFeedback.h"
#include "AppModel/Boards/BoardNotifier.h"
#include "AppModel/Boards/CardSessionBroker.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "BoardKit/BoardMerge.h"
#include "BoardKit/BoardPaths.h"
#include "BoardKit/BoardStore.h"
#include "BoardKit/BoardStoreHandler.h"
#include "BoardKit/BoardTemplates.h"
#include "BoardKit/BoardsLogging.h"
#include "Support/Error.h"
#include "Support/UnreadableFile.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QMutex>
#include <QTimer>
#include <QtConcurrent>
#include <algorithm>
#include <sys/stat.h>

namespace pellox {

using namespace Qt::StringLiterals;

// A write waiting for the store's worker. Until it starts, a later write of
// the same board replaces its copy and shares its completion, so a burst of
// edits costs one write of the newest state.
struct BoardsViewModel::PendingWrite {
    QMutex mutex;
    // Holds the copy to write until the worker takes it; empty from then on, which is why started
    // has to be checked before it is replaced.
    std::optional<PersistedBoard> board;
    bool started = false;
    QFuture<WriteOutcome> done;
};

// Each board's file as this model last read or wrote it, to tell whether
// another program changed it since: what the file was (its identity), and
// the board it held. Touched on the store's worker, and at quit once the
// worker is done.
struct BoardsViewModel::DiskBases {
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        struct timespec modified {};
        bool operator==(const Identity &other) const
        {
            // Size and time alone could match after a file is swapped for another; the inode and
            // device tell those apart as well.
            return device == other.device && inode == other.inode && size == other.size
                && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
        }
    };
    struct Base {
        // None when the file could not be examined; writeOn() then has nothing to compare with and
        // saves without merging.
        std::optional<Identity> identity;
        QJsonObject board;
    };
    QMutex mutex;
    QHash<QUuid, Base> bases;

    static std::optional<Identity> identityOf(const QString &path)
    {
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0)
            return std::nullopt;
        return Identity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    }
    // Pairs the board with the state its file had. The two must belong together, since the board
    // later serves as the common ancestor of a merge.
    void remember(const PersistedBoard &board, std::optional<Identity> identity)
    {
        const QMutexLocker lock(&mutex);
        bases.insert(board.id, Base{std::move(identity), board.toJson()});
    }
};

namespace {

// Writes the board. When its file is no longer the one this model last read
// or wrote (another program changed it), the file's board is read again and
// the changes made here are applied to it, so that neither side's are lost;
// that board is what is written, and handed back.
BoardsViewModel::WriteOutcome writeOn(BoardStore &store, BoardsViewModel::DiskBases &bases, PersistedBoard board)
{
    BoardsViewModel::WriteOutcome outcome;
    // Kept as it was before any merge: takeChangesFromDisk() needs it as the base for edits made
    // since this copy was taken.
    outcome.sent = board;
    try {
        // The comparison, the second read, the save and the new base form one step here; split up,
        // a change could land between looking at the file and replacing it.
        store.exclusively([&] {
            const QString path = store.boardFilePath(board.id);
            std::optional<BoardsViewModel::DiskBases::Base> base;
            {
                // The lock covers just the copying of the base, not the file work that follows.
                const QMutexLocker lock(&bases.mutex);
                if (const auto found = bases.bases.constFind(board.id); found != bases.bases.cend())
                    base = *found;
            }
            const auto identity = BoardsViewModel::DiskBases::identityOf(path);
            // A merge needs a known base and a file that exists both then and now. If the base was
            // noted at 900 bytes and the file now has 950, the identities differ and the file is
            // read again; if nothing differs, the board is saved as it came.
            if (base && base->identity && identity && !(*base->identity == *identity)) {
                // A file that no longer reads as a board fails this write
                // here, and the store refuses to save over it after that.
                if (const std::optional<PersistedBoard> now = store.load(board.id)) {
                    // A three-way merge: the base is what both sides started from, so a difference
                    // from it shows which side made a change.
                    const BoardMerge::Result merged = BoardMerge::merged(base->board, board.toJson(), now->toJson());
                    try {
                        board = PersistedBoard::fromJson(merged.board);
                        outcome.merged = board;
                        outcome.lostCards = merged.lostCards;
                    } catch (const Error &error) {
                        qCWarning(lcBoards) << "a board changed on disk could not take this change:"
                                            << error.description();
                    }
                }
            }
            store.save(board);
            // Saving changes the file's identity, so it is taken anew afterwards. Without this the
            // next write would take this model's own save for another program's change.
            bases.remember(board, BoardsViewModel::DiskBases::identityOf(path));
        });
        return outcome;
    } catch (const Error &error) {
        outcome.failure = error.description();
    } catch (const std::exception &error) {
        outcome.failure = QString::fromLocal8Bit(error.what());
    }
    // When the save throws, remember() has not run, so the next attempt still compares against the
    // last state known to be on disk.
    qCWarning(lcBoards) << "a board could not be written; its next write saves it whole:" << *outcome.failure;
    return outcome;
}

} // namespace

BoardsViewModel::BoardsViewModel(std::shared_ptr<BoardStore> store, QObject *parent)
    : QObject(parent), m_store(std::move(store))
{
    // Shared, because the jobs on the worker hold it too and do not reach it through the model.
    m_diskBases = std::make_shared<DiskBases>();
    // One thread means jobs run one at a time in the order they were queued. Later writes of a
    // board thus land after earlier ones, and flush() relies on the same order.
    m_storeWorker.setMaxThreadCount(1);
    // A thread that expires between writes would be started again for each.
    m_storeWorker.setExpiryTimeout(-1);
    if (m_store)
        m_handler = BoardStoreHandler::make(m_store);
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &BoardsViewModel::finishWritesNow);
    // First, so every later listener already reads the changed sessions.
    connect(this, &BoardsViewModel::runningStateChanged, this, &BoardsViewModel::invalidateLive);
    connect(this, &BoardsViewModel::boardsChanged, this, &BoardsViewModel::noteNeedsYou);
    connect(this, &BoardsViewModel::runningStateChanged, this, &BoardsViewModel::noteNeedsYou);
    // The callbacks look up the workspace and the notifier when called, not now: both are set
    // after construction and may still be null.
    m_cardSessions = std::make_unique<CardSessionBroker>(CardSessionBroker::Access{
        .workspace = [this] { return m_workspace.data(); },
        .askToNotify =
            [this] {
                if (m_notifier)
                    m_notifier->requestAuthorizationIfNeeded();
            },
        .card = [this](const QUuid &cardID) { return card(cardID); },
        .board = [this](const QUuid &boardID) { return board(boardID); },
        .attachmentsDirectory = [this](const QUuid &cardID) { return attachmentsDirectory(cardID); },
        .setCardSession = [this](QUuid cardID, QUuid sessionID) { return setCardSession(cardID, sessionID); },
        .setColumnActionSession =
            [this](QUuid boardID, QUuid columnID, QUuid sessionID) {
                return setColumnActionSession(boardID, columnID, sessionID);
            },
    });
}

BoardsViewModel::~BoardsViewModel()
{
    // Blocks until the queued writes are done and tries the failed ones once more, while the store
    // and the cache still exist.
    finishWritesNow();
    for (const QMetaObject::Connection &connection : std::as_const(m_liveConnections))
        disconnect(connection);
    disconnect(m_liveListConnection);
}

BoardsViewModel &BoardsViewModel::shared()
{
    // Lives for the whole process.
    static auto *model = [] {
        std::shared_ptr<BoardStore> store;
        std::optional<QString> problem;
        try {
            store = std::make_shared<BoardStore>();
        } catch (const Error &error) {
            qCWarning(lcBoards) << "the board store cannot be opened:" << error.description();
            problem = UnreadableFile::folderProblem(BoardPaths::root()).value_or(error.description());
        }
        auto *boards = new BoardsViewModel(std::move(store));
        boards->setFolderProblem(problem);
        boards->setNotifier(&BoardNotifier::shared());
        // Runs here up to its first wait and finishes later from the event loop, so the model is
        // first returned without the stored boards.
        boards->load();
        // The workspace's own start asks for this model: join it once both
        // exist, unless the main window's model has joined them already.
        QTimer::singleShot(0, boards, [boards] {
            if (!boards->workspace())
                boards->setWorkspace(&WorkspaceViewModel::shared());
        });
        return boards;
    }();
    return *model;
}

void BoardsViewModel::setFolderProblem(std::optional<QString> problem)
{
    if (problem == m_folderProblem)
        return;
    m_folderProblem = std::move(problem);
    Q_EMIT folderProblemChanged();
}

void BoardsViewModel::setWorkspace(WorkspaceViewModel *workspace)
{
    if (m_workspace == workspace)
        return;
    // The old workspace's signal is cut before the pointer changes, so it can no longer trigger
    // updates in this model.
    disconnect(m_liveListConnection);
    m_workspace = workspace;
    if (m_workspace)
        m_liveListConnection = connect(m_workspace, &WorkspaceViewModel::liveChanged, this, [this] {
            watchLive();
            Q_EMIT runningStateChanged();
        });
    watchLive();
    Q_EMIT runningStateChanged();
}

void BoardsViewModel::setNotifier(BoardNotifier *notifier)
{
    m_notifier = notifier;
}

WorkspaceViewModel *BoardsViewModel::workspace() const
{
    return m_workspace;
}

// ---- lookups ----

void BoardsViewModel::invalidateCache()
{
    // Only marks the index as stale; ensureIndex() rebuilds it at the next lookup, so several
    // changes in a row cost one rebuild.
    ++m_cacheGeneration;
}

void BoardsViewModel::invalidateBoard(const QUuid &boardID)
{
    ++m_cacheGeneration;
    ++m_boardStamps[boardID];
}

void BoardsViewModel::publishInPlaceEdit(const QUuid &boardID, const QUuid &cardID)
{
    // A card changed where it stands (a re-sort renumbers `order`, never the
    // list): every card and board keeps its place in the index; only the
    // board's rollup is stale.
    ++m_boardStamps[boardID];
    Q_EMIT cardChanged(cardID);
    Q_EMIT boardChanged(boardID);
    Q_EMIT boardsChanged();
}

void BoardsViewModel::invalidateLive()
{
    ++m_liveGeneration;
}

void BoardsViewModel::ensureIndex() const
{
    // Equal generations mean no board, card or column has changed its place since the last build.
    if (m_indexGeneration == m_cacheGeneration)
        return;
    m_boardIndex.clear();
    m_cardIndex.clear();
    m_columnIndex.clear();
    for (qsizetype b = 0; b < m_boards.size(); ++b) {
        const PersistedBoard &board = m_boards.at(b);
        // The first holder of an id wins. Should boards 0 and 2 both contain a card with the same
        // id, lookups lead to the one in board 0.
        if (!m_boardIndex.contains(board.id))
            m_boardIndex.insert(board.id, b);
        for (qsizetype c = 0; c < board.cards.size(); ++c)
            if (!m_cardIndex.contains(board.cards.at(c).id))
                m_cardIndex.insert(board.cards.at(c).id, Place{b, c});
        for (qsizetype c = 0; c < board.columns.size(); ++c)
            if (!m_columnIndex.contains(board.columns.at(c).id))
                m_columnIndex.insert(board.columns.at(c).id, Place{b, c});
    }
    m_indexGeneration = m_cacheGeneration;
}

const BoardsViewModel::Place *BoardsViewModel::cardPlace(const QUuid &cardID) const
{
    ensureIndex();
    const auto found = m_cardIndex.constFind(cardID);
    // Points into the index, so it is good only until the next rebuild. Callers read it at once
    // and don't keep it.
    return found == m_cardIndex.cend() ? nullptr : &*found;
}

const PersistedBoard *BoardsViewModel::board(const QUuid &id) const
{
    ensureIndex();
    const auto found = m_boardIndex.constFind(id);
    // Points into m_boards: it must not be held across a wait or a change to the list, either of
    // which can move or remove the board.
    return found == m_boardIndex.cend() ? nullptr : &m_boards.at(*found);
}

PersistedBoard *BoardsViewModel::cachedBoard(const QUuid &id)
{
    ensureIndex();
    const auto found = m_boardIndex.constFind(id);
    // Unlike at(), this gives write access and first detaches the list if a copy shares its data.
    // Whoever edits through it has to publish the change afterwards.
    return found == m_boardIndex.cend() ? nullptr : &m_boards[*found];
}

PersistedBoard *BoardsViewModel::cachedBoardContaining(const QUuid &cardID)
{
    const Place *place = cardPlace(cardID);
    return place ? &m_boards[place->board] : nullptr;
}

std::optional<BoardsViewModel::CardPlace> BoardsViewModel::card(const QUuid &id) const
{
    const Place *place = cardPlace(id);
    if (!place)
        return std::nullopt;
    const PersistedBoard &board = m_boards.at(place->board);
    return CardPlace{board, board.cards.at(place->item)};
}

std::optional<PersistedBoard> BoardsViewModel::boardContaining(const QUuid &cardID) const
{
    const Place *place = cardPlace(cardID);
    if (!place)
        return std::nullopt;
    // Returns a copy, which stays usable whatever happens to the cache later.
    return m_boards.at(place->board);
}

std::optional<QString> BoardsViewModel::attachmentsDirectory(const QUuid &cardID) const
{
    if (!m_store)
        return std::nullopt;
    return m_store->attachmentsDirectory(cardID);
}

// ---- the cache ----

void BoardsViewModel::publish(const QUuid &boardID)
{
    // Invalidating comes before the signals, because listeners look things up at once and would
    // otherwise be led by the old index.
    invalidateBoard(boardID);
    Q_EMIT boardChanged(boardID);
    Q_EMIT boardsChanged();
}

void BoardsViewModel::publishAll()
{
    invalidateCache();
    Q_EMIT boardsChanged();
}

void BoardsViewModel::noteNeedsYou()
{
    const int now = totalNeedsYou();
    // Both kinds of change call this often; the signal goes out only when the total itself
    // differs.
    if (now == m_lastNeedsYou)
        return;
    m_lastNeedsYou = now;
    Q_EMIT totalNeedsYouChanged();
}

void BoardsViewModel::replaceInCache(const PersistedBoard &board)
{
    // A known board is replaced where it stands and a new one goes to the front. Neither case
    // sorts the list again.
    if (PersistedBoard *cached = cachedBoard(board.id))
        *cached = board;
    else
        m_boards.prepend(board);
    publish(board.id);
}

void BoardsViewModel::sortBoardsCache()
{
    // Lower order comes first, and among equals the most recently updated. Boards with orders 1,
    // 1, 0 last updated at 10:00, 11:00 and 9:00 end up as third, second, first. The stable sort
    // leaves full ties in their present order.
    std::stable_sort(m_boards.begin(), m_boards.end(), [](const PersistedBoard &a, const PersistedBoard &b) {
        if (a.resolvedOrder() != b.resolvedOrder())
            return a.resolvedOrder() < b.resolvedOrder();
        return a.updatedAt > b.updatedAt;
    });
    publishAll();
}

// Reads the boards on the worker and then replaces the cache, keeping what was edited here in the
// meantime.
QCoro::Task<> BoardsViewModel::load()
{
    if (!m_store)
        co_return;
    // The model can be destroyed during the wait; after it, members are reached through this
    // pointer once it has been checked.
    QPointer<BoardsViewModel> self(this);
    const std::shared_ptr<BoardStore> store = m_store;
    // While this is above zero, startWrite() records the boards it is asked to write.
    ++m_loadsRunning;
    struct Loaded {
        QList<PersistedBoard> boards;
        QList<BoardStore::Unreadable> unreadable;
        std::optional<QString> folderProblem;
    };
    const std::shared_ptr<DiskBases> bases = m_diskBases;
    // Using the writes' own worker makes the reading follow the writes already queued and keeps
    // later ones from running in the middle of it.
    Loaded found = co_await QtConcurrent::run(&m_storeWorker, [store, bases] {
        QList<PersistedBoard> loaded;
        QList<BoardSummary> summaries;
        try {
            summaries = store->list(false);
        } catch (const Error &error) {
            qCWarning(lcBoards) << "the boards could not be listed:" << error.description();
        }
        for (const BoardSummary &summary : summaries) {
            try {
                // What the file was before it is read: a change made
                // meanwhile is seen at the next write.
                const auto identity = DiskBases::identityOf(store->boardFilePath(summary.id));
                if (std::optional<PersistedBoard> board = store->load(summary.id)) {
                    bases->remember(*board, identity);
                    loaded.append(std::move(*board));
                }
            } catch (const Error &error) {
                // One board that fails is skipped and the others still load.
                qCWarning(lcBoards) << "a board could not be read:" << error.description();
            }
        }
        return Loaded{.boards = std::move(loaded),
                      .unreadable = store->unreadable(),
                      .folderProblem = UnreadableFile::folderProblem(store->location())};
    });
    QList<PersistedBoard> boards = std::move(found.boards);
    if (!self)
        co_return;
    // A board created or changed meanwhile keeps its cached state; one that
    // left the cache meanwhile stays out.
    const QSet<QUuid> written = self->m_writtenDuringLoad;
    // Loads can overlap. With two running, the first to finish takes the count to 1 and leaves the
    // set for the second, which takes it to 0 and clears it. The local copy above keeps this
    // load's view intact.
    if (--self->m_loadsRunning == 0)
        self->m_writtenDuringLoad.clear();
    // If A and B are read and B was edited meanwhile, the B from disk is dropped here and the
    // cached B is appended below. Had B been removed from the cache, the loop would find nothing
    // to append and B would stay gone.
    boards.removeIf([&](const PersistedBoard &board) { return written.contains(board.id); });
    for (const PersistedBoard &cached : std::as_const(self->m_boards))
        if (written.contains(cached.id))
            boards.append(cached);
    self->m_boards = std::move(boards);
    self->m_unreadableBoards = std::move(found.unreadable);
    self->setFolderProblem(std::move(found.folderProblem));
    ++self->m_epoch;
    // Sorts and also announces the new cache, so no separate publish is needed.
    self->sortBoardsCache();
}

QCoro::Task<std::optional<PersistedBoard>> BoardsViewModel::createBoard(std::optional<QString> templateID, QString title,
                                                                         QStringList linkedDirectories,
                                                                         std::optional<QStringList> skills)
{
    if (!m_store)
        co_return std::nullopt;
    if (m_notifier)
        m_notifier->requestAuthorizationIfNeeded();
    PersistedBoard board = BoardTemplates::instantiate(templateID, title, linkedDirectories, skills);
    board.order.reset();
    QPointer<BoardsViewModel> self(this);
    // Cached whether or not the save succeeds; a failed one is written again later.
    m_boards.prepend(board);
    sortBoardsCache();
    Q_EMIT boardChanged(board.id);
    // After this wait only the local copy is used, so the result can be returned even if the model
    // is gone by then.
    co_await persistBoardIn(self, board.id);
    co_return board;
}

// ---- writes ----

void BoardsViewModel::startWrite(const QUuid &boardID)
{
    const PersistedBoard *cached = board(boardID);
    if (!m_store || !cached)
        return;
    // Comes before the early return below, so that an edit joining a queued write is recorded for
    // the load as well.
    if (m_loadsRunning > 0)
        m_writtenDuringLoad.insert(boardID);
    if (const std::shared_ptr<PendingWrite> queued = m_queuedWrites.value(boardID)) {
        // The lock spans both the check and the replacement; otherwise the worker could take the
        // old copy in between and the newer state would never be written. Three edits made while
        // another board is being written end as one write holding the third.
        const QMutexLocker lock(&queued->mutex);
        if (!queued->started) {
            queued->board = *cached;
            return;
        }
    }
    // No write is waiting, or the last one has begun with an older copy, so this state gets a
    // write of its own behind it.
    auto pending = std::make_shared<PendingWrite>();
    pending->board = *cached;
    const std::shared_ptr<BoardStore> store = m_store;
    const std::shared_ptr<DiskBases> bases = m_diskBases;
    // The job captures shared pointers and not the model, so it does not depend on the model's
    // lifetime.
    pending->done = QtConcurrent::run(&m_storeWorker, [store, bases, pending] {
        PersistedBoard board;
        {
            const QMutexLocker lock(&pending->mutex);
            pending->started = true;
            // The copy is taken out under the lock and written after its release, so the GUI
            // thread does not wait here for the disk.
            board = std::move(*pending->board);
            pending->board.reset();
        }
        return writeOn(*store, *bases, std::move(board));
    });
    // This may displace a write that has started; those waiting for that one hold their own
    // pointer to it.
    m_queuedWrites.insert(boardID, pending);
    m_writesInFlight.removeIf([](const auto &write) { return write.second.isFinished(); });
    // Kept in starting order for finishWritesNow(), which lets the last outcome of a board decide.
    m_writesInFlight.append({boardID, pending->done});
}

// Takes the model as a guarded pointer, since the coroutine can outlast it. The copy to write is
// queued before the first wait, so callers may drop the returned task and the write still happens.
QCoro::Task<> BoardsViewModel::persistBoardIn(QPointer<BoardsViewModel> self, QUuid boardID)
{
    if (!self)
        co_return;
    self->startWrite(boardID);
    const std::shared_ptr<PendingWrite> pending = self->m_queuedWrites.value(boardID);
    if (!pending)
        co_return;
    QFuture<WriteOutcome> done = pending->done;
    co_await done;
    if (!self)
        co_return;
    // Another write may have taken this place during the wait; removing that one would stop later
    // edits from joining it.
    if (self->m_queuedWrites.value(boardID) == pending)
        self->m_queuedWrites.remove(boardID);
    const WriteOutcome outcome = done.result();
    // Merged changes enter the cache before the result is noted, so listeners to the failure
    // signal already see the board as it was written.
    self->takeChangesFromDisk(boardID, outcome);
    self->noteWrite(boardID, outcome.failure);
}

void BoardsViewModel::takeChangesFromDisk(const QUuid &boardID, const WriteOutcome &outcome)
{
    if (!outcome.merged)
        return;
    // What was written holds the other program's changes; the cache may
    // hold edits made since the write's copy was taken: both are kept.
    if (const PersistedBoard *cached = board(boardID)) {
        // Here the copy that was sent is the base. If its title was "A", the user has since typed
        // "B" and the other program added a card, the cache brings the title and the written board
        // brings the card.
        const BoardMerge::Result shown =
            BoardMerge::merged(outcome.sent.toJson(), cached->toJson(), outcome.merged->toJson());
        try {
            replaceInCache(PersistedBoard::fromJson(shown.board));
        } catch (const Error &error) {
            qCWarning(lcBoards) << "a board changed on disk could not be shown:" << error.description();
        }
    }
    for (const QString &title : outcome.lostCards)
        feedback().add(FeedbackMessage{.text = u"“%1” was deleted outside pellox, so the change to it was not saved."_s.arg(title),
                                       .type = MessageType::warning});
}

void BoardsViewModel::noteWrite(const QUuid &boardID, const std::optional<QString> &failure)
{
    // Compared at the end, so that a repeated failure with the same text sends no second signal.
    const QHash<QUuid, QString> before = m_saveFailures;
    if (failure) {
        m_unsaved.insert(boardID);
        m_saveFailures.insert(boardID, *failure);
    } else {
        m_unsaved.remove(boardID);
        m_saveFailures.remove(boardID);
    }
    if (!m_saveFailures.isEmpty()) {
        if (!m_saveRetry) {
            m_saveRetry = new QTimer(this);
            m_saveRetry->setSingleShot(true);
            connect(m_saveRetry, &QTimer::timeout, this, [this] {
                if (!m_saveFailures.isEmpty())
                    flush(); // nobody waits for it
            });
        }
        // A failure starts the wait afresh. Another board's success leaves a running timer alone,
        // or a stream of good writes would keep putting off the retry.
        if (failure || !m_saveRetry->isActive())
            m_saveRetry->start(m_saveRetryInterval);
    } else if (m_saveRetry) {
        // The last failure is gone, so there is nothing left to retry.
        m_saveRetry->stop();
    }
    if (before != m_saveFailures)
        Q_EMIT saveFailuresChanged();
}

QCoro::Task<> BoardsViewModel::persistBoard(QUuid boardID)
{
    return persistBoardIn(QPointer(this), boardID);
}

QCoro::Task<> BoardsViewModel::persistCachedBoard(QUuid cardID)
{
    const PersistedBoard *holder = cachedBoardContaining(cardID);
    // A card that no board holds gives the null id; with no cached board or queued write under it,
    // the call ends without writing.
    return persistBoardIn(QPointer(this), holder ? holder->id : QUuid());
}

void BoardsViewModel::saveBoardNow(PersistedBoard board)
{
    // Stamped here, so callers need not do it. The cache is replaced before the write is queued,
    // because startWrite() copies from the cache and not from this argument.
    board.updatedAt = QDateTime::currentDateTimeUtc();
    const QUuid id = board.id;
    replaceInCache(board);
    persistBoardIn(QPointer(this), id);
}

QCoro::Task<> BoardsViewModel::flush()
{
    QPointer<BoardsViewModel> self(this);
    // The worker runs in order: once this has run, every earlier write has.
    co_await QtConcurrent::run(&m_storeWorker, [] {});
    if (!self)
        co_return;
    // A snapshot, since each finished write can add to or remove from m_unsaved while the loop is
    // waiting. The called coroutine checks the pointer itself, which covers a model destroyed on
    // the way.
    const QList<QUuid> unsaved = self->m_unsaved.values();
    for (const QUuid &id : unsaved)
        co_await persistBoardIn(self, id);
}

void BoardsViewModel::finishWritesNow()
{
    // Blocks the calling thread. Once it returns no job is running, so the results below are ready
    // and the store can be used from here.
    m_storeWorker.waitForDone();
    // Their awaiters may never run now: take each write's outcome, the later
    // write of a board deciding.
    for (const auto &[id, done] : std::as_const(m_writesInFlight))
        noteWrite(id, done.result().failure);
    m_writesInFlight.clear();
    if (!m_store)
        return;
    // A failed write's board is written again now; the process is ending, so
    // waiting for the disk here loses nothing a user would see.
    const QSet<QUuid> unsaved = m_unsaved;
    for (const QUuid &id : unsaved)
        if (const PersistedBoard *cached = board(id))
            noteWrite(id, writeOn(*m_store, *m_diskBases, *cached).failure);
}

bool BoardsViewModel::applyToCache(const QUuid &cardID, const std::function<void(Card &)> &edit)
{
    PersistedBoard *holder = cachedBoardContaining(cardID);
    if (!holder)
        return false;
    // The index has just named this board as the card's holder, so the search is expected to find
    // it and has no check for the end.
    auto place = std::find_if(holder->cards.begin(), holder->cards.end(), [&](const Card &c) { return c.id == cardID; });
    edit(*place);
    place->updatedAt = QDateTime::currentDateTimeUtc();
    holder->updatedAt = QDateTime::currentDateTimeUtc();
    // The edit may have changed the value the column is sorted by, so the order is worked out
    // again before anyone is told.
    holder->applyColumnSort(place->columnID);
    publishInPlaceEdit(holder->id, cardID);
    return true;
}

void BoardsViewModel::mutateNow(const QUuid &cardID, const std::function<void(Card &)> &edit)
{
    // The cache is changed and announced at once; the write follows by itself and its task is
    // dropped. An unknown card causes no write.
    if (applyToCache(cardID, edit))
        persistCachedBoard(cardID);
}

bool BoardsViewModel::editBoard(const QUuid &boardID, const std::function<bool(PersistedBoard &)> &edit)
{
    const PersistedBoard *cached = board(boardID);
    if (!cached)
        return false;
    // The edit works on a copy: when it returns false, whatever it had altered is thrown away and
    // neither the cache nor the file changes.
    PersistedBoard changed = *cached;
    if (!edit(changed))
        return false;
    saveBoardNow(std::move(changed));
    return true;
}

bool BoardsViewModel::editColumn(const QUuid &boardID, const QUuid &columnID,
                                 const std::function<bool(PersistedBoard &, Column &)> &edit)
{
    // The column handed to the edit lies inside the copied board's own list. An edit that adds or
    // removes columns must not use that reference afterwards, as the list may have moved. An
    // unknown column counts as a refused edit.
    return editBoard(boardID, [&](PersistedBoard &changed) {
        const auto column = std::find_if(changed.columns.begin(), changed.columns.end(),
                                         [&](const Column &c) { return c.id == columnID; });
        return column != changed.columns.end() && edit(changed, *column);
    });
}


} // namespace pellox
