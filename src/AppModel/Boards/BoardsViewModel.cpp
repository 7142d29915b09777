#include "AppModel/Boards/BoardsViewModel.h"

#include "BoardKit/BoardStoreHandler.h"
#include "Support/Error.h"

#include <QCoroFuture>
#include <QLoggingCategory>
#include <QPointer>
#include <QtConcurrent>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {
Q_LOGGING_CATEGORY(lcBoards, "pellox.boards")
}

BoardsViewModel::BoardsViewModel(std::shared_ptr<BoardStore> store, QObject *parent)
    : QObject(parent), m_store(std::move(store))
{
    if (m_store)
        m_handler = BoardStoreHandler::make(m_store);
}

BoardsViewModel::~BoardsViewModel() = default;

BoardsViewModel &BoardsViewModel::shared()
{
    // Lives for the whole process.
    static auto *model = [] {
        std::shared_ptr<BoardStore> store;
        try {
            store = std::make_shared<BoardStore>();
        } catch (const Error &error) {
            qCWarning(lcBoards) << "the board store cannot be opened:" << error.description();
        }
        auto *boards = new BoardsViewModel(std::move(store));
        boards->load();
        return boards;
    }();
    return *model;
}

const PersistedBoard *BoardsViewModel::board(const QUuid &id) const
{
    for (const PersistedBoard &board : m_boards)
        if (board.id == id)
            return &board;
    return nullptr;
}

QCoro::Task<> BoardsViewModel::load()
{
    if (!m_store)
        co_return;
    QPointer<BoardsViewModel> self(this);
    const std::shared_ptr<BoardStore> store = m_store;
    QList<PersistedBoard> boards = co_await QtConcurrent::run([store] {
        QList<PersistedBoard> loaded;
        QList<BoardSummary> summaries;
        try {
            summaries = store->list(false);
        } catch (const Error &error) {
            qCWarning(lcBoards) << "the boards could not be listed:" << error.description();
        }
        for (const BoardSummary &summary : summaries) {
            try {
                if (std::optional<PersistedBoard> board = store->load(summary.id))
                    loaded.append(std::move(*board));
            } catch (const Error &error) {
                qCWarning(lcBoards) << "a board could not be read:" << error.description();
            }
        }
        return loaded;
    });
    if (!self)
        co_return;
    int needsYou = 0;
    for (const PersistedBoard &board : boards)
        for (const Card &card : board.cards)
            needsYou += card.isAwaitingAnswer() ? 1 : 0;
    m_boards = std::move(boards);
    Q_EMIT boardsChanged();
    if (m_totalNeedsYou != needsYou) {
        m_totalNeedsYou = needsYou;
        Q_EMIT totalNeedsYouChanged();
    }
}

BoardOpHandler BoardsViewModel::makeHandler()
{
    QPointer<BoardsViewModel> self(this);
    return [self](BoardOp op) -> QCoro::Task<BoardToolResult> {
        if (!self || !self->m_handler)
            co_return BoardToolResult::refused(u"boards unavailable"_s);
        const std::shared_ptr<BoardStoreHandler> handler = self->m_handler;
        co_return co_await handler->handle(std::move(op));
    };
}

void BoardsViewModel::sessionTurnDidComplete(const QUuid &sessionID, bool success, double costUSD,
                                             const QString &finalAnswer)
{
    Q_EMIT turnDidComplete(sessionID, success, costUSD, finalAnswer);
}

QCoro::Task<> BoardsViewModel::postInputNeeded(QUuid cardID, QString question)
{
    if (!m_handler)
        co_return;
    // Recorded as the agent's comment on the card, where the user sees it.
    const std::shared_ptr<BoardStoreHandler> handler = m_handler;
    BoardOp op{BoardOp::CardComment{.cardID = cardID, .body = question + u"\n\nAnswer in the card's session."_s}};
    try {
        const BoardToolResult result = co_await handler->handle(std::move(op));
        if (result.isError)
            qCWarning(lcBoards) << "the question could not be posted on its card:" << result.text;
    } catch (const Error &error) {
        qCWarning(lcBoards) << "the question could not be posted on its card:" << error.description();
    }
}

} // namespace pellox
