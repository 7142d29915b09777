/*
 * Finds or makes the agent session behind a card or a column action and ties it to the board by
 * id. Each public ensure coroutine looks for an existing session first, spawns one through the
 * workspace only when that search fails, and wires what it hands out. Waiting lets the broker,
 * workspace or session be destroyed, so these are held in QPointers and checked before they are
 * used again. Card creation is shared through m_pendingCardSessions, while the callbacks left on a
 * session look its card or column up anew at each call.
 */
#include "AppModel/Boards/CardSessionBroker.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "BoardKit/BoardFraming.h"

#include <QCoroFuture>
#include <QDir>
#include <QSet>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// Gives the model tier for the card's complexity: trivial and simple both give minimal, moderate
// gives standard, complex gives advanced and involved gives frontier. A card without a complexity,
// or one resolving to unspecified, gives none rather than a lowest tier.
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

// Builds one line of text from the card, such as "Card: Fix login (complexity: simple). " followed
// by the description. The complexity is shown as the card words it, and only when it resolves to a
// known level.
QString routingHintFor(const Card &card)
{
    QString hint = u"Card: "_s + card.title;
    if (card.complexity && card.resolvedComplexity() != Card::Complexity::unspecified)
        hint += u" (complexity: "_s + *card.complexity + u')';
    // The description is cut to its first 400 characters, which bounds the hint's length; a
    // shorter one is taken whole.
    return hint + u". "_s + card.description.left(400);
}

// A folder for a new session: the card's own, or the default home when it names none.
QUrl sessionHome(const QString &folder)
{
    return folder.isEmpty() ? SessionDefaults::home() : QUrl::fromLocalFile(folder);
}

} // namespace

CardSessionBroker::CardSessionBroker(Access access, QObject *parent) : QObject(parent), m_access(std::move(access)) {}

AgentViewModel *CardSessionBroker::liveSession(const QUuid &sessionID) const
{
    // The workspace is asked for at each use and not kept, so a null one simply means that no
    // session is live.
    const WorkspaceViewModel *workspace = m_access.workspace();
    return workspace ? workspace->liveSession(sessionID) : nullptr;
}

// The board reference's cardID holds a column's id for an action session, so this one search
// serves cards and columns alike. The first match in the live list wins.
AgentViewModel *CardSessionBroker::liveClaimant(const QUuid &boardObjectID) const
{
    const WorkspaceViewModel *workspace = m_access.workspace();
    if (!workspace)
        return nullptr;
    for (AgentViewModel *session : workspace->live())
        if (session->boardRef() && session->boardRef()->cardID == boardObjectID)
            return session;
    return nullptr;
}

// ---- a card's session ----

QCoro::Task<QPointer<AgentViewModel>> CardSessionBroker::ensureCardSession(PersistedBoard board, Card card)
{
    if (!m_access.workspace())
        co_return QPointer<AgentViewModel>();
    m_access.askToNotify();
    // The caller's copy of the card may be older than the board, for instance lacking a session id
    // written since. It is kept only when the lookup finds no card.
    if (const std::optional<CardPlace> cached = m_access.card(card.id))
        card = cached->card;
    // An engaged optional ends the search even when the pointer in it is null: that session closed
    // during its adoption. Only an empty optional leads on to creation, and since nothing has
    // yielded in that case, no other caller can slip in between this check and the insert below.
    if (std::optional<QPointer<AgentViewModel>> live = co_await liveCardSession(board.id, card))
        co_return *live;
    // One creation per card, however many ask while it runs.
    QFuture<QPointer<AgentViewModel>> made;
    if (const auto pending = m_pendingCardSessions.constFind(card.id); pending != m_pendingCardSessions.cend()) {
        made = *pending;
    } else {
        auto promise = std::make_shared<QPromise<QPointer<AgentViewModel>>>();
        promise->start();
        made = promise->future();
        // The future is stored before creation starts, because createCardSession may run to its
        // end without waiting and removes the entry itself. Inserted afterwards, a finished future
        // would stay in the hash and answer every later ask for this card.
        m_pendingCardSessions.insert(card.id, made);
        createCardSession(board, card, promise);
    }
    // No member is touched after this wait, so the broker may be gone by the time the caller
    // resumes.
    co_await made;
    // A promise destroyed without an answer leaves a finished future that holds no result, and
    // result() must not be called on one.
    if (made.resultCount() == 0)
        co_return QPointer<AgentViewModel>();
    co_return made.result();
}

