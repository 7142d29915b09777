#include "BoardKit/BoardRender.h"

#include "Support/Text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::BoardRender {

QString truncate(const QString &text, qsizetype limit)
{
    limit = std::max<qsizetype>(limit, 0);
    // Fewer UTF-16 units than the limit: fewer characters too, nothing to count.
    if (text.size() <= limit)
        return text;
    const qsizetype count = Text::graphemeCount(text);
    if (count <= limit)
        return text;
    return Text::leftGraphemes(text, limit) + u"…("_s + QString::number(count - limit) + u" more chars)"_s;
}

} // namespace pellox::BoardRender
