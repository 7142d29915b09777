/*
 * Finds the boards that form a card's project, counts and ranks the labels used there, and renames
 * or deletes a label across them. Queries work on copies of the project's boards, while edits go
 * through editProject, which changes the caller's list in place. Suggestions are a census followed
 * by a rank. A card that no board holds leads to an empty answer or an edit that changes nothing.
 */
#include "BoardKit/BoardLabels.h"

#include "Support/Text.h"

#include <QDateTime>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::BoardLabels {

namespace {

// Points into the list that was searched, so it is valid only while that list lives and is not
// modified. Both pointers are null when the card was not found.
struct Home {
    const PersistedBoard *board = nullptr;
    const Card *card = nullptr;
};

Home findHome(const QList<PersistedBoard> &boards, const QUuid &cardID)
{
    for (const PersistedBoard &board : boards) {
        for (const Card &card : board.cards) {
            if (card.id == cardID)
                return {&board, &card};
        }
    }
    return {};
}

// Reduces the project to ids because projectBoards returns copies: an edit has to find the same
// boards again in the caller's own list.
QSet<QUuid> projectIDs(const QList<PersistedBoard> &boards, const QUuid &cardID)
{
    QSet<QUuid> ids;
    for (const PersistedBoard &board : projectBoards(boards, cardID))
        ids.insert(board.id);
    return ids;
}

// The key must already be lower case, since only the card's labels are folded here.
bool hasLabel(const Card &card, const QString &key)
{
    const QStringList labels = card.resolvedLabels();
    return std::any_of(labels.begin(), labels.end(), [&](const QString &label) { return label.toLower() == key; });
}

CardEvent labeledEvent(const QDateTime &now, const QString &detail)
{
    return CardEvent::make(QUuid::createUuid(), now, CardEvent::Actor::user, CardEvent::Kind::labeled, detail);
}

// Runs `change` on every card of the project that carries `key`, then records
// the change, re-sorts the card's column and stamps the board.
template<typename Change>
LabelOpResult editProject(QList<PersistedBoard> &boards, const QUuid &cardID, const QString &key,
                          const QString &detail, Change change)
{
    LabelOpResult result;
    const QSet<QUuid> project = projectIDs(boards, cardID);
    // Taken once, so every card, event and board touched by one operation carries the same time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (PersistedBoard &board : boards) {
        if (!project.contains(board.id))
            continue;
        for (qsizetype i = 0; i < board.cards.size(); ++i) {
            Card &card = board.cards[i];
            if (!hasLabel(card, key))
                continue;
            change(card);
            card.updatedAt = now;
            card.events.append(labeledEvent(now, detail));
            // Copied out of the card before the sort, which works on the list that the card
            // reference points into.
            const QUuid columnID = card.columnID;
            board.applyColumnSort(columnID); // the tag order depends on labels
            result.affectedBoardIDs.insert(board.id);
            result.cardsChanged += 1;
        }
        // Boards of the project where no card carried the label keep their old update time.
        if (result.affectedBoardIDs.contains(board.id))
            board.updatedAt = now;
    }
    return result;
}

} // namespace

QList<PersistedBoard> projectBoards(const QList<PersistedBoard> &boards, const QUuid &cardID)
{
    const Home home = findHome(boards, cardID);
    if (!home.board)
        return {};
    const QStringList &shared = home.board->linkedDirectories;
    QList<PersistedBoard> project;
    for (const PersistedBoard &board : boards) {
        // Directories are compared as exact strings, and only with those of the card's own board.
        // Sharing is not followed further: if A links /x, B links /x and /y, and C links /y, a
        // card on A has the project A and B, without C.
        const bool linked = std::any_of(board.linkedDirectories.begin(), board.linkedDirectories.end(),
                                        [&](const QString &directory) { return shared.contains(directory); });
        // The id test keeps the card's own board in the project even when it links no directories
        // and so shares none, not even with itself.
        if (board.id == home.board->id || linked)
            project.append(board);
    }
    return project;
}