QCoro::Task<std::optional<QPointer<AgentViewModel>>> CardSessionBroker::liveCardSession(QUuid boardID, Card card)
{
    const QPointer<CardSessionBroker> self(this);
    // The stored id comes first. A claimant is looked for only when that id is missing or names no
    // live session.
    if (card.sessionID)
        if (AgentViewModel *live = liveSession(*card.sessionID)) {
            wireCardSession(live, boardID, card.id);
            co_return QPointer(live);
        }
    AgentViewModel *claimant = liveClaimant(card.id);
    if (!claimant)
        co_return std::nullopt;
    // The write below yields: the session may be closed before it ends.
    QPointer<AgentViewModel> adopted(claimant);
    co_await m_access.setCardSession(card.id, claimant->sessionID());
    // The broker is checked before stillLive, which reads its members. The null pointer returned
    // here is an engaged optional, so the caller stops instead of making another session.
    if (!self || !self->stillLive(adopted))
        co_return QPointer<AgentViewModel>();
    wireCardSession(adopted, boardID, card.id);
    co_return adopted;
}

// Runs detached from the caller that started it: the arguments are copies and the promise is
// shared, so both last until the coroutine ends.
QCoro::Task<> CardSessionBroker::createCardSession(PersistedBoard board, Card card,
                                                   std::shared_ptr<QPromise<QPointer<AgentViewModel>>> promise)
{
    const QPointer<CardSessionBroker> self(this);
    QPointer<AgentViewModel> session = co_await findOrMakeCardSession(board, card);
    // The entry goes before the promise is answered, so an ask that comes after the answer starts
    // a new search. The promise is answered even when the broker is gone, or its waiters would
    // hang.
    if (self)
        m_pendingCardSessions.remove(card.id);
    promise->addResult(session);
    promise->finish();
}

// A non-null pointer is not enough, since the session must also still be in the workspace's live
// list.
bool CardSessionBroker::stillLive(const QPointer<AgentViewModel> &session) const
{
    const WorkspaceViewModel *workspace = m_access.workspace();
    return session && workspace && workspace->live().contains(session.data());
}

QCoro::Task<QPointer<AgentViewModel>> CardSessionBroker::findOrMakeCardSession(PersistedBoard board, Card card)
{
    const QPointer<CardSessionBroker> self(this);
    if (!m_access.workspace())
        co_return QPointer<AgentViewModel>();
    if (const std::optional<CardPlace> cached = m_access.card(card.id))
        card = cached->card;
    if (std::optional<QPointer<AgentViewModel>> live = co_await liveCardSession(board.id, card))
        co_return *live;
    const QPointer<WorkspaceViewModel> workspace = m_access.workspace();
    // Reopening keeps the card on the session it already names. When that yields nothing, the flow
    // falls through to a new session, whose id replaces the old one.
    if (card.sessionID)
        if (QPointer<AgentViewModel> reopened = co_await reopenSaved(workspace, *card.sessionID)) {
            wireCardSession(reopened, board.id, card.id);
            co_return reopened;
        }
    if (!self || !workspace)
        co_return QPointer<AgentViewModel>();
    QPointer<AgentViewModel> made = co_await workspace->spawnCardSession(sessionHome(card.targetDirectory), std::nullopt);
    if (!self || !made)
        co_return QPointer<AgentViewModel>();
    // The new id is written before the session is handed out, so later asks find it by the card's
    // stored id. If the session closes during the write, the id stays on the card and the next ask
    // tries to reopen it.
    co_await m_access.setCardSession(card.id, made->sessionID());
    if (!self || !self->stillLive(made))
        co_return QPointer<AgentViewModel>();
    wireCardSession(made, board.id, card.id);
    co_return made;
}

