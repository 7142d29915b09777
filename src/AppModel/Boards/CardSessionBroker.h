#pragma once

#include "AppModel/Boards/BoardsViewModel.h"
#include "BoardKit/PersistedBoard.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

class AgentViewModel;
class WorkspaceViewModel;

// Hands out the live session a card works in, and a column's action session:
// the one its stored id names when it is live, else a live session that
// already works on it (adopted: its id is written to the card or column),
// else its saved session reopened, else a new one; each wired with the card's
// or column's context every time it is handed out. One place decides this,
// so that every path into a card's session (a dispatch, an open, a tool)
// finds the same session and never makes a second. It holds no board or
// session of its own: it reads and writes them through what its owner gives,
// so it runs without a board model.
class CardSessionBroker : public QObject
{
    Q_OBJECT
public:
    using CardPlace = BoardsViewModel::CardPlace;

    // What the broker reads and writes; every member is set. They are called
    // on this object's thread, and never once the broker is gone.
    struct Access {
        // The workspace whose live sessions are handed out; none: none is.
        std::function<WorkspaceViewModel *()> workspace;
        // Before a session is handed out: the user may be asked once whether
        // board events may notify.
        std::function<void()> askToNotify;
        // The card as it stands now, with its board.
        std::function<std::optional<CardPlace>(const QUuid &cardID)> card;
        std::function<const PersistedBoard *(const QUuid &boardID)> board;
        std::function<std::optional<QString>(const QUuid &cardID)> attachmentsDirectory;
        // Record the session as the card's (the column's action session) and
        // end once that is written.
        std::function<QCoro::Task<>(QUuid cardID, QUuid sessionID)> setCardSession;
        std::function<QCoro::Task<>(QUuid boardID, QUuid columnID, QUuid sessionID)> setColumnActionSession;
    };

    explicit CardSessionBroker(Access access, QObject *parent = nullptr);

    // The card's live session, reopened or made on demand, wired with the
    // card. None when there is no workspace or no session could be had; one
    // that closed while it was being adopted or made is not handed out either.
    QCoro::Task<QPointer<AgentViewModel>> ensureCardSession(PersistedBoard board, Card card);
    // The column's action session, found, reopened, adopted or made the same
    // way; none either when it closed while its id was written.
    QCoro::Task<QPointer<AgentViewModel>> ensureColumnActionSession(PersistedBoard board, Column column);
    // Where a new action session for the column works: the action's folder,
    // else the one folder its cards share, else the board's first linked
    // folder, else the home folder.
    static QString actionHomeDirectory(const PersistedBoard &board, const Column &column);

private:
    AgentViewModel *liveSession(const QUuid &sessionID) const;
    // A session written as a card's or column's is handed out only when it is
    // still live: the write yields, and the user may close it meanwhile.
    bool stillLive(const QPointer<AgentViewModel> &session) const;
    // A live session whose board reference names the card or column.
    AgentViewModel *liveClaimant(const QUuid &boardObjectID) const;
    // The card's session when it is live, or a live session working on the
    // card, adopted as its session; none when there is neither. A session
    // closed while the adoption is written is not handed out (a null pointer).
    // It yields only to write an adoption: a caller told "none" has not
    // yielded, and finds the broker and the card as they were.
    QCoro::Task<std::optional<QPointer<AgentViewModel>>> liveCardSession(QUuid boardID, Card card);
    // Makes the card's session and answers everyone waiting for it.
    QCoro::Task<> createCardSession(PersistedBoard board, Card card,
                                    std::shared_ptr<QPromise<QPointer<AgentViewModel>>> promise);
    QCoro::Task<QPointer<AgentViewModel>> findOrMakeCardSession(PersistedBoard board, Card card);
    // The saved session opened and live again; none when it is saved nowhere.
    QCoro::Task<QPointer<AgentViewModel>> reopenSaved(QPointer<WorkspaceViewModel> workspace, QUuid sessionID);
    void wireCardSession(AgentViewModel *session, const QUuid &boardID, const QUuid &cardID);
    void wireColumnActionSession(AgentViewModel *session, const QUuid &boardID, const QUuid &columnID);

    const Access m_access;
    // The sessions being made for cards, shared by whoever asks meanwhile.
    QHash<QUuid, QFuture<QPointer<AgentViewModel>>> m_pendingCardSessions;
};

} // namespace pellox
