/*
 * Maps a card's executor to an external agent and shapes that agent's status, activity and outcome
 * into texts and a lane record, keeping no state between calls. An empty optional carries meaning:
 * no external agent from agent(), no obstacle from unavailableText(). laneResult() makes no id of
 * its own but stores the one it is given.
 */
#include "AppModel/Turn/ExternalBoardRun.h"

#include "Support/Text.h"

#include <QUuid>

namespace pellox::ExternalBoardRun {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype activityCharacters = 160;
constexpr qsizetype summaryCharacters = 400;

} // namespace

std::optional<ExternalAgentID> agent(QueuedInstruction::Executor executor)
{
    // Without a default label, compilers can warn when a new executor is not handled.
    switch (executor) {
    case QueuedInstruction::Executor::codex:
        return ExternalAgentID::codex;
    case QueuedInstruction::Executor::claude:
        return ExternalAgentID::claude;
    case QueuedInstruction::Executor::pellox:
        break;
    }
    return std::nullopt;
}

QString runID(ExternalAgentID agent)
{
    // Id128 has no braces or hyphens, so the six characters kept are all hex digits.
    const QString hex = QUuid::createUuid().toString(QUuid::Id128).left(6).toLower();
    return toString(agent) + u'-' + hex;
}

std::optional<QString> unavailableText(ExternalAgentID agent, const ExternalAgentStatus &status)
{
    const QString name = toString(agent);
    if (const auto *signedOut = std::get_if<ExternalAgentStatus::InstalledNotAuthed>(&status.value)) {
        return name + u" isn't logged in ("_s + signedOut->detail + u") — connect it in Settings or run `"_s
               + loginCommand(agent) + u"` in a terminal."_s;
    }
    if (std::holds_alternative<ExternalAgentStatus::NotInstalled>(status.value)) {
        return name + u" is not installed — "_s + installHint(agent)
               + u". Install it, then connect it in Settings (or use @pellox instead)."_s;
    }
    // Any other status counts as ready, so a new blocking one needs its own branch above.
    return std::nullopt;
}

QString activityLine(ExternalAgentActivityKind kind, const QString &text)
{
    // The cap covers the text alone; the prefix comes on top.
    return toString(kind) + u": "_s + Text::leftGraphemes(text, activityCharacters);
}

SubagentResult laneResult(const QString &runID, ExternalAgentID agent, const QString &task,
                          const ExternalAgentResult &result)
{
    const QString name = toString(agent);
    SubagentResult lane;
    lane.runID = runID;
    lane.name = name;
    lane.task = task;
    SubagentReport report;
    report.status = result.success ? SubagentReport::Status::completed : SubagentReport::Status::failed;
    // Only the summary is shortened; finalText below keeps the whole message.
    report.summary = Text::leftGraphemes(result.finalMessage, summaryCharacters);
    lane.report = report;
    lane.finalText = result.finalMessage;
    // A failure without detail still leaves one entry, "failed".
    if (!result.success)
        lane.hardErrors = {result.failureDetail.value_or(u"failed"_s)};
    lane.model = name;
    return lane;
}

QString failureBody(ExternalAgentID agent, const QString &finalMessage, const std::optional<QString> &failureDetail)
{
    QString body;
    if (!finalMessage.isEmpty())
        body = finalMessage + u"\n\n"_s;
    return body + toString(agent) + u" turn failed: "_s + failureDetail.value_or(u"unknown error"_s);
}

} // namespace pellox::ExternalBoardRun
