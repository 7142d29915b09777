// The sub-agents card: one transcript row per dispatch (or external run)
// whose lanes follow the runs' progress, mirrored into a notebook cell so the
// saved session keeps them; each event is also logged and its cost counted.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/FileSessionLog.h"
#include "AgentCore/SubagentLane.h"
#include "AppModel/Turn/SubagentCard.h"
#include "ModelKit/ModelCatalog.h"
#include "Support/Text.h"

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// How much of a task the "subagent_started" record keeps.
constexpr qsizetype loggedTaskCharacters = 300;

// Records are written without the card waiting for them; the task keeps the
// log alive until its record is in.
QCoro::Task<> recordDetached(std::shared_ptr<FileSessionLog> log, QString kind, QString text,
                             QMap<QString, QString> detail)
{
    co_await log->record(std::move(kind), std::move(text), std::move(detail));
}

void logProgress(const std::shared_ptr<FileSessionLog> &log, const SubagentProgress &progress)
{
    if (!log)
        return;
    if (const auto *started = std::get_if<SubagentProgress::Started>(&progress.value)) {
        recordDetached(log, u"subagent_started"_s, Text::leftGraphemes(started->task, loggedTaskCharacters),
                       {{u"run"_s, started->runID},
                        {u"agent"_s, started->name},
                        {u"model"_s, started->model},
                        {u"tier"_s, label(started->tier)}});
    } else if (const auto *activity = std::get_if<SubagentProgress::Activity>(&progress.value)) {
        // Narration stays out of the log; tool calls go in.
        if (SubagentTraceEntry::isToolMarker(activity->line))
            recordDetached(log, u"subagent_tool"_s, activity->line, {{u"run"_s, activity->runID}});
    } else if (const auto *finished = std::get_if<SubagentProgress::Finished>(&progress.value)) {
        const SubagentResult &result = finished->result;
        recordDetached(log, u"subagent_finished"_s, result.digestText(),
                       {{u"run"_s, result.runID},
                        {u"agent"_s, result.name},
                        {u"status"_s, toString(result.status())},
                        {u"model"_s, result.model},
                        {u"toolCalls"_s, QString::number(result.toolCalls)},
                        {u"hardErrors"_s, QString::number(result.hardErrors.size())},
                        {u"recoverableErrors"_s, QString::number(result.recoverableErrors.size())}});
    }
}

} // namespace

void AgentViewModel::beginSubagentCard()
{
    if (m_dispatchCardID)
        return;
    TranscriptItem card;
    card.kind = TranscriptItem::Kind::subagents;
    card.title = SubagentCard::title.toString();
    card.body = SubagentCard::openingBody.toString();
    setDispatchCardID(card.id);
    append(std::move(card));

    Cell cell;
    cell.id = QUuid::createUuid();
    cell.kind = CellKind::subagents();
    cell.source = SubagentCard::openingSource.toString();
    cell.metadata.insert(SubagentCard::summaryKey.toString(), JSONValue::string(SubagentCard::openingBody.toString()));
    setSubagentCellID(cell.id);
    appendCell(std::move(cell));
}

void AgentViewModel::noteSubagentProgress(const SubagentProgress &progress)
{
    logProgress(m_sessionLog, progress);

    if (const auto *finished = std::get_if<SubagentProgress::Finished>(&progress.value); finished && finished->result.usage) {
        const Usage &usage = *finished->result.usage;
        setTurnSubagentPromptTokens(m_turnSubagentPromptTokens + usage.promptTokens);
        setTurnSubagentCompletionTokens(m_turnSubagentCompletionTokens + usage.completionTokens);
        const double cost = usage.costUSD ? *usage.costUSD
                                          : ModelCatalog::estimatedCostUSD(finished->result.model, usage.promptTokens,
                                                                           usage.completionTokens,
                                                                           usage.cachedTokens.value_or(0));
        setTurnCostUSD(m_turnCostUSD + cost);
        refreshUsageStatus();
    }

    if (!m_dispatchCardID) {
        // Only a run's start opens a card; other events without one are logged and counted only.
        if (!std::holds_alternative<SubagentProgress::Started>(progress.value))
            return;
        beginSubagentCard();
    }
    const qsizetype row = m_transcript->rowOf(*m_dispatchCardID);
    if (row < 0)
        return;
    QList<SubagentLane> lanes = SubagentLaneReducer::apply(progress, m_transcript->at(row).subagents);
    const QString body = SubagentCard::progressLine(lanes);
    m_transcript->change(row, [&](TranscriptItem &item) {
        item.subagents = lanes;
        item.body = body;
    });
    syncSubagentCell(lanes, body);
}

void AgentViewModel::finalizeSubagentCard()
{
    if (m_dispatchCardID) {
        if (const qsizetype row = m_transcript->rowOf(*m_dispatchCardID); row >= 0) {
            const QList<SubagentLane> lanes = SubagentLaneReducer::finalize(m_transcript->at(row).subagents);
            const QString tally = SubagentCard::tally(lanes);
            m_transcript->change(row, [&](TranscriptItem &item) {
                item.subagents = lanes;
                item.body = tally;
            });
            syncSubagentCell(lanes, tally);
        }
    }
    // The next dispatch of the turn opens a card of its own.
    setDispatchCardID(std::nullopt);
    setSubagentCellID(std::nullopt);
}

void AgentViewModel::syncSubagentCell(const QList<SubagentLane> &lanes, const QString &summary)
{
    if (!m_subagentCellID)
        return;
    const auto cell = std::find_if(m_notebook.cells.begin(), m_notebook.cells.end(),
                                   [id = *m_subagentCellID](const Cell &candidate) { return candidate.id == id; });
    if (cell == m_notebook.cells.end())
        return;
    cell->metadata = SubagentCard::cellMetadata(cell->metadata, lanes, summary);
    cell->source = summary;
    // Saved with the session, not here.
    Q_EMIT notebookChanged();
}

} // namespace pellox
