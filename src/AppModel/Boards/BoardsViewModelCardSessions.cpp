// Each card's own session: found live, adopted, reopened or made, and wired
// with the card's context every time it is handed out.
#include "AppModel/Boards/BoardsViewModel.h"

#include "AppModel/Boards/BoardNotifier.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "BoardKit/BoardAutomationReducer.h"
#include "BoardKit/BoardFraming.h"

#include <QCoroFuture>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

std::optional<ModelTier> tierFor(const Card &card)
{
    if (!card.complexity)
        return std::nullopt;
    switch (card.resolvedComplexity()) {
    case Card::Complexity::trivial:
    case Card::Complexity::simple:
        return ModelTier::minimal;
    case Card::Complexity::moderate:
        return ModelTier::standard;
    case Card::Complexity::complex:
        return ModelTier::advanced;
    case Card::Complexity::involved:
        return ModelTier::frontier;
    case Card::Complexity::unspecified:
        break;
    }
    return std::nullopt;
}

QString routingHintFor(const Card &card)
{
    QString hint = u"Card: "_s + card.title;
    if (card.complexity && card.resolvedComplexity() != Card::Complexity::unspecified)
        hint += u" (complexity: "_s + *card.complexity + u')';
    return hint + u". "_s + card.description.left(400);
}

// A folder for a new session: the card's own, or the default home when it names none.
QUrl sessionHome(const QString &folder)
{
    return folder.isEmpty() ? SessionDefaults::home() : QUrl::fromLocalFile(folder);
}

} // namespace

AgentViewModel *BoardsViewModel::liveClaimant(const QUuid &boardObjectID) const
{
    if (!m_workspace)
        return nullptr;
    for (AgentViewModel *session : m_workspace->live())
        if (session->boardRef() && session->boardRef()->cardID == boardObjectID)
            return session;
    return nullptr;
}

QCoro::Task<AgentViewModel *> BoardsViewModel::ensureCardSession(PersistedBoard board, Card card)
{
    QPointer<AgentViewModel> session = co_await ensureCardSessionIn(QPointer(this), std::move(board), std::move(card));
    co_return session.data();
}

QCoro::Task<QPointer<AgentViewModel>> BoardsViewModel::ensureCardSessionIn(QPointer<BoardsViewModel> self,
                                                                           PersistedBoard board, Card card)
{
    if (!self || !self->m_workspace)
        co_return QPointer<AgentViewModel>();
    if (self->m_notifier)
        self->m_notifier->requestAuthorizationIfNeeded();
    if (const std::optional<CardPlace> cached = self->card(card.id))
        card = cached->card;
    if (std::optional<QPointer<AgentViewModel>> live = co_await liveCardSessionIn(self, board.id, card))
        co_return *live;
    // One creation per card, however many ask while it runs.
    QFuture<QPointer<AgentViewModel>> made;
    if (const auto pending = self->pendingCardSessions.constFind(card.id); pending != self->pendingCardSessions.cend()) {
        made = *pending;
    } else {
        auto promise = std::make_shared<QPromise<QPointer<AgentViewModel>>>();
        promise->start();
        made = promise->future();
        self->pendingCardSessions.insert(card.id, made);
        createCardSession(self, board, card, promise);
    }
    co_await made;
    if (made.resultCount() == 0)
        co_return QPointer<AgentViewModel>();
    co_return made.result();
}

QCoro::Task<std::optional<QPointer<AgentViewModel>>>
BoardsViewModel::liveCardSessionIn(QPointer<BoardsViewModel> self, QUuid boardID, Card card)
{
    if (card.sessionID)
        if (AgentViewModel *live = self->liveSession(*card.sessionID)) {
            self->wireCardSession(live, boardID, card.id);
            co_return QPointer(live);
        }
    AgentViewModel *claimant = self->liveClaimant(card.id);
    if (!claimant)
        co_return std::nullopt;
    // The write below yields: the session may be closed before it ends.
    QPointer<AgentViewModel> adopted(claimant);
    co_await self->setCardSession(card.id, claimant->sessionID());
    if (!self || !adopted || !self->m_workspace || !self->m_workspace->live().contains(adopted.data()))
        co_return QPointer<AgentViewModel>();
    self->wireCardSession(adopted, boardID, card.id);
    co_return adopted;
}

QCoro::Task<> BoardsViewModel::createCardSession(QPointer<BoardsViewModel> self, PersistedBoard board, Card card,
                                                 std::shared_ptr<QPromise<QPointer<AgentViewModel>>> promise)
{
    QPointer<AgentViewModel> session = co_await findOrMakeCardSession(self, board, card);
    if (self)
        self->pendingCardSessions.remove(card.id);
    promise->addResult(session);
    promise->finish();
}