// The workspace must not be null on entry, because it is used before the first check. Both callers
// make sure of that.
QCoro::Task<QPointer<AgentViewModel>> CardSessionBroker::reopenSaved(QPointer<WorkspaceViewModel> workspace,
                                                                     QUuid sessionID)
{
    const QPointer<CardSessionBroker> self(this);
    const bool saved = co_await workspace->savedSessionExists(sessionID);
    if (!saved || !self || !workspace)
        co_return QPointer<AgentViewModel>();
    co_await workspace->open(sessionID);
    if (!self)
        co_return QPointer<AgentViewModel>();
    // Success is judged by looking the id up among the live sessions, so an open that brings
    // nothing live gives null.
    co_return liveSession(sessionID);
}

// Sets the session's board details once from the card as it stands, then installs callbacks that
// read it afresh. When the card is not found, only the callbacks are installed, and they return
// empty values until it is.
void CardSessionBroker::wireCardSession(AgentViewModel *session, const QUuid &boardID, const QUuid &cardID)
{
    if (const std::optional<CardPlace> place = m_access.card(cardID)) {
        const PersistedBoard &board = place->board;
        // This reference is also what liveClaimant matches on, so a wired session can be found by
        // its card's id even when the card does not store the session.
        session->setBoardRef(BoardRef{.boardID = boardID,
                                      .cardID = cardID,
                                      .boardTitle = board.title,
                                      .cardTitle = place->card.title,
                                      .color = board.resolvedColor()});
        // The board's skills are added to the session's own, ignoring case, so wiring again adds
        // no duplicates. With "Review" set and "review" and "Tests" preferred, the result is
        // "Review" and "Tests".
        if (const QStringList preferred = board.resolvedSkills(); !preferred.isEmpty()) {
            QStringList skills = session->sessionSkills();
            for (const QString &skill : preferred)
                if (!skills.contains(skill, Qt::CaseInsensitive))
                    skills.append(skill);
            session->setSessionSkills(skills);
        }
        QList<QUrl> references;
        // The card's own folder is left out of the references. Paths are compared as plain text,
        // so two spellings of one folder count as different.
        for (const QString &folder : board.linkedDirectories)
            if (!folder.isEmpty() && folder != place->card.targetDirectory)
                references << QUrl::fromLocalFile(folder);
        if (const std::optional<QString> attachments = m_access.attachmentsDirectory(cardID))
            references << QUrl::fromLocalFile(*attachments);
        session->setReferenceDirectories(references);
    }
    // The session may outlive the broker: then its card reads as gone.
    const QPointer<CardSessionBroker> self(this);
    const auto placeOf = [self, cardID]() -> std::optional<CardPlace> {
        return self ? self->m_access.card(cardID) : std::nullopt;
    };
    // The callback is stored on the session itself, so it holds only a weak pointer to it.
    QPointer<AgentViewModel> weakSession(session);
    session->setBoardFraming([self, placeOf, weakSession, cardID]() -> QString {
        const std::optional<CardPlace> place = placeOf();
        // An empty place also covers a broker that is gone, which is why self is used unchecked
        // below.
        if (!place)
            return {};
        CardSessionPlace where;
        if (weakSession) {
            where.workingDirectory = weakSession->workingDirectory().toLocalFile();
            where.isIsolated = weakSession->isIsolated();
        }
        where.attachmentsDirectory = self->m_access.attachmentsDirectory(cardID);
        return BoardFraming::cardSession(place->board, place->card, where);
    });
    session->setBoardTurnContext([placeOf]() -> QString {
        const std::optional<CardPlace> place = placeOf();
        return place ? BoardFraming::cardTurnContext(place->board, place->card) : QString();
    });
    session->setRoutingHint([placeOf]() -> QString {
        const std::optional<CardPlace> place = placeOf();
        return place ? routingHintFor(place->card) : QString();
    });
    session->setDelegatedComplexityTier([placeOf]() -> std::optional<ModelTier> {
        const std::optional<CardPlace> place = placeOf();
        return place ? tierFor(place->card) : std::nullopt;
    });
}

// ---- a column's action session ----

