#include "AppModel/Transcript/ThinkingStream.h"

#include "Support/Text.h"

#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace pellox::ThinkingStream {

namespace {

// Line feed, carriage return, vertical tab, form feed, next line, line and
// paragraph separators.
const QRegularExpression newlines(u"[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"_s);

QString lastGraphemes(const QString &text)
{
    return u"…"_s + Text::rightGraphemes(text, currentLimit);
}

} // namespace

DisplayParts displayParts(const QString &text)
{
    QString source = text;
    if (Text::graphemeCount(source) > shownTail)
        source = u"…\n"_s + Text::rightGraphemes(source, shownTail);
    const QString trimmed = source.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QStringList lines = trimmed.split(newlines);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const QString current = Text::graphemeCount(line) > currentLimit ? lastGraphemes(line) : line;
        const QString history = lines.mid(0, i).join(u'\n').trimmed();
        if (!history.isEmpty())
            return {history, current};
        break;
    }
    const qsizetype count = Text::graphemeCount(trimmed);
    if (count <= currentLimit)
        return {{}, trimmed};
    const QString tail = Text::rightGraphemes(trimmed, currentLimit);
    return {trimmed.left(trimmed.size() - tail.size()).trimmed(), u"…"_s + tail};
}

} // namespace pellox::ThinkingStream
