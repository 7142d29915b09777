/*
 * Both hints begin with two spaces, so body() adds no separator.
 */
#include "AppModel/Turn/Greeting.h"

namespace pellox::Greeting {

QString body(const QString &line, bool noKey)
{
    QString text = line;
    if (noKey)
        text += keyHint;
    text += helpHint;
    return text;
}

} // namespace pellox::Greeting
