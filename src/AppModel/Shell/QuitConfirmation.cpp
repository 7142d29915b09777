/*
 * Builds the text of the quit question: a fixed lead, a blank line, then one bullet per entry.
 */
#include "AppModel/Shell/QuitConfirmation.h"

namespace pellox::QuitConfirmation {

using namespace Qt::StringLiterals;

QString message(const QStringList &unsaved)
{
    QString text = u"These changes couldn't be saved and will be lost if you quit now:\n"_s;
    for (const QString &line : unsaved)
        text += u"\n• "_s + line;
    return text;
}

} // namespace pellox::QuitConfirmation
