/*
 * Holds the state of the new-card form and turns it into a card through the boards model. The
 * constructor picks a starting board, column and folder; the setters store a choice and emit
 * changed() only when the value differs. Board changes, from the user or from the model, pass
 * through normalizeSelection() before that signal, so listeners read a matching board and column.
 * create() resolves the board again, adds the card and then runs the callback.
 */
#include "AppModel/Boards/NewCardSheetModel.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Boards/ColumnPresenter.h"

#include <QFileInfo>

namespace pellox {

NewCardSheetModel::NewCardSheetModel(BoardsViewModel &boards, std::optional<QUuid> initialBoardID, Created onCreated,
                                     QObject *parent)
    : QObject(parent), m_boards(boards), m_onCreated(std::move(onCreated))
{
    // An initial id is taken as given, even if the list lacks that board; column and folder then
    // stay unset until normalizeSelection() runs.
    m_boardID = initialBoardID ? initialBoardID
              : boards.boards().isEmpty() ? std::nullopt
                                          : std::optional(boards.boards().first().id);
    if (const PersistedBoard *board = m_boardID ? boards.board(*m_boardID) : nullptr) {
        const QList<Column> columns = orderedColumns(*board);
        if (!columns.isEmpty())
            m_columnID = columns.first().id;
        if (!board->linkedDirectories.isEmpty())
            m_targetDirectory = board->linkedDirectories.first();
    }
    // A board that leaves the list, or a column deleted meanwhile, must not
    // leave the selection naming another board's column.
    connect(&m_boards, &BoardsViewModel::boardsChanged, this, [this] {
        // Normalizing comes first, since slots connected to changed() may read the selection at
        // once.
        normalizeSelection();
        Q_EMIT changed();
    });
}

void NewCardSheetModel::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT changed();
}

void NewCardSheetModel::setBoardID(const std::optional<QUuid> &id)
{
    if (id == m_boardID)
        return;
    m_boardID = id;
    normalizeSelection();
    Q_EMIT changed();
}

void NewCardSheetModel::setColumnID(const std::optional<QUuid> &id)
{
    if (id == m_columnID)
        return;
    m_columnID = id;
    Q_EMIT changed();
}

void NewCardSheetModel::setTargetDirectory(const QString &path)
{
    if (path == m_targetDirectory)
        return;
    m_targetDirectory = path;
    Q_EMIT changed();
}

const QList<PersistedBoard> &NewCardSheetModel::boards() const
{
    return m_boards.boards();
}

const PersistedBoard *NewCardSheetModel::selectedBoard() const
{
    // The pointer leads into the boards model's data, so fetch it anew rather than keeping it
    // across changes to the list.
    if (m_boardID) {
        if (const PersistedBoard *board = m_boards.board(*m_boardID))
            return board;
    }
    return m_boards.boards().isEmpty() ? nullptr : &m_boards.boards().first();
}

QList<Column> NewCardSheetModel::sortedColumns() const
{
    const PersistedBoard *board = selectedBoard();
    return board ? orderedColumns(*board) : QList<Column>{};
}

bool NewCardSheetModel::canCreate() const
{
    return !m_title.trimmed().isEmpty() && selectedBoard() && m_columnID;
}

void NewCardSheetModel::normalizeSelection()
{
    const PersistedBoard *board = selectedBoard();
    if (!board) {
        m_boardID.reset();
        m_columnID.reset();
        m_targetDirectory.clear();
        return;
    }
    m_boardID = board->id;
    const QList<Column> columns = orderedColumns(*board);
    // A column is kept by id, so renaming or reordering columns does not lose the choice.
    const bool columnHere = m_columnID && std::any_of(columns.begin(), columns.end(), [&](const Column &column) {
        return column.id == *m_columnID;
    });
    if (!columnHere)
        m_columnID = columns.isEmpty() ? std::nullopt : std::optional(columns.first().id);
    if (!board->linkedDirectories.contains(m_targetDirectory))
        m_targetDirectory = board->linkedDirectories.isEmpty() ? QString() : board->linkedDirectories.first();
}

bool NewCardSheetModel::create()
{
    const PersistedBoard *board = selectedBoard();
    if (!board || !m_columnID)
        return false;
    // Copied before addCard(), because the board pointer refers to the model's own list, which
    // adding a card may alter.
    const QUuid boardID = board->id;
    const std::optional<QString> target = m_targetDirectory.isEmpty() ? std::nullopt : std::optional(m_targetDirectory);
    const std::optional<QUuid> card = m_boards.addCard(boardID, *m_columnID, m_title.trimmed(), target);
    if (!card)
        return false;
    if (m_onCreated)
        m_onCreated(boardID, *card);
    return true;
}

QString targetFolderLabel(const QString &path)
{
    QString trimmed = path;
    // A trailing slash would make fileName() empty: "/work/app//" becomes "/work/app" and yields
    // "app". Stopping at one character keeps the root as "/".
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed == u"/" ? trimmed : QFileInfo(trimmed).fileName();
}

} // namespace pellox
