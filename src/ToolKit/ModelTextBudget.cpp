/*
 * Cuts text by its UTF-8 size, either around a marker or to a plain prefix or suffix.
 */
#include "ToolKit/ModelTextBudget.h"

#include "Support/Text.h"

#include <algorithm>

namespace pellox::ModelTextBudget {

// All sizes are UTF-8 bytes, the marker's included, as its dashes and ellipses take three bytes
// each. With 10,000 bytes, a cap of 1,000 and a marker of, say, 200, the room is 800: 560 for the
// head, 240 for the tail, and the marker reports 9,000 omitted.
QString cap(const QString &text, qsizetype maxBytes)
{
    const QByteArray bytes = text.toUtf8();
    const qsizetype total = bytes.size();
    if (maxBytes >= total)
        return text;
    // The omitted figure is what the cap removes, not the bytes actually dropped.
    const QString marker = QStringLiteral("\n\n… [output truncated to fit the context window — omitted ")
        + QString::number(total - maxBytes) + QStringLiteral(" of ") + QString::number(total)
        + QStringLiteral(" bytes; narrow the command (add a path/limit, grep, or head/tail) ")
        + QStringLiteral("to see more] …\n\n");
    // A cap smaller than the marker leaves no room, and the marker comes back alone.
    const qsizetype budget = std::max<qsizetype>(0, maxBytes - marker.toUtf8().size());
    const qsizetype headBytes = budget * 7 / 10;
    // The tail gets the remainder, so rounding the head down loses no byte.
    const qsizetype tailBytes = budget - headBytes;
    return QString::fromUtf8(Text::utf8Prefix(bytes, headBytes)) + marker
        + QString::fromUtf8(Text::utf8Suffix(bytes, tailBytes));
}

QString utf8Prefix(const QString &text, qsizetype maxBytes)
{
    const QByteArray bytes = text.toUtf8();
    return bytes.size() <= maxBytes ? text : QString::fromUtf8(Text::utf8Prefix(bytes, maxBytes));
}

QString utf8Suffix(const QString &text, qsizetype maxBytes)
{
    const QByteArray bytes = text.toUtf8();
    return bytes.size() <= maxBytes ? text : QString::fromUtf8(Text::utf8Suffix(bytes, maxBytes));
}

} // namespace pellox::ModelTextBudget
