/*
 * Builds the wording of each board notification as a title and body pair, without sending
 * anything. The texts are joined by concatenation rather than filled into a pattern, so a card
 * title containing "%1" appears exactly as typed.
 */
#include "BoardKit/BoardNotification.h"

using namespace Qt::StringLiterals;

namespace pellox::BoardNotification {

namespace {
QString quoted(const QString &text)
{
    return u"“"_s + text + u"”"_s;
}
} // namespace

Text inputNeeded(const QString &cardTitle, const QString &boardTitle, const QString &question)
{
    return {.title = quoted(cardTitle) + u" has a question for you"_s,
            .body = u"On the "_s + boardTitle + u" board: "_s + question + u". Open the card's session to answer."_s};
}

Text autoAdvanced(const QString &cardTitle, const QString &from, const QString &to, const QString &boardTitle)
{
    return {.title = u"pellox moved "_s + quoted(cardTitle) + u" → "_s + to,
            .body = u"On the "_s + boardTitle + u" board ("_s + from + u" → "_s + to
                + u"). Open the card to review or revert."_s};
}

Text columnActionStarted(const QString &columnTitle, const QString &boardTitle, qint64 cardCount)
{
    // Only a count of exactly 1 takes the singular; 0 gives "0 cards".
    return {.title = columnTitle + u" action running"_s,
            .body = u"Batch run over "_s + QString::number(cardCount) + (cardCount == 1 ? u" card"_s : u" cards"_s)
                + u" on the "_s + boardTitle + u" board."_s};
}

Text moved(const QString &cardTitle, const QString &from, const QString &to, const QString &boardTitle, Mover mover)
{
    // For a card "Fix login" moved from Doing to Done by the user, the title reads: You moved “Fix
    // login” → Done.
    const QString who = mover == Mover::pellox ? u"pellox"_s : u"You"_s;
    return {.title = who + u" moved "_s + quoted(cardTitle) + u" → "_s + to,
            .body = u"On the "_s + boardTitle + u" board ("_s + from + u" → "_s + to + u")."_s};
}

Text sessionCompleted(const QString &sessionTitle)
{
    const QString body = u"pellox finished its turn. Open the session to review."_s;
    // An untitled session gets a general title, which avoids showing an empty pair of quotation
    // marks. A title of spaces is not empty and is quoted as it stands.
    if (sessionTitle.isEmpty())
        return {.title = u"Session complete"_s, .body = body};
    return {.title = quoted(sessionTitle) + u" finished"_s, .body = body};
}

} // namespace pellox::BoardNotification
