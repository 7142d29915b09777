/*
 * Holds the edits of a board's settings sheet apart from the board, on a copy taken at
 * construction, until save() passes the title and skills to the boards model.
 */
#include "AppModel/Boards/BoardSettingsSheetModel.h"

#include "AppModel/Boards/BoardsViewModel.h"

#include <QDir>

namespace pellox {

BoardSettingsSheetModel::BoardSettingsSheetModel(BoardsViewModel &boards, const PersistedBoard &board)
    : title(board.title), m_boards(boards), m_board(board)
{
    const QStringList skills = board.resolvedSkills();
    selectedSkills = QSet<QString>(skills.begin(), skills.end());
}

bool BoardSettingsSheetModel::canSave() const
{
    qsizetype start = 0;
    qsizetype end = title.size();
    // For a title of space, "a", tab, start stops at 1 and end at 2, so something is left and the
    // answer is true.
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(title.at(start)))
        ++start;
    while (end > start && blank(title.at(end - 1)))
        --end;
    return end > start;
}

void BoardSettingsSheetModel::save() const
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return;
    QStringList names(selectedSkills.begin(), selectedSkills.end());
    // A set has no fixed order; sorting makes the same choice give the same stored list.
    names.sort();
    m_boards.updateBoardMetadata(m_board.id, trimmed, names);
}

QString BoardSettingsSheetModel::skillRoot(const PersistedBoard &board)
{
    return board.linkedDirectories.isEmpty() ? QDir::homePath() : board.linkedDirectories.first();
}

} // namespace pellox
