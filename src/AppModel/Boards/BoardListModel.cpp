/*
 * Presents the boards, then the unreadable files, as one flat list. The model stores only the
 * board ids and the unreadable entries; a board's title and skills are fetched from the view model
 * whenever data is asked. Rows below m_ids.size() are boards, and the rest index m_unreadable once
 * that size is subtracted. The read method refills both lists on the view model's signals and
 * picks between a reset and a repaint.
 */
#include "AppModel/Boards/BoardListModel.h"

#include "AppModel/Boards/BoardCanvasTexts.h"
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Shell/SessionRows.h"

#include <QFileInfo>
#include <QMimeData>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {
const QString kRowType = u"application/x-pellox-board-rows"_s;
}

BoardListModel::BoardListModel(BoardsViewModel &boards, QObject *parent) : QAbstractListModel(parent), m_boards(boards)
{
    connect(&m_boards, &BoardsViewModel::boardsChanged, this, &BoardListModel::read);
    connect(&m_boards, &BoardsViewModel::runningStateChanged, this, &BoardListModel::read);
    read();
}

void BoardListModel::read()
{
    QList<QUuid> ids;
    for (const PersistedBoard &board : m_boards.boards())
        ids << board.id;
    const QList<BoardStore::Unreadable> &unreadable = m_boards.unreadableBoards();
    // A reset makes views drop their selection and persistent indexes, so it is kept for a board
    // added, removed or moved, or a change among the unreadable files.
    if (ids != m_ids || unreadable != m_unreadable) {
        beginResetModel();
        m_ids = ids;
        m_unreadable = unreadable;
        endResetModel();
        return;
    }
    if (!m_ids.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_ids.size()) - 1));
}

int BoardListModel::rowOf(const QUuid &boardID) const
{
    // Gives -1 for an id that is not a listed board's, including that of an unreadable file.
    return int(m_ids.indexOf(boardID));
}

void BoardListModel::moveBoards(const QList<int> &rows, int destination)
{
    QList<qsizetype> offsets;
    for (const int row : rows) {
        // Unreadable files have no place in the board order. With 3 boards and 2 such files, rows
        // {1, 4} dropped at 5 become offset 1 and destination 3.
        if (row < int(m_ids.size()))
            offsets << row;
    }
    if (offsets.isEmpty())
        return;
    m_boards.moveBoard(offsets, std::min(destination, int(m_ids.size())));
}

int BoardListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size() + m_unreadable.size());
}

QVariant BoardListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (index.row() >= int(m_ids.size())) {
        const BoardStore::Unreadable &file = m_unreadable.at(index.row() - m_ids.size());
        switch (role) {
        case Qt::DisplayRole:
            return file.title.isEmpty() ? QFileInfo(file.path).fileName() : file.title;
        case Qt::AccessibleTextRole:
            return (file.title.isEmpty() ? QFileInfo(file.path).fileName() : file.title) + u", "_s
                + SessionRows::unreadableDot(file.reason).help;
        case Qt::ToolTipRole:
            return SessionRows::unreadableDot(file.reason).help;
        case IdRole:
            return file.id;
        case UnreadableRole:
            return file.reason;
        default:
            return {};
        }
    }
    // The view model may have dropped a board that m_ids lists until the next read; such a row
    // answers with nothing.
    const PersistedBoard *board = m_boards.board(m_ids.at(index.row()));
    if (!board)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return board->title;
    case Qt::ToolTipRole: {
        const qsizetype skills = board->resolvedSkills().size();
        // An empty value means no tooltip, where the text would say "0 skills attached".
        return skills > 0 ? QVariant(BoardCanvasTexts::skillsRowHelp(skills)) : QVariant();
    }
    case IdRole:
        return board->id;
    default:
        return {};
    }
}

Qt::ItemFlags BoardListModel::flags(const QModelIndex &index) const
{
    // Only the space outside the rows takes drops, so a dragged board lands between others and
    // never on one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    if (index.row() >= int(m_ids.size()))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

Qt::DropActions BoardListModel::supportedDropActions() const
{
    // The base class takes its drag actions from here as well, so a drag offers only a move.
    return Qt::MoveAction;
}

QStringList BoardListModel::mimeTypes() const
{
    return {kRowType};
}

QMimeData *BoardListModel::mimeData(const QModelIndexList &indexes) const
{
    QStringList rows;
    // Rows 0 and 2 travel as "0,2". These are positions, not ids, so they mean the same boards
    // only while the order stays.
    for (const QModelIndex &index : indexes)
        rows << QString::number(index.row());
    auto *mime = new QMimeData;
    mime->setData(kRowType, rows.join(u',').toUtf8());
    return mime;
}

} // namespace pellox
