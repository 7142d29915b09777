#pragma once

#include "AppModel/Boards/BoardRef.h"
#include "BoardKit/BoardOp.h"
#include "BoardKit/BoardStore.h"
#include "BoardKit/BoardLabels.h"
#include "BoardKit/CardEvent.h"
#include "BoardKit/CardSortKey.h"
#include "BoardKit/PersistedBoard.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace pellox {

class AgentViewModel;
class BoardFeedback;
class BoardNotifier;
class BoardStoreHandler;
class CardSessionBroker;
class WorkspaceViewModel;
struct CardWorkContext;
struct ExternalTurnOutcome;
struct TodoItem;

// The application's one model of the task boards. The cache of every active
// board lives here, on the GUI thread, and is the truth while the process
// runs: an edit changes the cache at once and then the whole board is written
// on the store's worker thread (one thread, so writes keep their order). The
// store is read once, at start.
class BoardsViewModel : public QObject
{
    Q_OBJECT
public:
    // The running and needs-you counts of one board.
    struct BoardRollup {
        int running = 0;
        int needsYou = 0;

        bool isEmpty() const { return running == 0 && needsYou == 0; }
        friend bool operator==(const BoardRollup &, const BoardRollup &) = default;
    };

    // `store` none: the boards are unavailable; edits change the cache only
    // and every board tool says so.
    explicit BoardsViewModel(std::shared_ptr<BoardStore> store, QObject *parent = nullptr);
    // Waits for the writes in flight and writes again every board whose last
    // write failed, so no edit is lost at exit.
    ~BoardsViewModel() override;

    // The application's board model on the per-user board folder, made on
    // first use on the GUI thread.
    static BoardsViewModel &shared();

    const std::shared_ptr<BoardStore> &store() const { return m_store; }

    // The workspace whose live sessions count for running state and which
    // closes a deleted card's session; none: no session is live.
    void setWorkspace(WorkspaceViewModel *workspace);
    WorkspaceViewModel *workspace() const;
    // Where board events are posted; none: nothing is posted.
    void setNotifier(BoardNotifier *notifier);

    // ---- the cache ----

    // The active boards in board order; empty until load() ends.
    const QList<PersistedBoard> &boards() const { return m_boards; }
    // The board files the last load found but could not read: listed after
    // the boards with their reason, never opened, never saved over.
    const QList<BoardStore::Unreadable> &unreadableBoards() const { return m_unreadableBoards; }
    // Why the boards folder cannot hold boards (a plain file in its place, a
    // folder this user may not write, no store at all): nothing will be
    // saved there while it is so. Found by each load.
    const std::optional<QString> &folderProblem() const { return m_folderProblem; }
    // Why the store could not be made, for a model without one.
    void setFolderProblem(std::optional<QString> problem);
    // The first cached board with that id.
    const PersistedBoard *board(const QUuid &id) const;
    struct CardPlace {
        PersistedBoard board;
        Card card;
    };
    // The first card with that id, scanning boards in cache order.
    std::optional<CardPlace> card(const QUuid &id) const;
    std::optional<PersistedBoard> boardContaining(const QUuid &cardID) const;
    // Fills the cache from the store off the GUI thread; a board that cannot
    // be read or decoded is left out. The constructor of shared() starts it.
    QCoro::Task<> load();
    QCoro::Task<> refresh() { return load(); }
    // A board from a template, saved and put first among its rank; none without a store.
    QCoro::Task<std::optional<PersistedBoard>> createBoard(std::optional<QString> templateID, QString title,
                                                            QStringList linkedDirectories,
                                                            std::optional<QStringList> skills);
    std::optional<QString> attachmentsDirectory(const QUuid &cardID) const;

    // Waits until every write asked for so far has run, then writes again
    // each board whose last write failed.
    QCoro::Task<> flush();
    // The boards whose last write failed; the next write of each saves it whole.
    const QSet<QUuid> &unsavedBoards() const { return m_unsaved; }
    // Why each of them failed, announced with saveFailuresChanged. While any
    // failed, every one is written again after `saveRetryInterval`.
    const QHash<QUuid, QString> &saveFailures() const { return m_saveFailures; }
    std::chrono::milliseconds saveRetryInterval() const { return m_saveRetryInterval; }
    void setSaveRetryInterval(std::chrono::milliseconds interval) { m_saveRetryInterval = interval; }

