// Card labels: suggestions from the card's project, edits of one card, and
// renames and deletions over the whole project.
#include "AppModel/Boards/BoardsViewModel.h"

#include "BoardKit/BoardLabels.h"

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// A card keeps at most this many labels through addLabel.
constexpr qsizetype kMaxLabels = 8;
constexpr qsizetype kSuggestionLimit = 10;

CardEvent labeled(QString detail)
{
    return CardEvent::make(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), CardEvent::Actor::user,
                           CardEvent::Kind::labeled, std::move(detail));
}

} // namespace

// The key pairs the card with the id and updatedAt of each board in its project, so a board that
// joins, leaves or gets a new updatedAt yields a different key. A label change that left updatedAt
// alone would keep the old census in use.
BoardsViewModel::LabelCensusKey BoardsViewModel::labelCensusSignature(const QUuid &cardID) const
{
    LabelCensusKey key{.cardID = cardID};
    for (const PersistedBoard &board : BoardLabels::projectBoards(m_boards, cardID))
        key.entries.insert(board.id, board.updatedAt);
    return key;
}

QStringList BoardsViewModel::labelSuggestions(const QUuid &cardID, const QString &matching)
{
    const LabelCensusKey key = labelCensusSignature(cardID);
    // One slot only: asking about another card replaces the census. An absent census is cached
    // too, and gives an empty list.
    if (!m_labelCensusCache || !(m_labelCensusCache->first == key))
        m_labelCensusCache.emplace(key, BoardLabels::census(m_boards, cardID));
    const std::optional<LabelCensus> &census = m_labelCensusCache->second;
    if (!census)
        return {};
    return BoardLabels::rank(*census, matching, kSuggestionLimit);
}

void BoardsViewModel::addLabel(const QUuid &cardID, const QString &label)
{
    const QString trimmed = label.trimmed();
    if (trimmed.isEmpty())
        return;
    mutateNow(cardID, [&](Card &card) {
        QStringList labels = card.resolvedLabels();
        // The comparison is exact, so "Bug" and "bug" are two labels. A card with eight labels
        // ignores a ninth without any message or event.
        if (labels.contains(trimmed) || labels.size() >= kMaxLabels)
            return;
        labels.append(trimmed);
        card.labels = labels;
        card.events.append(labeled(u"+["_s + trimmed + u']'));
    });
}

void BoardsViewModel::removeLabel(const QUuid &cardID, const QString &label)
{
    mutateNow(cardID, [&](Card &card) {
        const QStringList before = card.resolvedLabels();
        QStringList kept = before;
        kept.removeAll(label);
        // Taking off the last label stores no list at all rather than an empty one.
        card.labels = kept.isEmpty() ? std::nullopt : std::optional(kept);
        if (kept.size() != before.size())
            card.events.append(labeled(u"−["_s + label + u']'));
    });
}

void BoardsViewModel::renameLabelEverywhere(const QUuid &cardID, const QString &from, const QString &to)
{
    // The operation works on a copy of the boards, which is dropped when no card changed.
    QList<PersistedBoard> changed = m_boards;
    const LabelOpResult result = BoardLabels::renameLabel(changed, cardID, from, to);
    replaceAllAfterLabelOp(std::move(changed), result);
}

void BoardsViewModel::deleteLabelEverywhere(const QUuid &cardID, const QString &label)
{
    QList<PersistedBoard> changed = m_boards;
    const LabelOpResult result = BoardLabels::deleteLabel(changed, cardID, label);
    replaceAllAfterLabelOp(std::move(changed), result);
}

void BoardsViewModel::replaceAllAfterLabelOp(QList<PersistedBoard> changed, const LabelOpResult &result)
{
    if (result.cardsChanged < 1)
        return;
    // The new boards and the raised epoch must be in place before the signals, because a slot may
    // read labels or rollups straight away. Saving comes last, one board at a time.
    m_boards = std::move(changed);
    ++m_epoch;
    invalidateCache();
    for (const QUuid &id : result.affectedBoardIDs)
        Q_EMIT boardChanged(id);
    Q_EMIT boardsChanged();
    for (const QUuid &id : result.affectedBoardIDs)
        persistBoardIn(QPointer(this), id);
}

} // namespace pellox
