/*
 * Decides whether a typed tag name counts as a new one and words the tag dialogs and tooltip,
 * purely from the strings passed in.
 */
#include "AppModel/CardDetail/CardLabelsRules.h"

using namespace Qt::StringLiterals;

namespace pellox::CardLabelsRules {

std::optional<QString> renameTarget(const QString &oldName, const QString &typed)
{
    const QString trimmed = typed.trimmed();
    // With "Bug" as the old name, " bug " trims to "bug" and gives none, while " Bugs" gives
    // "Bugs".
    if (trimmed.isEmpty() || trimmed.compare(oldName, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return trimmed;
}

bool canRename(const QString &oldName, const QString &typed)
{
    return !typed.trimmed().isEmpty() && typed.compare(oldName, Qt::CaseInsensitive) != 0;
}

QString renameTitle(const QString &oldName)
{
    return u"Rename \u201C"_s + oldName + u"\u201D everywhere?"_s;
}

QString deleteTitle(const QString &tag)
{
    return u"Delete \u201C"_s + tag + u"\u201D from every card?"_s;
}

QString suggestionHelp(const QString &tag)
{
    return u"Add \u201C"_s + tag + u"\u201D. Right-click to rename or delete everywhere."_s;
}

} // namespace pellox::CardLabelsRules