    // ---- rollups and running state ----

    using LiveByID = QHash<QUuid, AgentViewModel *>;
    LiveByID liveSessionsByID() const;
    BoardRollup rollup(const PersistedBoard &board) const;
    BoardRollup rollup(const PersistedBoard &board, const LiveByID &liveByID) const;
    int totalNeedsYou() const;
    bool isCardRunning(const QUuid &cardID) const;
    bool isColumnActionRunning(const QUuid &columnID) const;

    // ---- board and column edits ----

    void moveBoard(const QList<qsizetype> &offsets, qsizetype destination);
    std::optional<QUuid> addColumn(const QUuid &boardID, const QString &title);
    void renameColumn(const QUuid &boardID, const QUuid &columnID, const QString &title);
    void moveColumn(const QUuid &boardID, const QUuid &fromColumnID, qsizetype toIndex);
    void moveColumnRelative(const QUuid &boardID, const QUuid &columnID, qsizetype delta);
    void deleteColumn(const QUuid &boardID, const QUuid &columnID);
    void toggleColumnHideCompleted(const QUuid &boardID, const QUuid &columnID);
    void sortColumn(const QUuid &boardID, const QUuid &columnID, std::optional<CardSortKey> key);
    void updateBoardMetadata(const QUuid &boardID, const QString &title, const QStringList &skills);

    // ---- card edits ----

    std::optional<QUuid> addCard(const QUuid &boardID, const QUuid &columnID, const QString &title,
                                 const std::optional<QString> &targetDir = std::nullopt);
    void userReorderCard(const QUuid &cardID, qsizetype toIndex);
    void userMoveCard(const QUuid &cardID, const QUuid &columnID);
    void setCardCompleted(const QUuid &cardID, bool completed);
    void toggleCardCompleted(const QUuid &cardID);
    void deleteCard(const QUuid &cardID);
    void renameCard(const QUuid &cardID, const QString &title);
    void setCardDescription(const QUuid &cardID, const QString &description);
    void setCardPlan(const QUuid &cardID, const QList<TodoItem> &plan);
    void setCardComplexity(const QUuid &cardID, Card::Complexity complexity);

    // ---- labels ----

    // At most ten labels of the card's project that the card lacks, best first.
    QStringList labelSuggestions(const QUuid &cardID, const QString &matching);
    void addLabel(const QUuid &cardID, const QString &label);
    void removeLabel(const QUuid &cardID, const QString &label);
    void renameLabelEverywhere(const QUuid &cardID, const QString &from, const QString &to);
    void deleteLabelEverywhere(const QUuid &cardID, const QString &label);

    // ---- attachments ----

    // Copies each local file into the card's folder; returns once the card is saved.
    QCoro::Task<> attachFiles(QUuid cardID, QList<QUrl> urls);
    void removeAttachment(const QUuid &cardID, const QUuid &attachmentID);

    // ---- moves and column automation ----

    // Moves the card to the end of the column, applies the column's
    // automation and answers the one line the agent's move tool reports.
    QCoro::Task<QString> moveCard(QUuid cardID, QUuid toColumnID, CardEvent::Actor actor);
    // The card's latest activity is a move made by the agent.
    bool lastMoveWasAuto(const QUuid &cardID) const;
    // Undoes the card's latest move: empties its queue, stops its turn and
    // moves it back as the user.
    void revertLastMove(const QUuid &cardID);

    // ---- card work ----

    // The card composer's send: an instruction to an agent is queued, any
    // other text is a plain comment.
    void submitCardComposer(const QUuid &cardID, const QString &text);
    // Queues the instruction, records it as the user's comment and dispatches.
    void tagCard(const QUuid &cardID, const QString &instruction, QueuedInstruction::Executor executor);
    // Starts the card's next queued instruction in its session when that
    // session is idle; an instruction that cannot start goes back to the head.
    QCoro::Task<> dispatchNext(QUuid cardID);
    QCoro::Task<> postWorkingComment(QUuid cardID, QString instruction);
    // The card's live session, reopened or made on demand, wired with the card.
    QCoro::Task<AgentViewModel *> ensureCardSession(PersistedBoard board, Card card);
    // The same, first seeding a blank session with a message about the card.
    QCoro::Task<AgentViewModel *> openCardSession(PersistedBoard board, Card card);
    QCoro::Task<> setCardSession(QUuid cardID, QUuid sessionID);
    // Where feedback messages go; none: BoardFeedback::shared().
    void setFeedback(BoardFeedback *feedback);
    BoardFeedback &feedback() const;

