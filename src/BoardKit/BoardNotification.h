#pragma once

#include <QString>

// The title and body of the desktop notifications about board activity.
// Values are inserted as given: nothing is trimmed or shortened.
namespace pellox::BoardNotification {

struct Text {
    QString title;
    QString body;

    friend bool operator==(const Text &, const Text &) = default;
};

// Who moved a card: the agent's moves say so in the title.
enum class Mover { user, pellox };

Text inputNeeded(const QString &cardTitle, const QString &boardTitle, const QString &question);
Text autoAdvanced(const QString &cardTitle, const QString &from, const QString &to, const QString &boardTitle);
Text columnActionStarted(const QString &columnTitle, const QString &boardTitle, qint64 cardCount);
Text moved(const QString &cardTitle, const QString &from, const QString &to, const QString &boardTitle, Mover mover);
Text sessionCompleted(const QString &sessionTitle);

} // namespace pellox::BoardNotification
