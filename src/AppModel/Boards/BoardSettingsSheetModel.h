#pragma once

#include "BoardKit/PersistedBoard.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace pellox {

class BoardsViewModel;

// One presentation of a board's settings sheet: the edited title and the
// chosen preferred skills, which reach the board only through save().
class BoardSettingsSheetModel
{
public:
    BoardSettingsSheetModel(BoardsViewModel &boards, const PersistedBoard &board);

    const PersistedBoard &board() const { return m_board; }
    QString title;
    QSet<QString> selectedSkills;

    // False while the title is empty once spaces and tabs are cut from its ends.
    bool canSave() const;
    // Stores the title, cut of all white space at its ends, and the chosen
    // skills (none when none is chosen); a title left empty stores nothing.
    void save() const;

    // The folder whose project skills the sheet lists: the board's first
    // linked folder, else the user's home folder.
    static QString skillRoot(const PersistedBoard &board);

private:
    BoardsViewModel &m_boards;
    PersistedBoard m_board;
};

} // namespace pellox
