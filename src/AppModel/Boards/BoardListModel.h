#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QUuid>

#include "BoardKit/BoardStore.h"

namespace pellox {

class BoardsViewModel;

// The rows of the boards sidebar: every cached board in board order, then
// each board file that could not be read (enabled, never selected or
// dragged: its reason is its help text and `UnreadableRole`). A
// change of the boards keeps the rows when their order stays (the counts
// repaint); dragging a row calls the board model's move.
class BoardListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        // Why the row's board file cannot be read; none for a board's row.
        UnreadableRole,
    };

    explicit BoardListModel(BoardsViewModel &boards, QObject *parent = nullptr);

    BoardsViewModel &boards() const { return m_boards; }
    int rowOf(const QUuid &boardID) const;
    // Dragging the rows at `rows` to before the row `destination` (the row
    // count for the end).
    void moveBoards(const QList<int> &rows, int destination);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

private:
    void read();

    BoardsViewModel &m_boards;
    QList<QUuid> m_ids;
    QList<BoardStore::Unreadable> m_unreadable;
};

} // namespace pellox
