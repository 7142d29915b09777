#pragma once

#include "BoardKit/Card.h"

#include <QAbstractListModel>
#include <QList>
#include <QUuid>

namespace pellox {

// The cards a column of the board canvas shows, one row each, for a list view
// whose delegate paints the chips. A new list is brought in by row removals,
// moves and insertions, and a card whose shown content changed by
// dataChanged, never by a reset, so the view keeps its scroll position and
// repaints only what changed.
class ColumnCardsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, CompletedRole };

    explicit ColumnCardsModel(QObject *parent = nullptr);

    void setCards(const QList<Card> &cards);
    // The column's title, which each row's place is read with.
    void setColumnTitle(const QString &title);
    // Where a row stands, as a screen reader hears it: "<column>, <n> of <m>".
    QString placeText(int row) const;
    const QList<Card> &cards() const { return m_cards; }
    const Card &cardAt(int row) const { return m_cards.at(row); }
    // -1 when no shown card has the id.
    int rowOf(const QUuid &cardID) const;
    // Something the rows draw but do not hold changed (a session started a turn).
    void repaintAll();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    // The card's upper-case id as plain text.
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

    // The members a chip shows are the same.
    static bool sameShown(const Card &a, const Card &b);

private:
    QList<Card> m_cards;
    QString m_columnTitle;
};

} // namespace pellox
