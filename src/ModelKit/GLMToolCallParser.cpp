/*
 * Extracts tool calls from text that carries them in tagged blocks. parse() cuts out each block
 * and gives its inside to makeCall(), which sends text starting with a brace to the local
 * protocol's parser and the rest to makeMarkupCall(). That splits a leading name from its key and
 * value pairs, and sanitized() checks the result against the offered tools and adds a new id. A
 * block that fails yields no call, and parsing continues behind it.
 */
#include "ModelKit/GLMToolCallParser.h"

#include "ModelKit/DSMLToolCallParser.h"
#include "ModelKit/LocalToolParser.h"
#include "ModelKit/ToolSanitizer.h"
#include "Support/Ids.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace pellox::GLMToolCallParser {

namespace {

const QRegularExpression &argumentPair()
{
    // Each thread compiles its own copy once and reuses it. The lazy groups stop at the nearest
    // closing tag, and the option lets a value span several lines.
    thread_local const QRegularExpression expression(u"<arg_key>(.*?)</arg_key>\\s*<arg_value>(.*?)</arg_value>"_s,
                                                     QRegularExpression::DotMatchesEverythingOption);
    return expression;
}

std::optional<ToolCallRequest> makeMarkupCall(const QString &inside, const QSet<QString> &available)
{
    const qsizetype nameLength = toolNameRunLength(inside, 0);
    if (nameLength == 0)
        return std::nullopt;
    const QString name = inside.left(nameLength);
    QString rest = inside.mid(nameLength);

    const QRegularExpression &pair = argumentPair();
    if (!pair.isValid())
        return std::nullopt;
    QJsonObject args;
    for (auto it = pair.globalMatch(rest); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString key = match.captured(1).trimmed();
        // One blank key rejects the whole block, not just its pair.
        if (key.isEmpty())
            return std::nullopt;
        // Unescaping comes first, so an escaped JSON object can still be read as a literal. The
        // value " 5 " becomes the number 5, while " a " stays text with its spaces. A repeated key
        // keeps its last value.
        const QString value = DSMLToolCallParser::unescape(match.captured(2));
        if (auto literal = DSMLToolCallParser::parseLiteral(value.trimmed()))
            args.insert(key, *literal);
        else
            args.insert(key, value);
    }
    // Anything besides the pairs means this was not a block of this form (for
    // example a name followed by a parenthesised argument list).
    rest.remove(pair);
    if (!rest.trimmed().isEmpty())
        return std::nullopt;
    return sanitized(name, args, available);
}

} // namespace

// The result counts UTF-16 units, not letters, so callers can cut the text with it directly.
qsizetype toolNameRunLength(QStringView text, qsizetype from)
{
    qsizetype i = from;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'_' || c == u'-' || c.isLetterOrNumber()) {
            ++i;
            continue;
        }
        // A letter outside the basic plane takes two units and must be stepped over as a pair; a
        // lone surrogate ends the run.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text.at(i + 1));
            if (QChar::isLetterOrNumber(code)) {
                i += 2;
                continue;
            }
        }
        break;
    }
    return i - from;
}

bool containsBlock(const QString &text)
{
    // Checks for both tags but not their order, so true does not promise that parse() finds a
    // call.
    return text.contains(marker) && text.contains(closingTag);
}

std::optional<ToolCallRequest> sanitized(const QString &name, const QJsonObject &args, const QSet<QString> &available)
{
    const auto call = ToolSanitizer::sanitize(name, ToolSanitizer::compactJSON(args), available);
    if (!call)
        return std::nullopt;
    return ToolCallRequest{.id = Ids::newUuidText(), .name = call->name, .argumentsJSON = call->arguments};
}

std::optional<ToolCallRequest> makeCall(const QString &inside, const QSet<QString> &available)
{
    const QString trimmed = inside.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The JSON form reads exactly as the blocks of the local protocol do.
    if (trimmed.startsWith(u'{'))
        return LocalToolParser::makeCall(trimmed, available);
    return makeMarkupCall(trimmed, available);
}

QList<ToolCallRequest> parse(const QString &text, const QSet<QString> &available)
{
    if (available.isEmpty())
        return {};
    QList<ToolCallRequest> calls;
    qsizetype position = 0;
    for (;;) {
        const qsizetype open = text.indexOf(marker, position);
        if (open < 0)
            break;
        const qsizetype insideStart = open + marker.size();
        // Without a closing tag the remaining text holds no complete block; calls found earlier
        // are still returned.
        const qsizetype close = text.indexOf(closingTag, insideStart);
        if (close < 0)
            break;
        QStringView inside = QStringView(text).mid(insideStart, close - insideStart);
        // A repeated opening tag is ignored: the block starts at the last one.
        if (const qsizetype again = inside.lastIndexOf(marker); again >= 0)
            inside = inside.mid(again + marker.size());
        if (auto call = makeCall(inside.toString(), available))
            calls.append(std::move(*call));
        // Resuming behind the closing tag keeps blocks from overlapping and moves the scan forward
        // on every round.
        position = close + closingTag.size();
    }
    return calls;
}

} // namespace pellox::GLMToolCallParser