    // ---- column actions ----

    void setColumnAction(const QUuid &boardID, const QUuid &columnID, const std::optional<ColumnAction> &action,
                         std::optional<bool> agentMayAdvanceInto);
    // The column's ▶: per-card actions through each card's queue, a batch action once.
    void runColumnAction(const QUuid &boardID, const QUuid &columnID);
    // Runs the column's batch action over its cards, or marks it to run once
    // the column's action session is free.
    QCoro::Task<> triggerAggregateRun(QUuid boardID, QUuid columnID);
    QCoro::Task<AgentViewModel *> ensureColumnActionSession(PersistedBoard board, Column column);
    QString actionHomeDirectory(const PersistedBoard &board, const Column &column) const;
    QList<CardWorkContext> cardWorkContexts(const QList<Card> &cards) const;

    // The handler behind a session's board tools. It holds the model weakly:
    // once the model is gone it answers the error "boards unavailable".
    BoardOpHandler makeHandler();

    // A session's turn ended: updates the card or column action the session
    // works for, if any.
    void sessionTurnDidComplete(const QUuid &sessionID, bool success, double costUSD, const QString &finalAnswer);
    // The agent of a card's session asks the user something: recorded on the card.
    QCoro::Task<> postInputNeeded(QUuid cardID, QString question);

    // ---- the core edits (for this model's operations) ----

    // Puts the board in place of the cached one with its id, or first.
    void replaceInCache(const PersistedBoard &board);
    // Board order: by `order` (none as 0), then the later updated first; stable.
    void sortBoardsCache();
    // Writes the cached board as it stands when the write is asked for.
    QCoro::Task<> persistBoard(QUuid boardID);
    QCoro::Task<> persistCachedBoard(QUuid cardID);
    // Changes the first cached card with that id in place, stamps it and its
    // board and re-applies its column's sort; false when no card has the id.
    bool applyToCache(const QUuid &cardID, const std::function<void(Card &)> &edit);
    // applyToCache, then a write that this call does not wait for.
    void mutateNow(const QUuid &cardID, const std::function<void(Card &)> &edit);
    // A user's edit of one board: `edit` changes a copy of the cached board and
    // says whether it changed anything; a changed copy is saved at once
    // (saveBoardNow). False when there is no such board or nothing changed.
    bool editBoard(const QUuid &boardID, const std::function<bool(PersistedBoard &)> &edit);
    // editBoard for one of the board's columns; false too when it has no such column.
    bool editColumn(const QUuid &boardID, const QUuid &columnID,
                    const std::function<bool(PersistedBoard &, Column &)> &edit);

Q_SIGNALS:
    void boardsChanged();
    void folderProblemChanged();
    // Names what an edit touched, so a view can redraw one row.
    void boardChanged(const QUuid &boardID);
    void saveFailuresChanged();
    void cardChanged(const QUuid &cardID);
    // The live sessions, or a live session's id, running flag or status, changed.
    void runningStateChanged();
    void totalNeedsYouChanged();
    // Every call of sessionTurnDidComplete, for the views that follow sessions.
    void turnDidComplete(const QUuid &sessionID, bool success, double costUSD, const QString &finalAnswer);

private:
    struct PendingWrite;
public:
    // How one write of a board ended: why it failed (none: saved), the board
    // handed to it, and, when the file had been changed by another program,
    // the board written in its stead (the file's with this change applied)
    // and the cards whose change had nothing left to go to.
    struct WriteOutcome {
        std::optional<QString> failure{};
        PersistedBoard sent{};
        std::optional<PersistedBoard> merged{};
        QStringList lostCards{};
    };
    struct DiskBases;

private:
    // Shows the board as written after another program's change, with the
    // edits made meanwhile, and says which changes were lost.
    void takeChangesFromDisk(const QUuid &boardID, const WriteOutcome &outcome);
    // What a label census was made from: the card, and each project board's stamp.
    struct LabelCensusKey {
        QUuid cardID;
        QHash<QUuid, QDateTime> entries;
        friend bool operator==(const LabelCensusKey &, const LabelCensusKey &) = default;
    };
    LabelCensusKey labelCensusSignature(const QUuid &cardID) const;
    void replaceAllAfterLabelOp(QList<PersistedBoard> changed, const LabelOpResult &result);
    static QCoro::Task<> attachFilesIn(QPointer<BoardsViewModel> self, QUuid cardID, QList<QUrl> urls);

