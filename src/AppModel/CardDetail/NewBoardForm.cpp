/*
 * Keeps the new-board form consistent while it is edited: a template change replaces the skills,
 * and folders are compared in cleaned form.
 */
#include "AppModel/CardDetail/NewBoardForm.h"

#include <QDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

void NewBoardForm::chooseTemplate(const QString &id)
{
    // Choosing the current template again must do nothing, or it would discard the skills the user
    // has switched on or off since.
    if (id == templateID)
        return;
    templateID = id;
    const QStringList &suggested = chosenTemplate().suggestedSkills;
    selectedSkills = QSet<QString>(suggested.begin(), suggested.end());
}

void NewBoardForm::addDirectory(const QString &path)
{
    if (path.isEmpty())
        return;
    // The cleaning works on the text alone: "/a/b/" and "/a/./b" both become "/a/b" and are listed
    // once, but a symbolic link to that folder is a second entry.
    const QString cleaned = QDir::cleanPath(path);
    if (!directories.contains(cleaned))
        directories.append(cleaned);
}

void NewBoardForm::removeDirectory(const QString &path)
{
    directories.removeAll(path);
}

void NewBoardForm::setSkill(const QString &name, bool on)
{
    if (on)
        selectedSkills.insert(name);
    else
        selectedSkills.remove(name);
}

bool NewBoardForm::canCreate() const
{
    // Spaces and tabs only: a line break counts as text here.
    const bool blankTitle = std::all_of(title.begin(), title.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
    return !creating && !blankTitle && !directories.isEmpty();
}

QString NewBoardForm::columnsLine(const BoardTemplate &chosen)
{
    QStringList titles;
    for (const ColumnBlueprint &column : chosen.columns)
        titles << (column.actionInstruction ? column.title + u" \u2699\uFE0E"_s : column.title);
    return titles.join(u" \u00B7 "_s);
}

} // namespace pellox
