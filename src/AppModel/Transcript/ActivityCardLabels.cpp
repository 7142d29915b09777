/*
 * Builds the activity card's texts from a transcript item's steps, and splits a call's arguments
 * text into rows or a code block. header and stepSummary share firstLine to reduce longer texts to
 * one line, then cut them by graphemes. The functions keep no state.
 */
#include "AppModel/Transcript/ActivityCardLabels.h"

#include "AppModel/Session/Activity.h"
#include "AppModel/Session/SessionSupport.h"
#include "Support/Text.h"
#include "ToolKit/ToolArgFormat.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::ActivityCardLabels {

namespace {

// Searches from the end, so the latest step of the kind wins. The pointer leads into the caller's
// list and holds only while that list lives unchanged; null when there is no such step.
const ActivityStep *lastOfKind(const QList<ActivityStep> &steps, ActivityStep::Kind kind)
{
    const auto it = std::find_if(steps.crbegin(), steps.crend(), [kind](const ActivityStep &s) { return s.kind == kind; });
    return it == steps.crend() ? nullptr : &*it;
}

} // namespace

std::optional<QString> firstLine(const QString &text)
{
    // Empty pieces are skipped, so the loop returns on its first pass: "\n\nab\ncd" gives "ab".
    // Text that is empty or only line feeds gives none.
    for (const QStringView piece : QStringView(text).split(u'\n', Qt::SkipEmptyParts))
        return piece.toString();
    return std::nullopt;
}

// While running with two tool steps the text is the last one's label, then " · 2 tool calls…";
// without tool steps it is the thinking text and "…". The command of the last tool step follows in
// either state.
QString header(const TranscriptItem &item, bool running)
{
    const ActivityStep *lastTool = lastOfKind(item.steps, ActivityStep::Kind::tool);
    std::optional<QString> command;
    if (lastTool)
        command = SessionSupport::commandSummary(lastTool->title, lastTool->detail);
    QString text;
    if (running) {
        const auto tools = std::count_if(item.steps.cbegin(), item.steps.cend(),
                                         [](const ActivityStep &s) { return s.kind == ActivityStep::Kind::tool; });
        if (lastTool) {
            text = Activity(lastTool->title, lastTool->detail).label();
        } else {
            text = u"thinking"_s;
            if (const ActivityStep *reasoning = lastOfKind(item.steps, ActivityStep::Kind::reasoning)) {
                if (const auto line = firstLine(reasoning->detail))
                    text = u"thinking: "_s + Text::leftGraphemes(*line, 50);
            }
        }
        if (tools >= 1)
            text += u" · %1 tool call%2"_s.arg(tools).arg(tools == 1 ? QString() : u"s"_s);
        text += u'…';
    } else {
        text = item.body.isEmpty() ? u"activity"_s : u"✓ "_s + item.body;
    }
    if (command)
        text += u" — "_s + *command;
    return text;
}

QString stepSummary(const ActivityStep &step)
{
    if (step.kind == ActivityStep::Kind::tool) {
        // Arguments are cut at 48 graphemes and the result's first line at 40; a result without a
        // non-empty line adds no arrow.
        QString text = step.title + u' ' + Text::leftGraphemes(step.detail, 48);
        if (const auto line = firstLine(step.result))
            text += u" → "_s + Text::leftGraphemes(*line, 40);
        return text;
    }
    const QString line = firstLine(step.detail).value_or(step.detail);
    return line.isEmpty() ? u"thinking…"_s : Text::leftGraphemes(line, 90);
}

} // namespace pellox::ActivityCardLabels

namespace pellox {

ToolArgumentRows ToolArgumentRows::from(const QString &json)
{
    ToolArgumentRows shown;
    if (const std::optional<QJsonObject> object = ToolArgFormat::parseJSONObject(json); object && !object->isEmpty()) {
        for (const QString &key : ToolArgFormat::orderedKeys(*object))
            shown.rows.append(SessionPane::argRow(key, object->value(key)));
        return shown;
    }
    // Only the exact text "{}" counts as empty here; "{ }" with a space ends up as a code block.
    if (json.isEmpty() || json == u"{}"_s)
        return shown;
    shown.codeBlock = json;
    return shown;
}

} // namespace pellox
