/*
 * Joins the caller's reason, unaltered, to a fixed ending about the next tries.
 */
#include "AppModel/SessionPane/SaveFailureBar.h"

namespace pellox::SaveFailureBar {

using namespace Qt::StringLiterals;

QString detail(const QString &reason)
{
    return reason + u" — it is tried again with the next change and every few seconds."_s;
}

} // namespace pellox::SaveFailureBar
