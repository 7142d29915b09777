/*
 * Keeps the list of messages and signals each change to it. Messages enter through add and leave
 * through dismiss, be it by timer, on request or when a card's turn ends; for the last,
 * m_workingByCard leads from the card to its message ids.
 */
#include "AppModel/Boards/BoardFeedback.h"

#include <QPointer>
#include <QTimer>
#include <cmath>

namespace pellox {

using namespace Qt::StringLiterals;

BoardFeedback::BoardFeedback(QObject *parent) : QObject(parent) {}

BoardFeedback &BoardFeedback::shared()
{
    static auto *feedback = new BoardFeedback;
    return *feedback;
}

void BoardFeedback::add(const FeedbackMessage &message, std::optional<double> dismissAfter)
{
    const FeedbackMessage entry{.id = QUuid::createUuid(), .text = message.text, .type = message.type,
                                .expires = dismissAfter.has_value()};
    m_messages.append(entry);
    Q_EMIT messagesChanged();
    if (!dismissAfter)
        return;
    const auto milliseconds = std::chrono::milliseconds(qint64(std::llround(std::max(0.0, *dismissAfter) * 1000.0)));
    QPointer<BoardFeedback> self(this);
    // The timer holds the id, not a position, as earlier messages may go meanwhile. If this one is
    // already gone, dismiss does nothing.
    QTimer::singleShot(milliseconds, this, [self, id = entry.id] {
        if (self)
            self->dismiss(id);
    });
}

void BoardFeedback::cardDispatched(const QString &cardTitle, const std::optional<QUuid> &cardID)
{
    add({.text = u"Agent working on \""_s + cardTitle + u'"', .type = MessageType::info});
    // The id is made inside add, so it is read back from the entry just appended.
    if (cardID)
        m_workingByCard.insert(*cardID, m_messages.last().id);
}

void BoardFeedback::cardTurnEnded(const QUuid &cardID)
{
    // One card can have several messages here, after repeated dispatches. An id whose message was
    // closed by hand is still listed, and dismiss ignores it.
    const QList<QUuid> working = m_workingByCard.values(cardID);
    m_workingByCard.remove(cardID);
    for (const QUuid &id : working)
        dismiss(id);
}

void BoardFeedback::cardTurnFinished(const QString &cardTitle)
{
    add({.text = u"Turn finished on \""_s + cardTitle + u'"', .type = MessageType::success}, 2.0);
}

void BoardFeedback::dismiss(const QUuid &id)
{
    const qsizetype removed = m_messages.removeIf([&](const FeedbackMessage &m) { return m.id == id; });
    if (removed > 0)
        Q_EMIT messagesChanged();
}

} // namespace pellox