std::optional<LabelCensus> census(const QList<PersistedBoard> &boards, const QUuid &cardID)
{
    const Home home = findHome(boards, cardID);
    if (!home.card)
        return std::nullopt;
    LabelCensus result;
    for (const PersistedBoard &board : projectBoards(boards, cardID)) {
        for (const Card &card : board.cards) {
            // The card's own labels go into a separate set, so they do not raise the counts.
            if (card.id == cardID)
                continue;
            for (const QString &label : card.resolvedLabels())
                result.counts[label] += 1;
        }
    }
    for (const QString &label : home.card->resolvedLabels())
        result.own.insert(label);
    return result;
}

QStringList rank(const LabelCensus &census, const QString &query, qsizetype limit)
{
    // A blank query leaves an empty needle, which lets every label through the filter below.
    const QString needle = query.trimmed().toLower();
    struct Candidate {
        QString label;
        QString folded;
        qint64 count;
    };
    QList<Candidate> candidates;
    for (auto it = census.counts.begin(); it != census.counts.end(); ++it) {
        // Labels the card already has are no use as suggestions. With counts docs 5, bug 3, UI 3
        // and lint 1, and docs on the card, a blank query gives bug, UI, lint.
        if (census.own.contains(it.key()))
            continue;
        const QString folded = it.key().toLower();
        if (!needle.isEmpty() && !folded.contains(needle))
            continue;
        candidates.append({it.key(), folded, it.value()});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        if (a.count != b.count)
            return a.count > b.count;
        if (const auto byFolded = Text::compareCodePoints(a.folded, b.folded); byFolded != 0)
            return byFolded < 0;
        // Labels equal but for letter case still come out in one fixed order.
        return Text::compareCodePoints(a.label, b.label) < 0;
    });
    QStringList ranked;
    // A negative limit counts as 0, and a limit beyond the number of candidates stops at the last
    // one.
    for (qsizetype i = 0; i < std::min<qsizetype>(std::max<qsizetype>(limit, 0), candidates.size()); ++i)
        ranked.append(candidates.at(i).label);
    return ranked;
}

QStringList suggestions(const QList<PersistedBoard> &boards, const QUuid &cardID, const QString &query,
                        qsizetype limit)
{
    const auto found = census(boards, cardID);
    if (!found)
        return {};
    return rank(*found, query, limit);
}

// Rebuilds each matching card's label list without the old name. Renaming bug to Fault turns [UI,
// bug] into [Fault, UI], as the new name goes to the front.
LabelOpResult renameLabel(QList<PersistedBoard> &boards, const QUuid &cardID, const QString &from, const QString &to)
{
    const QString newName = to.trimmed();
    if (newName.isEmpty())
        return {};
    const QString oldKey = from.toLower();
    const QString newKey = newName.toLower();
    const QString detail = u"~["_s + from + u"→"_s + newName + u"]"_s;
    return editProject(boards, cardID, oldKey, detail, [&](Card &card) {
        QStringList next;
        bool newNamePresent = false;
        for (const QString &label : card.resolvedLabels()) {
            const QString folded = label.toLower();
            if (folded == oldKey)
                continue;
            // When the card already has the new name in any letter case, that label stays as
            // spelled and no second one is added: renaming bug to defect turns [bug, Defect] into
            // [Defect]. A rename that changes only letter case never gets here, because the old
            // label is skipped above, so the new spelling is prepended.
            if (folded == newKey)
                newNamePresent = true;
            next.append(label);
        }
        if (!newNamePresent)
            next.prepend(newName);
        card.labels = next;
    });
}

LabelOpResult deleteLabel(QList<PersistedBoard> &boards, const QUuid &cardID, const QString &label)
{
    const QString key = label.toLower();
    const QString detail = u"−["_s + label + u"] everywhere"_s;
    return editProject(boards, cardID, key, detail, [&](Card &card) {
        QStringList kept;
        for (const QString &existing : card.resolvedLabels()) {
            if (existing.toLower() != key)
                kept.append(existing);
        }
        // A card that loses its last label ends with the field unset rather than holding an empty
        // list.
        if (kept.isEmpty())
            card.labels.reset();
        else
            card.labels = kept;
    });
}

} // namespace pellox::BoardLabels
