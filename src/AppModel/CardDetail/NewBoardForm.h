#pragma once

#include "BoardKit/BoardTemplates.h"

#include <QSet>
#include <QString>
#include <QStringView>
#include <QStringList>

namespace pellox {

// What the new-board sheet holds while the user fills it in, and what it
// shows of the chosen template.
struct NewBoardForm {
    QString title;
    QString templateID = QStringLiteral("blank");
    QStringList directories;
    QSet<QString> selectedSkills;
    // A creation is running: Create stays disabled so a second Return makes
    // no second board.
    bool creating = false;

    const BoardTemplate &chosenTemplate() const { return BoardTemplates::templateFor(templateID); }
    // Picking a template switches all of its suggested skills on.
    void chooseTemplate(const QString &id);
    // The folder's path cleaned; one that is already listed is not added again.
    void addDirectory(const QString &path);
    void removeDirectory(const QString &path);
    void setSkill(const QString &name, bool on);
    // A title with more than spaces and tabs, at least one folder, and no
    // creation running.
    bool canCreate() const;

    // The template's column titles joined by " · ", an automated column
    // marked with a gear.
    static QString columnsLine(const BoardTemplate &chosen);
};

namespace NewBoardTexts {
inline constexpr QStringView skillsHint =
    u"Attach these reusable playbooks to the board \u2014 every card session will prefer them.";
inline constexpr QStringView noFolderHint = u"Add at least one folder.";
inline constexpr QStringView directoriesTitle = u"Linked directories (where cards run)";
} // namespace NewBoardTexts

} // namespace pellox
