#pragma once

#include "BoardKit/BoardOp.h"
#include "BoardKit/BoardStore.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <memory>

namespace pellox {

class BoardStoreHandler;

// The application-wide model of the task boards. For now it holds the one
// board store, hands the agents' board tools to it and keeps the list of
// active boards, read once from the store; the board views' state comes with
// them.
class BoardsViewModel : public QObject
{
    Q_OBJECT
public:
    // `store` none: the boards are unavailable and every board tool says so.
    explicit BoardsViewModel(std::shared_ptr<BoardStore> store, QObject *parent = nullptr);
    ~BoardsViewModel() override;

    // The application's board model on the per-user board folder, made on
    // first use on the GUI thread.
    static BoardsViewModel &shared();

    const std::shared_ptr<BoardStore> &store() const { return m_store; }

    // The active boards, in the store's list order; empty until load() ends.
    const QList<PersistedBoard> &boards() const { return m_boards; }
    // The board of `boards` with that id.
    const PersistedBoard *board(const QUuid &id) const;
    // The cards waiting for the user (a pending question), over all boards.
    int totalNeedsYou() const { return m_totalNeedsYou; }
    // Reads the active boards from the store off the GUI thread and publishes
    // them; a board that does not decode is left out. shared() starts it once.
    QCoro::Task<> load();

    // The handler behind a session's board tools. It holds the model weakly:
    // once the model is gone it answers the error "boards unavailable".
    BoardOpHandler makeHandler();

    // A session's turn ended: updates the card or column action the session
    // works for, if any.
    void sessionTurnDidComplete(const QUuid &sessionID, bool success, double costUSD, const QString &finalAnswer);
    // The agent of a card's session asks the user something: recorded on the card.
    QCoro::Task<> postInputNeeded(QUuid cardID, QString question);

Q_SIGNALS:
    void boardsChanged();
    void totalNeedsYouChanged();
    // Every call of sessionTurnDidComplete, for the views that follow sessions.
    void turnDidComplete(const QUuid &sessionID, bool success, double costUSD, const QString &finalAnswer);

private:
    std::shared_ptr<BoardStore> m_store;
    std::shared_ptr<BoardStoreHandler> m_handler;
    QList<PersistedBoard> m_boards;
    int m_totalNeedsYou = 0;
};

} // namespace pellox