    PersistedBoard *cachedBoard(const QUuid &id);
    PersistedBoard *cachedBoardContaining(const QUuid &cardID);
    // Stamps the board, puts it back, and writes it in a task of its own.
    void saveBoardNow(PersistedBoard board);
    // Takes `doomed` out of `changed`, which it belongs to: its cards go to the
    // first column left, its pending runs and action session end.
    void deleteColumnOf(PersistedBoard &changed, const Column &doomed);
    void startWrite(const QUuid &boardID);
    void publish(const QUuid &boardID);
    void publishAll();
    void noteNeedsYou();
    void watchLive();
    AgentViewModel *liveSession(const QUuid &sessionID) const;
    void closeLiveSession(const QUuid &sessionID);
    void finishWritesNow();
    static QCoro::Task<> persistBoardIn(QPointer<BoardsViewModel> self, QUuid boardID);
    static QCoro::Task<> deleteAttachmentsAfterSave(QPointer<BoardsViewModel> self, QUuid boardID, QUuid cardID);
    static QCoro::Task<> userMoveTask(QPointer<BoardsViewModel> self, QUuid cardID, QUuid columnID);
    QCoro::Task<> setColumnActionSession(QUuid boardID, QUuid columnID, QUuid sessionID);
    std::optional<QUuid> cardID(const QUuid &forSession) const;
    std::optional<std::pair<PersistedBoard, Column>> columnEntry(const QUuid &forSession) const;
    static QCoro::Task<> dispatchThenTell(QPointer<BoardsViewModel> self, QUuid cardID, QString instruction);
    static QCoro::Task<> dispatchNextIn(QPointer<BoardsViewModel> self, QUuid cardID);
    static QCoro::Task<> recordExternalOutcome(QPointer<BoardsViewModel> self, QUuid cardID,
                                               QueuedInstruction::Executor executor, ExternalTurnOutcome outcome);
    static QCoro::Task<> postWorkingCommentIn(QPointer<BoardsViewModel> self, QUuid cardID, QString instruction);
    static QCoro::Task<> recordTurn(QPointer<BoardsViewModel> self, QUuid sessionID, bool success, double costUSD,
                                    QString finalAnswer);
    static QCoro::Task<> syncPlanFromSession(QPointer<BoardsViewModel> self, QUuid cardID, QUuid sessionID);
    static QCoro::Task<> runColumnActionIn(QPointer<BoardsViewModel> self, QUuid boardID, QUuid columnID);
    static QCoro::Task<> triggerAggregateRunIn(QPointer<BoardsViewModel> self, QUuid boardID, QUuid columnID);
    static QCoro::Task<QString> moveCardText(QPointer<BoardsViewModel> self, QUuid cardID, QUuid toColumnID,
                                             CardEvent::Actor actor);
    static QCoro::Task<BoardToolResult> moveCardIn(QPointer<BoardsViewModel> self, QUuid cardID, QUuid toColumnID,
                                                   CardEvent::Actor actor);
    static QCoro::Task<BoardToolResult> handleFromAnyThread(QPointer<BoardsViewModel> self, BoardOp op);
    static QCoro::Task<> relayTimed(QPointer<BoardsViewModel> self, BoardOp op,
                                    std::chrono::steady_clock::time_point requestedAt,
                                    std::shared_ptr<QPromise<BoardToolResult>> promise);
    static QCoro::Task<BoardToolResult> handleTimed(QPointer<BoardsViewModel> self, BoardOp op,
                                                    std::chrono::steady_clock::time_point requestedAt);
    static QCoro::Task<BoardToolResult> handleOp(QPointer<BoardsViewModel> self, BoardOp op);
    static QCoro::Task<BoardToolResult> agentBoardCreate(QPointer<BoardsViewModel> self, BoardOp::BoardCreate create);
    static QCoro::Task<BoardToolResult> agentCardCreate(QPointer<BoardsViewModel> self, BoardOp::CardCreate create);
    static QCoro::Task<BoardToolResult> agentMutateCard(QPointer<BoardsViewModel> self, QUuid cardID,
                                                        std::function<BoardToolResult(Card &)> mutation);
    static QCoro::Task<BoardToolResult> agentCardMove(QPointer<BoardsViewModel> self, QUuid cardID, QString toColumnName);
    static QCoro::Task<BoardToolResult> agentCardReorder(QPointer<BoardsViewModel> self, QUuid cardID, qint64 toIndex);
    static QCoro::Task<BoardToolResult> agentCardDelete(QPointer<BoardsViewModel> self, QUuid cardID);
    static QCoro::Task<> revertTask(QPointer<BoardsViewModel> self, QUuid cardID);

