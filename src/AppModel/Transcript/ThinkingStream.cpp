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

// The last `count` characters, reading only the end of a long text: the
// stream grows without bound and this runs at every flush.
QString tailOf(const QString &text, qsizetype count)
{
    for (qsizetype window = count * 4;; window *= 4) {
        if (window >= text.size())
            return Text::rightGraphemes(text, count);
        // The window may begin inside a character; with more than `count`
        // characters in it, that one is not part of the tail.
        const QString part = text.right(window);
        const QString tail = Text::rightGraphemes(part, count);
        if (tail.size() < part.size())
            return tail;
    }
}

} // namespace

DisplayParts displayParts(const QString &text)
{
    QString source = text;
    if (const QString tail = tailOf(text, shownTail); tail.size() < text.size())
        source = u"…\n"_s + tail;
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
