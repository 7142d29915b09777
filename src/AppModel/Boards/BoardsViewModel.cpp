#include "AppModel/Boards/BoardsViewModel.h"

#include "BoardKit/BoardStoreHandler.h"
#include "Support/Error.h"

#include <QLoggingCategory>
#include <QPointer>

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
        return new BoardsViewModel(std::move(store));
    }();
    return *model;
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
    Q_UNUSED(cardID)
    Q_UNUSED(question)
    co_return;
}

} // namespace pellox