    std::shared_ptr<BoardStore> m_store;
    std::shared_ptr<BoardStoreHandler> m_handler;
    // One thread: the store's writes and reads run in the order asked.
    QThreadPool m_storeWorker;
    QHash<QUuid, std::shared_ptr<PendingWrite>> m_queuedWrites;
    QSet<QUuid> m_unsaved;
    QHash<QUuid, QString> m_saveFailures;
    std::chrono::milliseconds m_saveRetryInterval{std::chrono::seconds(15)};
    QTimer *m_saveRetry = nullptr;
    // Records how a board's last write ended (none: saved).
    void noteWrite(const QUuid &boardID, const std::optional<QString> &failure);
    QList<std::pair<QUuid, QFuture<WriteOutcome>>> m_writesInFlight;
    std::shared_ptr<DiskBases> m_diskBases;
    QList<PersistedBoard> m_boards;
    QList<BoardStore::Unreadable> m_unreadableBoards;
    std::optional<QString> m_folderProblem;
    QPointer<WorkspaceViewModel> m_workspace;
    QPointer<BoardNotifier> m_notifier;
    QList<QMetaObject::Connection> m_liveConnections;
    QMetaObject::Connection m_liveListConnection;
    int m_lastNeedsYou = 0;

    // The lookups answer from an index of the cache, rebuilt on the first
    // question after a change, keeping the first holder in cache order as a
    // scan finds it; rollups are kept until the cache or a live session changes.
    struct Place {
        qsizetype board = 0;
        qsizetype item = 0;
    };
    void invalidateCache();
    void invalidateBoard(const QUuid &boardID);
    void invalidateLive();
    void ensureIndex() const;
    const Place *cardPlace(const QUuid &cardID) const;
    quint64 m_cacheGeneration = 1;
    void publishInPlaceEdit(const QUuid &boardID, const QUuid &cardID);
    // Each board's rollup is kept until that board changes (its stamp), the
    // whole cache is read anew (the epoch) or a live session changes.
    QHash<QUuid, quint64> m_boardStamps;
    quint64 m_epoch = 1;
    // Loads in flight, and the boards written while one runs: the listing a
    // load reads may predate them, so their cached state wins over it.
    int m_loadsRunning = 0;
    QSet<QUuid> m_writtenDuringLoad;
    quint64 m_liveGeneration = 1;
    mutable quint64 m_indexGeneration = 0;
    mutable QHash<QUuid, qsizetype> m_boardIndex;
    mutable QHash<QUuid, Place> m_cardIndex;
    mutable QHash<QUuid, Place> m_columnIndex;
    mutable quint64 m_liveByIDGeneration = 0;
    mutable LiveByID m_liveByID;
    struct MemoRollup {
        quint64 boardStamp = 0;
        quint64 epoch = 0;
        quint64 liveGeneration = 0;
        BoardRollup rollup;
    };
    mutable QHash<QUuid, MemoRollup> m_rollups;
    // Cards and columns whose instruction is being started in their session.
    QSet<QUuid> m_dispatching;
    QPointer<BoardFeedback> m_feedback;
    std::optional<std::pair<LabelCensusKey, std::optional<LabelCensus>>> m_labelCensusCache;
    // The sessions of cards and column actions. Declared after everything
    // its callbacks read, so it is destroyed before any of it.
    std::unique_ptr<CardSessionBroker> m_cardSessions;

public:
    // Columns whose aggregate action was asked to run while its session was busy.
    QSet<QUuid> pendingAggregateRuns;
    // Cards the agent commented on through the board tools during their turn.
    QSet<QUuid> cardsCommentedThisTurn;
};

} // namespace pellox
