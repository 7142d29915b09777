/*
 * Builds the failure panel's texts by setting fixed wording around the reason and the path the
 * caller passes in.
 */
#include "AppModel/SessionPane/LoadFailurePanel.h"

namespace pellox::LoadFailurePanel {

using namespace Qt::StringLiterals;

QString explanation(const QString &reason)
{
    return reason + u"\n\nThe file was left as it is, and nothing will be saved over it. "
                    "Mend or replace it, then try again."_s;
}

QString fileLine(const QString &path)
{
    return u"File: "_s + path;
}

} // namespace pellox::LoadFailurePanel