QCoro::Task<QPointer<AgentViewModel>> CardSessionBroker::ensureColumnActionSession(PersistedBoard board, Column column)
{
    const QPointer<CardSessionBroker> self(this);
    const QPointer<WorkspaceViewModel> workspace = m_access.workspace();
    if (!workspace)
        co_return QPointer<AgentViewModel>();
    m_access.askToNotify();
    if (column.actionSessionID) {
        if (AgentViewModel *live = liveSession(*column.actionSessionID)) {
            wireColumnActionSession(live, board.id, column.id);
            co_return live;
        }
        // Here the saved session is tried before a live claimant, the reverse of the order for
        // cards.
        if (QPointer<AgentViewModel> reopened = co_await reopenSaved(workspace, *column.actionSessionID)) {
            wireColumnActionSession(reopened, board.id, column.id);
            co_return reopened;
        }
    }
    if (!self || !workspace)
        co_return QPointer<AgentViewModel>();
    // Reopening may have yielded, so the live list is searched only now. A claimant and a new
    // session then share the same write, check and wiring below.
    QPointer<AgentViewModel> session = liveClaimant(column.id);
    if (!session) {
        const QString home = actionHomeDirectory(board, column);
        session = co_await workspace->spawnCardSession(QUrl::fromLocalFile(home), false);
    }
    if (!self || !session)
        co_return QPointer<AgentViewModel>();
    co_await m_access.setColumnActionSession(board.id, column.id, session->sessionID());
    if (!self || !self->stillLive(session))
        co_return QPointer<AgentViewModel>();
    wireColumnActionSession(session, board.id, column.id);
    co_return session;
}

// The board and column pointers are used only within this call, and the callback captures ids
// instead, so it never holds a pointer into board data that may change. An unknown column leaves
// the session untouched.
void CardSessionBroker::wireColumnActionSession(AgentViewModel *session, const QUuid &boardID, const QUuid &columnID)
{
    const PersistedBoard *cached = m_access.board(boardID);
    const Column *column = cached ? cached->column(columnID) : nullptr;
    if (!column)
        return;
    // The column's id goes into cardID, which lets liveClaimant find the action session by column.
    session->setBoardRef(BoardRef{.boardID = boardID,
                                  .cardID = columnID,
                                  .boardTitle = cached->title,
                                  .cardTitle = column->title + u" action"_s,
                                  .color = cached->resolvedColor()});
    // An isolated session with a repo home is compared by that home rather than by its working
    // directory, so a linked folder naming the home is not listed as a reference.
    const QUrl rootURL = session->isIsolated() && session->repoHome() ? *session->repoHome() : session->workingDirectory();
    const QString root = rootURL.toLocalFile();
    QList<QUrl> references;
    for (const QString &folder : cached->linkedDirectories)
        if (!folder.isEmpty() && folder != root)
            references << QUrl::fromLocalFile(folder);
    session->setReferenceDirectories(references);
    const QPointer<CardSessionBroker> self(this);
    session->setBoardFraming([self, boardID, columnID]() -> QString {
        const PersistedBoard *board = self ? self->m_access.board(boardID) : nullptr;
        const Column *current = board ? board->column(columnID) : nullptr;
        return current ? BoardFraming::columnActionSession(*board, *current) : QString();
    });
}

QString CardSessionBroker::actionHomeDirectory(const PersistedBoard &board, const Column &column)
{
    if (column.action && column.action->targetDirectory && !column.action->targetDirectory->isEmpty())
        return *column.action->targetDirectory;
    // A set counts distinct folders: two cards in "/src/a" and one without a folder give a single
    // entry, which is used. Cards in "/src/a" and "/src/b" give two, and the choice falls to the
    // linked folders.
    QSet<QString> folders;
    for (const Card &card : board.cardsIn(column.id))
        if (!card.targetDirectory.isEmpty())
            folders.insert(card.targetDirectory);
    if (folders.size() == 1)
        return *folders.cbegin();
    if (!board.linkedDirectories.isEmpty())
        return board.linkedDirectories.first();
    return QDir::homePath();
}

} // namespace pellox
