#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace pellox {

enum class MessageType { info, success, warning, error };

// One short message about board work.
struct FeedbackMessage {
    QUuid id{};
    QString text{};
    MessageType type = MessageType::info;
    // Set by BoardFeedback::add for a message given a lifetime: it goes by itself;
    // one without stays until dismissed.
    bool expires = false;

    friend bool operator==(const FeedbackMessage &, const FeedbackMessage &) = default;
};

// The short-lived messages about board work, oldest first. A message given a
// lifetime removes itself once that time has passed; the board canvas shows
// them as a stack of toasts.
class BoardFeedback : public QObject
{
    Q_OBJECT
public:
    explicit BoardFeedback(QObject *parent = nullptr);

    // Made on first use on the GUI thread; lives for the whole process.
    static BoardFeedback &shared();

    const QList<FeedbackMessage> &messages() const { return m_messages; }

    // Appends a copy of the message under a fresh id; with a lifetime (seconds,
    // 0 meaning the next turn of the event loop) it is removed by that id later.
    void add(const FeedbackMessage &message, std::optional<double> dismissAfter = std::nullopt);

    // "Agent working on …" stays until that card's turn ends (`cardTurnEnded`).
    void cardDispatched(const QString &cardTitle, const std::optional<QUuid> &cardID = std::nullopt);
    void cardTurnEnded(const QUuid &cardID);
    // A card's turn that ended well; its card stays where it was.
    void cardTurnFinished(const QString &cardTitle);
    // Removes the message of that id now (its close button); an unknown id is ignored.
    void dismiss(const QUuid &id);

Q_SIGNALS:
    void messagesChanged();

private:
    QList<FeedbackMessage> m_messages;
    QMultiHash<QUuid, QUuid> m_workingByCard; // card id -> its "Agent working" messages
};

} // namespace pellox
