/*
 * Keeps a list view's rows in step with a column's cards. setCards turns the difference between
 * the old and new list into row signals, and the read methods answer from the same m_cards. The
 * column title feeds only the spoken place text, so changing it repaints the rows without moving
 * them. Dragging a row hands out the text that ColumnDrop writes for its card.
 */
#include "AppModel/Boards/ColumnCardsModel.h"

#include "AppModel/Boards/ColumnDrop.h"

#include <QMimeData>
#include <QSet>

using namespace Qt::StringLiterals;

namespace pellox {

ColumnCardsModel::ColumnCardsModel(QObject *parent) : QAbstractListModel(parent) {}

// Queue and comments are compared by count only, not by content.
bool ColumnCardsModel::sameShown(const Card &a, const Card &b)
{
    return a.id == b.id && a.title == b.title && a.resolvedCompleted() == b.resolvedCompleted()
           && a.pendingQuestion == b.pendingQuestion && a.labels == b.labels
           && a.targetDirectory == b.targetDirectory && a.queue.size() == b.queue.size()
           && a.comments.size() == b.comments.size() && a.sessionID == b.sessionID && a.costUSD == b.costUSD
           && a.resolvedUpdatedAt() == b.resolvedUpdatedAt();
}

// Drops the missing cards, then walks the new list so that rows 0 to i match it after step i. From
// A, B, C to C, A, D: B is removed, C moves to row 0, A already fits and D is inserted at row 2.
// Ids must be unique within a list.
void ColumnCardsModel::setCards(const QList<Card> &next)
{
    QSet<QUuid> kept;
    kept.reserve(next.size());
    for (const Card &card : next)
        kept.insert(card.id);
    // Going backwards keeps the indexes still to be visited valid after a removal.
    for (int i = int(m_cards.size()) - 1; i >= 0; --i) {
        if (kept.contains(m_cards.at(i).id))
            continue;
        beginRemoveRows({}, i, i);
        m_cards.removeAt(i);
        endRemoveRows();
    }
    for (int i = 0; i < int(next.size()); ++i) {
        const Card &card = next.at(i);
        if (i >= int(m_cards.size()) || m_cards.at(i).id != card.id) {
            int from = -1;
            // Rows before i are already settled, so the search starts after it. A card found there
            // always moves up, so i can be passed as the destination row without adjustment.
            for (int j = i + 1; j < int(m_cards.size()); ++j) {
                if (m_cards.at(j).id == card.id) {
                    from = j;
                    break;
                }
            }
            if (from < 0) {
                beginInsertRows({}, i, i);
                m_cards.insert(i, card);
                endInsertRows();
                continue;
            }
            beginMoveRows({}, from, from, {}, i);
            m_cards.move(from, i);
            endMoveRows();
        }
        if (!sameShown(m_cards.at(i), card)) {
            // The card is stored before the signal, because the view reads it back through data().
            m_cards[i] = card;
            Q_EMIT dataChanged(index(i), index(i));
        }
    }
    // The rows now hold the same cards in the same order: take the new list
    // whole, which shares it rather than copying each card.
    m_cards = next;
}

void ColumnCardsModel::setColumnTitle(const QString &title)
{
    if (title == m_columnTitle)
        return;
    m_columnTitle = title;
    repaintAll();
}

QString ColumnCardsModel::placeText(int row) const
{
    // Row 0 of three in "Doing" reads "Doing, 1 of 3". Passing all arguments in one call keeps a
    // "%2" inside a title from being replaced.
    return u"%1, %2 of %3"_s.arg(m_columnTitle, QString::number(row + 1), QString::number(m_cards.size()));
}

int ColumnCardsModel::rowOf(const QUuid &cardID) const
{
    for (int i = 0; i < int(m_cards.size()); ++i) {
        if (m_cards.at(i).id == cardID)
            return i;
    }
    return -1;
}

void ColumnCardsModel::repaintAll()
{
    // An empty list has no first or last index to signal.
    if (!m_cards.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_cards.size()) - 1));
}

int ColumnCardsModel::rowCount(const QModelIndex &parent) const
{
    // A row has no children, so a valid parent counts none.
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant ColumnCardsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_cards.size()))
        return {};
    const Card &card = m_cards.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return card.title;
    case Qt::AccessibleDescriptionRole:
        return placeText(index.row());
    case IdRole:
        return card.id;
    case CompletedRole:
        return card.resolvedCompleted();
    default:
        return {};
    }
}

Qt::ItemFlags ColumnCardsModel::flags(const QModelIndex &index) const
{
    // The invalid index stands for the area outside the rows, which must accept drops too, as in
    // an empty column.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

Qt::DropActions ColumnCardsModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

QStringList ColumnCardsModel::mimeTypes() const
{
    return {u"text/plain"_s};
}

// Only the first index is dragged, even if more are given. The caller takes ownership of the
// returned object.
QMimeData *ColumnCardsModel::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty() || !indexes.first().isValid())
        return nullptr;
    auto *mime = new QMimeData;
    mime->setText(ColumnDrop::cardPayload(m_cards.at(indexes.first().row()).id));
    return mime;
}

} // namespace pellox
