/*
 * Carries out the agent's requests to create, comment on, update and delete cards, working on the
 * board or card passed in. Create and remove make their checks first and change the board only
 * once nothing can be refused any more. Additions, comments and label changes leave an event built
 * by agentEvent in the card's log. The returned text tells the model what was done or why it was
 * refused.
 */
#include "BoardKit/CardOps.h"

#include "BoardKit/BoardJson.h"
#include "BoardKit/BoardRender.h"
#include "Support/Ids.h"

#include <QDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::CardOps {

namespace {

// Gives the event a fresh id and the current time and names the agent as its actor.
CardEvent agentEvent(CardEvent::Kind kind, const QString &detail)
{
    return CardEvent::make(QUuid::createUuid(), BoardJson::now(), CardEvent::Actor::pellox, kind, detail);
}

const Column *chooseColumn(const PersistedBoard &board, const std::optional<QString> &name)
{
    // Titles are matched without regard to case, and the first match in stored order wins if two
    // columns share a title. A name that matches nothing falls through to the column with the
    // smallest order instead of failing.
    if (name) {
        const QString wanted = name->toLower();
        for (const Column &column : board.columns) {
            if (column.title.toLower() == wanted)
                return &column;
        }
    }
    const auto first = std::min_element(board.columns.begin(), board.columns.end(),
                                        [](const Column &a, const Column &b) { return a.order < b.order; });
    // Null only for a board without columns. The pointer refers into board.columns, so it must not
    // be used after that list changes.
    return first == board.columns.end() ? nullptr : &*first;
}

// The linked folder the requested one names, compared without a trailing "/"
// or "." and ".." steps; none when the board does not link it.
std::optional<QString> linkedFolder(const PersistedBoard &board, const QString &requested)
{
    const QString wanted = QDir::cleanPath(requested);
    for (const QString &linked : board.linkedDirectories) {
        if (!linked.isEmpty() && QDir::cleanPath(linked) == wanted)
            return linked;
    }
    return std::nullopt;
}

} // namespace

BoardToolResult create(PersistedBoard &board, const BoardOp::CardCreate &request)
{
    const Column *column = chooseColumn(board, request.column);
    if (!column)
        return BoardToolResult::refused(u"board "_s + Ids::uuidText(request.boardID) + u" has no columns"_s);

    // With no folder requested the card gets the first linked one, or an empty string if the board
    // links none.
    QString targetDirectory = board.linkedDirectories.value(0);
    if (request.targetDir) {
        // A card works only where the user linked the board; the model may not
        // send it anywhere else.
        const auto linked = linkedFolder(board, *request.targetDir);
        if (!linked) {
            const QString folders =
                board.linkedDirectories.isEmpty() ? u"(none)"_s : board.linkedDirectories.join(u", "_s);
            return BoardToolResult::refused(u"target_dir \""_s + *request.targetDir
                                            + u"\" is not one of this board's linked directories: "_s + folders);
        }
        // Takes the board's own spelling of the folder, not the request's: a request for "/a/b/"
        // stores "/a/b" if that is how it is linked.
        targetDirectory = *linked;
    }

    // One past the largest order in the column: orders 0, 4 and 2 give 5, and an empty column
    // gives 0.
    qint64 order = 0;
    const QList<Card> columnCards = board.cardsIn(column->id);
    for (const Card &card : columnCards)
        order = std::max(order, card.order + 1);

    const Card card{
        .id = QUuid::createUuid(),
        .title = request.title,
        .description = request.description,
        .columnID = column->id,
        .order = order,
        .targetDirectory = targetDirectory,
        .events = {agentEvent(CardEvent::Kind::createdBy, u"Created in "_s + column->title)},
    };
    // Copied because column points into the board, which applyColumnSort is about to be given for
    // changing.
    const QUuid columnID = column->id;
    const QString columnTitle = column->title;
    board.cards.append(card);
    // Has to follow the append so that the new card is among those sorted.
    board.applyColumnSort(columnID);
    return BoardToolResult::ok(u"Created card \""_s + request.title + u"\" (id "_s + Ids::uuidText(card.id) + u") in "_s
                               + columnTitle + u" of "_s + board.title + u'.');
}

BoardToolResult comment(Card &card, const QString &body)
{
    Comment entry = Comment::make(QUuid::createUuid(), Comment::Author::pellox, body, BoardJson::now());
    entry.mentionsAgent = Comment::extractTagged(body).has_value();
    card.comments.append(entry);
    // The log entry carries a shortened body; the full text is in the comment itself.
    card.events.append(agentEvent(CardEvent::Kind::commented, u"Commented: "_s + BoardRender::truncate(body, 80)));
    return BoardToolResult::ok(u"Commented on \""_s + card.title + u"\"."_s);
}

BoardToolResult update(Card &card, const BoardOp::CardUpdate &request)
{
    // Collects the names of the members the request carried, even where the new value equals the
    // old one.
    QStringList changed;
    if (request.title) {
        card.title = *request.title;
        changed.append(u"title"_s);
    }
    if (request.description) {
        card.description = *request.description;
        changed.append(u"description"_s);
    }
    if (request.labels) {
        // Must be read before card.labels is replaced, since the differences below are taken
        // against it.
        const QStringList old = card.resolvedLabels();
        const QStringList &now = *request.labels;
        card.labels = now;
        changed.append(u"labels"_s);
        QStringList added;
        for (const QString &label : now) {
            if (!old.contains(label))
                added.append(label);
        }
        QStringList removed;
        for (const QString &label : old) {
            if (!now.contains(label))
                removed.append(label);
        }
        // Going from labels a, b to b, c gives "+[c] −[a]". The comparison is case-sensitive, so
        // changing "Bug" to "bug" is logged as one added and one removed.
        QStringList parts;
        if (!added.isEmpty())
            parts.append(u"+["_s + added.join(u", "_s) + u']');
        if (!removed.isEmpty())
            parts.append(u"−["_s + removed.join(u", "_s) + u']');
        // Nothing added or removed means the same labels came again, perhaps in another order; the
        // event then lists the whole new set.
        const QString detail = parts.isEmpty() ? u"Labels set to "_s + now.join(u", "_s) : parts.join(u' ');
        card.events.append(agentEvent(CardEvent::Kind::labeled, detail));
    }
    // A request without title, description or labels is answered as a success and leaves the card
    // untouched.
    if (changed.isEmpty())
        return BoardToolResult::ok(u"No changes specified."_s);
    // The title shown is the new one if this request changed it.
    return BoardToolResult::ok(u"Updated "_s + changed.join(u", "_s) + u" on \""_s + card.title + u"\"."_s);
}

BoardToolResult remove(PersistedBoard &board, const QUuid &cardID)
{
    const auto found = std::find_if(board.cards.begin(), board.cards.end(),
                                    [&](const Card &card) { return card.id == cardID; });
    if (found == board.cards.end())
        return BoardToolResult::refused(u"No card with id "_s + Ids::uuidText(cardID) + u" on any board."_s);
    // Copied because the erase below ends the card that found refers to, while the answer still
    // needs its title.
    const QString title = found->title;
    // This check has to come before the erase, as it is what keeps the user's own cards from being
    // deleted by the agent.
    if (!found->isAgentCreated())
        return BoardToolResult::refused(
            u"Cannot delete card \""_s + title
            + u"\" — it was created by the user, not by you. You can only delete cards you created via card_create. Consider card_move instead, or ask the user to delete it."_s);
    board.cards.erase(found);
    return BoardToolResult::ok(u"Deleted card \""_s + title + u"\" (id "_s + Ids::uuidText(cardID) + u")."_s);
}

} // namespace pellox::CardOps
