/*
 * Serves a card's events as list rows in reverse order, comparing each new list with the held one
 * to choose between no signal, a row insertion and a reset.
 */
#include "AppModel/CardDetail/CardActivityModel.h"

#include "AppModel/CardDetail/CardDetailPresenter.h"

namespace pellox {

namespace {

bool sameEvent(const CardEvent &a, const CardEvent &b)
{
    return a.id == b.id && a.kind == b.kind && a.actor == b.actor && a.detail == b.detail;
}

} // namespace

void CardActivityModel::setEvents(const QList<CardEvent> &events)
{
    const qsizetype kept = m_events.size();
    bool prefix = events.size() >= kept;
    for (qsizetype i = 0; prefix && i < kept; ++i)
        prefix = sameEvent(events.at(i), m_events.at(i));
    if (prefix && events.size() == kept)
        return;
    if (prefix) {
        const int added = int(events.size() - kept);
        // Events appended in storage become the first rows: growing from 3 to 5 events inserts
        // rows 0 and 1.
        beginInsertRows({}, 0, added - 1);
        m_events = events;
        endInsertRows();
        return;
    }
    // A shorter list or a changed earlier event fits no insertion at the top, so views must reread
    // everything.
    beginResetModel();
    m_events = events;
    endResetModel();
}

int CardActivityModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_events.size());
}

QVariant CardActivityModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_events.size())
        return {};
    // With 5 events, row 0 reads index 4 and row 4 reads index 0.
    const CardEvent &event = m_events.at(m_events.size() - 1 - index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return event.detail;
    case SymbolRole:
        return CardDetail::activitySymbol(event.kind);
    case ActorRole:
        return CardDetail::actorLabel(event.actor);
    default:
        return {};
    }
}

} // namespace pellox
