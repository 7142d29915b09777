#pragma once

#include "AgentCore/SubagentReport.h"
#include "ToolKit/Tool.h"

#include <memory>
#include <optional>

namespace pellox {

// Holds the one report a sub-agent run files; the first report wins. Shared
// by the run and its `report` tool, on the turn's thread.
class ReportBox {
public:
    void set(SubagentReport report)
    {
        if (!m_report)
            m_report = std::move(report);
    }
    std::optional<SubagentReport> get() const { return m_report; }
    const std::optional<SubagentReport> &report() const { return m_report; }

private:
    std::optional<SubagentReport> m_report;
};

// `report`: how a sub-agent hands its results back and finishes. Its
// presence in a tool set is what makes a turn a sub-agent turn.
class ReportTool : public Tool {
public:
    static constexpr QStringView toolName = u"report";

    explicit ReportTool(std::shared_ptr<ReportBox> box);

    QString name() const override;
    QString description() const override;
    SafetyClass safetyClass() const override;
    QString parametersJSONSchema() const override;
    // Arguments that give no report are kept as a partial report whose summary is their text.
    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

private:
    std::shared_ptr<ReportBox> m_box;
};

} // namespace pellox