QCoro::Task<QPointer<AgentViewModel>> BoardsViewModel::findOrMakeCardSession(QPointer<BoardsViewModel> self,
                                                                             PersistedBoard board, Card card)
{
    if (!self || !self->m_workspace)
        co_return QPointer<AgentViewModel>();
    if (const std::optional<CardPlace> cached = self->card(card.id))
        card = cached->card;
    if (std::optional<QPointer<AgentViewModel>> live = co_await liveCardSessionIn(self, board.id, card))
        co_return *live;
    QPointer<WorkspaceViewModel> workspace = self->m_workspace;
    if (card.sessionID) {
        const bool saved = co_await workspace->savedSessionExists(*card.sessionID);
        if (saved && self && workspace) {
            co_await workspace->open(*card.sessionID);
            if (self)
                if (AgentViewModel *reopened = self->liveSession(*card.sessionID)) {
                    self->wireCardSession(reopened, board.id, card.id);
                    co_return reopened;
                }
        }
    }
    if (!self || !workspace)
        co_return QPointer<AgentViewModel>();
    QPointer<AgentViewModel> made = co_await workspace->spawnCardSession(sessionHome(card.targetDirectory), std::nullopt);
    if (!self || !made)
        co_return QPointer<AgentViewModel>();
    co_await self->setCardSession(card.id, made->sessionID());
    if (self && made)
        self->wireCardSession(made, board.id, card.id);
    co_return made;
}

QCoro::Task<> BoardsViewModel::setCardSession(QUuid cardID, QUuid sessionID)
{
    if (applyToCache(cardID, [&](Card &card) { card.sessionID = sessionID; }))
        return persistCachedBoard(cardID);
    return []() -> QCoro::Task<> { co_return; }();
}

void BoardsViewModel::wireCardSession(AgentViewModel *session, const QUuid &boardID, const QUuid &cardID)
{
    if (const std::optional<CardPlace> place = card(cardID)) {
        const PersistedBoard &board = place->board;
        session->setBoardRef(BoardRef{.boardID = boardID,
                                      .cardID = cardID,
                                      .boardTitle = board.title,
                                      .cardTitle = place->card.title,
                                      .color = board.resolvedColor()});
        if (const QStringList preferred = board.resolvedSkills(); !preferred.isEmpty()) {
            QStringList skills = session->sessionSkills();
            for (const QString &skill : preferred)
                if (!skills.contains(skill, Qt::CaseInsensitive))
                    skills.append(skill);
            session->setSessionSkills(skills);
        }
        QList<QUrl> references;
        for (const QString &folder : board.linkedDirectories)
            if (!folder.isEmpty() && folder != place->card.targetDirectory)
                references << QUrl::fromLocalFile(folder);
        if (const std::optional<QString> attachments = attachmentsDirectory(cardID))
            references << QUrl::fromLocalFile(*attachments);
        session->setReferenceDirectories(references);
    }
    QPointer<BoardsViewModel> self(this);
    QPointer<AgentViewModel> weakSession(session);
    session->setBoardFraming([self, weakSession, cardID]() -> QString {
        const std::optional<CardPlace> place = self ? self->card(cardID) : std::nullopt;
        if (!place)
            return {};
        CardSessionPlace where;
        if (weakSession) {
            where.workingDirectory = weakSession->workingDirectory().toLocalFile();
            where.isIsolated = weakSession->isIsolated();
        }
        where.attachmentsDirectory = self->attachmentsDirectory(cardID);
        return BoardFraming::cardSession(place->board, place->card, where);
    });
    session->setBoardTurnContext([self, cardID]() -> QString {
        const std::optional<CardPlace> place = self ? self->card(cardID) : std::nullopt;
        return place ? BoardFraming::cardTurnContext(place->board, place->card) : QString();
    });
    session->setRoutingHint([self, cardID]() -> QString {
        const std::optional<CardPlace> place = self ? self->card(cardID) : std::nullopt;
        return place ? routingHintFor(place->card) : QString();
    });
    session->setDelegatedComplexityTier([self, cardID]() -> std::optional<ModelTier> {
        const std::optional<CardPlace> place = self ? self->card(cardID) : std::nullopt;
        return place ? tierFor(place->card) : std::nullopt;
    });
}

QCoro::Task<AgentViewModel *> BoardsViewModel::openCardSession(PersistedBoard board, Card card)
{
    QPointer<BoardsViewModel> self(this);
    QPointer<AgentViewModel> session = co_await ensureCardSessionIn(self, board, card);
    if (!self || !session)
        co_return session.data();
    if (const std::optional<CardPlace> cached = self->card(card.id))
        card = cached->card;
    const bool seed = BoardAutomationReducer::shouldSeedOnOpen(
        OpenedSession{.sessionIsBlank = session->isBlank(), .composerText = session->input(), .queueIsEmpty = card.queue.isEmpty()});
    // A second open while the first one's seed waits for its model finds
    // the session still blank: one start per card, as for a dispatch.
    if (seed && !self->m_dispatching.contains(card.id)) {
        self->m_dispatching.insert(card.id);
        co_await session->runBoardInstruction(BoardFraming::openSessionSeed(board, card));
        if (!self)
            co_return session.data();
        self->m_dispatching.remove(card.id);
        co_await postWorkingCommentIn(self, card.id, u"Starting work on this card"_s);
    }
    co_return session.data();
}

} // namespace pellox
