#pragma once

#include "BoardKit/Card.h"
#include "BoardKit/Column.h"
#include "BoardKit/PersistedBoard.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace pellox {

// The working state of one card's session, as an aggregate run reports it.
struct CardWorkContext {
    QUuid cardID;
    std::optional<QString> branch;       // git branch of the card's worktree
    std::optional<QString> base{};         // the branch it forked from
    std::optional<QString> worktreePath{}; // folder of the card's worktree
    bool isLive = false;                 // the card's session is open and live
};

// Where a card's own session works.
struct CardSessionPlace {
    std::optional<QString> workingDirectory{};
    bool isIsolated = false; // the session runs in its own git worktree
    std::optional<QString> attachmentsDirectory{};
};

// The texts that frame card work for an agent; the model reads them word for word.
namespace BoardFraming {

// The most cards listed in one aggregate run.
inline constexpr qsizetype aggregateCardCap = 20;

// The standing context of a card's own agent session.
QString cardSession(const PersistedBoard &board, const Card &card, const CardSessionPlace &place);
// The card state that accompanies each turn of that session.
QString cardTurnContext(const PersistedBoard &board, const Card &card);
// The whole task handed to a command-line coding agent.
QString externalCardTask(const PersistedBoard &board, const Card &card, const QString &instruction,
                         const std::optional<QString> &attachmentsDirectory);
// The standing context of a column's action session.
QString columnActionSession(const PersistedBoard &board, const Column &column);
// The batch instruction of a whole-column run over `cards` (in display order).
QString aggregateRun(const PersistedBoard &board, const Column &column, const QList<Card> &cards,
                     const QList<CardWorkContext> &contexts);
// The first message of a freshly opened card session.
QString openSessionSeed(const PersistedBoard &board, const Card &card);

} // namespace BoardFraming

} // namespace pellox
