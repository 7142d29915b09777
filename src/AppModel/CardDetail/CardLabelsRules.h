#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// What the card sheet's tag section and its two project-wide dialogs show and
// allow, without a widget.
namespace pellox::CardLabelsRules {

// The new name a rename would apply: the typed name trimmed, none when it is
// blank or names the old tag again in other letter case only.
std::optional<QString> renameTarget(const QString &oldName, const QString &typed);
// Whether "Rename" is enabled for the name as typed: not blank, and not the
// old name as typed in any letter case. The old name with spaces after it is
// enabled, and pressing it closes the dialog with nothing renamed.
bool canRename(const QString &oldName, const QString &typed);

QString renameTitle(const QString &oldName);
inline constexpr QStringView renameMessage = u"Renames this tag on every card in the project. If a card already has the new "
                                      u"name, the old one is removed instead of duplicating.";
QString deleteTitle(const QString &tag);
inline constexpr QStringView deleteMessage =
    u"This removes the tag from every card in the project. The cards themselves stay.";
// The tooltip of a suggestion chip.
QString suggestionHelp(const QString &tag);

} // namespace pellox::CardLabelsRules
