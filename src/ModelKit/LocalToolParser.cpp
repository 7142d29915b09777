/*
 * Turns a finished plain-text reply into tool calls plus the text left to show. parse() drives it:
 * takeBlocks() cuts out the tagged blocks and hands their content to makeCall(), then the CALL
 * pattern feeds makeCallFromArgs(), then a code fence can become a run_code call. Both makers
 * check the name against the set of available tools through the sanitizers and return nothing when
 * no valid call results, which is what lets parse() move on to the next form. The only state kept
 * between calls is the compiled patterns.
 */
#include "ModelKit/LocalToolParser.h"

#include "ModelKit/GLMToolCallParser.h"
#include "ModelKit/ToolSanitizer.h"
#include "Support/Ids.h"

#include <QJsonObject>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace pellox::LocalToolParser {

namespace {

const QRegularExpression &callLine()
{
    // Group 1 is the name, group 2 an optional opening parenthesis, group 3 the rest of the reply.
    // The dot also matches line breaks, so JSON arguments may span several lines.
    thread_local const QRegularExpression expression(u"CALL\\s+([A-Za-z_][A-Za-z0-9_]*)\\s*(\\()?\\s*(.+)"_s,
                                                     QRegularExpression::DotMatchesEverythingOption);
    return expression;
}

const QRegularExpression &codeFence()
{
    // The lazy group ends at the nearest closing fence, so two fenced blocks don't merge into one.
    // Letters right after the opening fence are skipped as the language tag.
    thread_local const QRegularExpression expression(u"```[A-Za-z]*\\s*\\n?(.*?)```"_s,
                                                     QRegularExpression::DotMatchesEverythingOption);
    return expression;
}

bool isPatternSpace(QChar c)
{
    // The ASCII characters that \s matches in the patterns above. QString::trimmed() would also
    // strip Unicode spaces such as the no-break space.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

QStringView trimPatternSpace(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isPatternSpace(text.at(begin)))
        ++begin;
    while (end > begin && isPatternSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The calls of every closed "<tool_call>" block, and the reply with every
// closed block cut out (also those that gave no call). Found with plain
// searches: an opening without a closing ends the scan, since no later opening
// can be closed either.
Result takeBlocks(const QString &reply, const QSet<QString> &available)
{
    const QStringView open = GLMToolCallParser::marker;
    const QStringView close = GLMToolCallParser::closingTag;
    Result result;
    qsizetype position = 0;
    for (;;) {
        // position is the end of the last closed block. For "a", a block, then "b", the first
        // round appends "a" and the next finds no opening and appends "b". An unclosed opening
        // stays in the text.
        const qsizetype start = reply.indexOf(open, position);
        const qsizetype end = start < 0 ? -1 : reply.indexOf(close, start + open.size());
        if (end < 0) {
            // Without any block the reply is the text as it stands (shared, not copied).
            if (position == 0)
                result.text = reply;
            else
                result.text.append(QStringView(reply).mid(position));
            return result;
        }
        result.text.append(QStringView(reply).mid(position, start - position));
        const QStringView inside = QStringView(reply).mid(start + open.size(), end - start - open.size());
        if (auto call = makeCall(trimPatternSpace(inside).toString(), available))
            result.toolCalls.append(std::move(*call));
        position = end + close.size();
    }
}

// The bare value of a CALL line: its first line with something on it, without
// surrounding quotes of any kind.
QString bareValue(const QString &rest)
{
    static const QString edges = u" \t\"'`"_s;
    thread_local const QRegularExpression lineBreak(u"\r\n|[\r\n]"_s);
    for (const QString &line : rest.split(lineBreak)) {
        if (line.trimmed().isEmpty())
            continue;
        qsizetype begin = 0;
        qsizetype end = line.size();
        // Strips any mix of these characters, so '"Berlin"' gives Berlin, while quotes inside the
        // value stay. A line of quotes alone gives an empty value, and later lines aren't looked
        // at.
        while (begin < end && edges.contains(line.at(begin)))
            ++begin;
        while (end > begin && edges.contains(line.at(end - 1)))
            --end;
        return line.mid(begin, end - begin);
    }
    return {};
}

} // namespace

std::optional<ToolCallRequest> makeCall(const QString &json, const QSet<QString> &available)
{
    const auto object = ToolSanitizer::repairJSON(json);
    if (!object)
        return std::nullopt;
    QString name;
    // The first key holding a string wins: {"name": 5, "tool": "x"} gives x. An empty string also
    // ends the search, and then there is no call.
    for (const QString &key : {u"name"_s, u"tool"_s, u"function"_s}) {
        if (object->value(key).isString()) {
            name = object->value(key).toString();
            break;
        }
    }
    if (name.isEmpty())
        return std::nullopt;
    // Stays empty when none of the keys holds an object, so a call without arguments is still
    // passed on.
    QJsonObject args;
    for (const QString &key : {u"arguments"_s, u"args"_s, u"parameters"_s}) {
        if (object->value(key).isObject()) {
            args = object->value(key).toObject();
            break;
        }
    }
    return GLMToolCallParser::sanitized(name, args, available);
}

std::optional<ToolCallRequest> makeCallFromArgs(const QString &name, const QString &rest, const QSet<QString> &available)
{
    QString arguments;
    if (rest.startsWith(u'{')) {
        arguments = rest;
    } else {
        // A bare value has no argument name, so it is taken from the tool's primary argument. An
        // unknown tool, or one without such an argument, gives no call.
        const auto tool = ToolSanitizer::canonicalName(name, available);
        const auto argument = tool ? ToolSanitizer::primaryArg(*tool) : std::nullopt;
        if (!argument)
            return std::nullopt;
        arguments = ToolSanitizer::compactJSON(QJsonObject{{*argument, bareValue(rest)}});
    }
    const auto call = ToolSanitizer::sanitize(name, arguments, available);
    if (!call)
        return std::nullopt;
    return ToolCallRequest{.id = Ids::newUuidText(), .name = call->name, .argumentsJSON = call->arguments};
}

Result parse(const QString &reply, const QSet<QString> &available)
{
    Result result = takeBlocks(reply, available);

    if (result.toolCalls.isEmpty()) {
        const QRegularExpressionMatch match = callLine().match(reply);
        if (match.hasMatch()) {
            QString rest = match.captured(3).trimmed();
            // The closing parenthesis goes only if an opening one was matched: "CALL search(cats)"
            // captures "cats)" and leaves "cats". Without the opening one, a final ")" belongs to
            // the value.
            if (match.hasCaptured(2) && rest.endsWith(u')')) {
                rest.chop(1);
                rest = rest.trimmed();
            }
            if (auto call = makeCallFromArgs(match.captured(1), rest, available)) {
                result.toolCalls.append(std::move(*call));
                // The match offsets count in reply, so the cut is made there and not in
                // result.text, which may already be shorter.
                result.text = QString(reply).remove(match.capturedStart(0), match.capturedLength(0));
            }
        }
    }

    if (result.toolCalls.isEmpty() && available.contains(u"run_code"_s)) {
        const QRegularExpressionMatch fence = codeFence().match(reply);
        // Only the first fence is read, and a blank one gives no call.
        const QString code = fence.hasMatch() ? fence.captured(1).trimmed() : QString();
        if (!code.isEmpty()) {
            result.toolCalls.append(ToolCallRequest{
                .id = Ids::newUuidText(),
                .name = u"run_code"_s,
                .argumentsJSON = ToolSanitizer::compactJSON(QJsonObject{{u"code"_s, code}}),
            });
            result.text.remove(codeFence());
        }
    }

    // A long reply that needs no trimming is kept as it is rather than copied.
    if (const QStringView trimmed = QStringView(result.text).trimmed(); trimmed.size() != result.text.size())
        result.text = trimmed.toString();
    return result;
}

} // namespace pellox::LocalToolParser
