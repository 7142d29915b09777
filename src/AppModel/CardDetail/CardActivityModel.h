#pragma once

#include "BoardKit/CardEvent.h"

#include <QAbstractListModel>
#include <QList>

namespace pellox {

// A card's events, newest first: the display role is the detail (its
// tooltip too), SymbolRole the kind's symbol and ActorRole the actor's label.
// Events appended since the last set arrive as rows inserted at the top, so
// a list scrolled to older events keeps its place.
class CardActivityModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { SymbolRole = Qt::UserRole + 1, ActorRole };

    using QAbstractListModel::QAbstractListModel;

    void setEvents(const QList<CardEvent> &events);
    const QList<CardEvent> &events() const { return m_events; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<CardEvent> m_events; // as stored, oldest first
};

} // namespace pellox
