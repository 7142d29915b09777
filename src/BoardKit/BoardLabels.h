#pragma once

#include "BoardKit/PersistedBoard.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace pellox {

// Label usage seen from one card.
struct LabelCensus {
    QMap<QString, qint64> counts; // occurrences on the project's other cards
    QSet<QString> own;            // the card's own labels
};

// What a rename or delete changed.
struct LabelOpResult {
    QSet<QUuid> affectedBoardIDs;
    qint64 cardsChanged = 0;
};

// Labels across a project: the boards that share a linked directory with the
// card's board. Labels are counted exactly and matched ignoring letter case.
namespace BoardLabels {

// The card's board and every board linking one of its directories, in list order.
QList<PersistedBoard> projectBoards(const QList<PersistedBoard> &boards, const QUuid &cardID);
// None when no board holds the card.
std::optional<LabelCensus> census(const QList<PersistedBoard> &boards, const QUuid &cardID);
// Labels the card lacks that contain the trimmed query, most used first, then
// alphabetically ignoring case, then by exact text, so the order never varies.
QStringList rank(const LabelCensus &census, const QString &query, qsizetype limit);
QStringList suggestions(const QList<PersistedBoard> &boards, const QUuid &cardID, const QString &query,
                        qsizetype limit);
// Renames the label (any letter case) on every card of the project, recording
// an event on each and re-sorting its column; a blank new name changes nothing.
LabelOpResult renameLabel(QList<PersistedBoard> &boards, const QUuid &cardID, const QString &from, const QString &to);
// Removes the label (any letter case) from every card of the project.
LabelOpResult deleteLabel(QList<PersistedBoard> &boards, const QUuid &cardID, const QString &label);

} // namespace BoardLabels

} // namespace pellox
