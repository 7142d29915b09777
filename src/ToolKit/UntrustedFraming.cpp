/*
 * Joins tag, text and tag with single newlines, so text ending in a newline leaves a blank line
 * before the closing tag.
 */
#include "ToolKit/UntrustedFraming.h"

namespace pellox::UntrustedFraming {

QString wrap(const QString &text)
{
    if (text.isEmpty())
        return text;
    return openTag.toString() + QLatin1Char('\n') + text + QLatin1Char('\n') + closeTag.toString();
}

} // namespace pellox::UntrustedFraming
