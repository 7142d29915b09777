/*
 * Gets each count through one process-wide memo, with a shortcut that spares simple ASCII text the
 * grapheme segmentation.
 */
#include "AgentCore/GraphemeCountCache.h"

#include "AgentCore/TextMemo.h"
#include "Support/Text.h"

namespace pellox::GraphemeCountCache {

namespace {

TextMemo<qsizetype> &memo()
{
    static TextMemo<qsizetype> instance;
    return instance;
}

// ASCII without carriage returns has one character per code unit.
bool isSimpleText(const QString &text)
{
    // A carriage return rules the shortcut out because CR LF is a single grapheme: "a\r\n" has
    // three code units but two characters.
    for (QChar c : text) {
        if (c.unicode() >= 0x80 || c == u'\r')
            return false;
    }
    return true;
}

qsizetype countNow(const QString &text)
{
    return isSimpleText(text) ? text.size() : Text::graphemeCount(text);
}

} // namespace

qsizetype count(const QString &text)
{
    return memo().value(text, countNow);
}

void clear()
{
    memo().clear();
}

} // namespace pellox::GraphemeCountCache
