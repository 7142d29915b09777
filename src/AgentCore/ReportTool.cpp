/*
 * Lets a subagent hand its results to the main agent through a shared box. The schema tells the
 * model what to send, and execute() parses the arguments, stores the report in the box and answers
 * that the work is over. Whoever shares the box reads the report there, as the tool's own result
 * carries only an acknowledgement.
 */
#include "AgentCore/ReportTool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace pellox {

// The box must not be null, since execute() uses it without a check.
ReportTool::ReportTool(std::shared_ptr<ReportBox> box)
    : m_box(std::move(box))
{
}

QString ReportTool::name() const
{
    return toolName.toString();
}

QString ReportTool::description() const
{
    return u"Report your results back to the main agent and finish. Give a concise summary, the key findings (cite "
           "file:line or URLs where relevant) and any follow-ups you could not complete. Call this exactly once, "
           "when the task is done or when you cannot proceed; after calling it, stop."_s;
}

SafetyClass ReportTool::safetyClass() const
{
    return SafetyClass::auto_;
}

QString ReportTool::parametersJSONSchema() const
{
    // Built once and shared by all instances, as nothing in it depends on the box.
    static const QString schema = [] {
        const auto text = [](const QString &description) {
            return QJsonObject{{u"type"_s, u"string"_s}, {u"description"_s, description}};
        };
        const auto list = [](const QString &description) {
            return QJsonObject{{u"type"_s, u"array"_s},
                               {u"items"_s, QJsonObject{{u"type"_s, u"string"_s}}},
                               {u"description"_s, description}};
        };
        QJsonObject status = text(u"Outcome of your task."_s);
        status.insert(u"enum"_s, QJsonArray{u"completed"_s, u"partial"_s, u"failed"_s, u"needsApproval"_s});
        const QJsonObject properties{
            {u"status"_s, status},
            {u"summary"_s, text(u"A few sentences: what you did and what you found."_s)},
            {u"findings"_s, list(u"Key results as bullets, with citations (file:line or URL) where relevant."_s)},
            {u"followups"_s, list(u"Anything you could not finish, for the main agent to handle."_s)},
        };
        // Only the summary is required, so a call that leaves out status, findings and followups
        // still fits the schema.
        const QJsonObject root{{u"type"_s, u"object"_s},
                               {u"properties"_s, properties},
                               {u"required"_s, QJsonArray{u"summary"_s}}};
        return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
    }();
    return schema;
}

// The arguments are taken by value so that the coroutine owns them for as long as it runs.
QCoro::Task<ToolResult> ReportTool::execute(QString argumentsJSON, ToolContext context)
{
    Q_UNUSED(context);
    // Arguments that parse() gives no report for are not lost: the raw text becomes the summary of
    // a partial report with empty lists.
    SubagentReport report = SubagentReport::parse(argumentsJSON)
                                .value_or(SubagentReport{.status = SubagentReport::Status::partial,
                                                         .summary = argumentsJSON,
                                                         .findings = {},
                                                         .followups = {}});
    // Stored before the result is returned, so the report is already in the box when the caller
    // resumes.
    m_box->set(std::move(report));
    co_return ToolResult::text(u"Report received — your work is recorded. Stop now; no further tool calls are needed."_s);
}

} // namespace pellox
