// Files attached to cards: copied into the card's folder on the store's
// worker, listed on the card once all copies of one call are made.
#include "AppModel/Boards/BoardsViewModel.h"

#include "BoardKit/BoardStore.h"
#include "BoardKit/BoardsLogging.h"
#include "Support/Error.h"

#include <QCoroFuture>
#include <QtConcurrent>

namespace pellox {

using namespace Qt::StringLiterals;

// Hands the work to a static coroutine that holds the model through a QPointer, because the model
// can be destroyed while the copies run and a member coroutine would then resume on a dead object.
QCoro::Task<> BoardsViewModel::attachFiles(QUuid cardID, QList<QUrl> urls)
{
    return attachFilesIn(QPointer(this), cardID, std::move(urls));
}

QCoro::Task<> BoardsViewModel::attachFilesIn(QPointer<BoardsViewModel> self, QUuid cardID, QList<QUrl> urls)
{
    if (!self || !self->m_store || urls.isEmpty())
        co_return;
    // The worker's lambda captures this shared pointer and not the model, so the store stays alive
    // until the copying ends.
    const std::shared_ptr<BoardStore> store = self->m_store;
    QStringList sources;
    for (const QUrl &url : std::as_const(urls))
        // A URL that names no local file cannot be copied, like an unreadable one.
        if (url.isLocalFile())
            sources << url.toLocalFile();
    const QList<CardAttachment> added = co_await QtConcurrent::run(&self->m_storeWorker, [store, cardID, sources] {
        QList<CardAttachment> copied;
        for (const QString &source : sources) {
            // The catch sits inside the loop, so a failed copy skips one file only: of three
            // sources whose second throws, the first and third are still attached.
            try {
                copied << store->storeAttachment(cardID, source);
            } catch (const Error &error) {
                qCInfo(lcBoards) << "a file was not attached:" << error.description();
            }
        }
        return copied;
    });
    // The model is checked again after the wait. When nothing was copied, the card gets no event
    // and no write.
    if (!self || added.isEmpty())
        co_return;
    QStringList names;
    for (const CardAttachment &attachment : added)
        names << attachment.name;
    self->applyToCache(cardID, [&](Card &card) {
        // The list is read here, after the copying, so attachments added or removed meanwhile are
        // kept as they now stand.
        card.attachments = card.resolvedAttachments() + added;
        card.events.append(CardEvent::make(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), CardEvent::Actor::user,
                                           CardEvent::Kind::attached, u"Attached "_s + names.join(u", "_s)));
    });
    co_await self->persistCachedBoard(cardID);
}

void BoardsViewModel::removeAttachment(const QUuid &cardID, const QUuid &attachmentID)
{
    const std::optional<CardPlace> place = card(cardID);
    if (!place)
        return;
    const QList<CardAttachment> attachments = place->card.resolvedAttachments();
    const auto found = std::find_if(attachments.cbegin(), attachments.cend(),
                                    [&](const CardAttachment &a) { return a.id == attachmentID; });
    // An unknown attachment id ends here, before a "Removed" event or a write could be made.
    if (found == attachments.cend())
        return;
    const CardAttachment removed = *found;
    applyToCache(cardID, [&](Card &card) {
        QList<CardAttachment> kept = card.resolvedAttachments();
        kept.removeIf([&](const CardAttachment &a) { return a.id == attachmentID; });
        card.attachments = kept;
        card.events.append(CardEvent::make(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), CardEvent::Actor::user,
                                           CardEvent::Kind::attached, u"Removed "_s + removed.name));
    });
    persistCachedBoard(cardID);
    // Without a store the edit of the cache stands and there is no file to delete.
    if (!m_store)
        return;
    const std::shared_ptr<BoardStore> store = m_store;
    (void)QtConcurrent::run(&m_storeWorker, [store, cardID, fileName = removed.fileName] {
        // Nobody reads the discarded future, so an error has to be caught and logged here; the
        // card has already lost its entry by then.
        try {
            store->removeAttachmentFile(cardID, fileName);
        } catch (const Error &error) {
            qCInfo(lcBoards) << "an attachment's file stays:" << error.description();
        }
    });
}

} // namespace pellox
