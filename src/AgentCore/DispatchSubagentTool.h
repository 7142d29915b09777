#pragma once

#include "AgentCore/Agent.h"
#include "AgentCore/ContextCompactor.h"
#include "AgentCore/Escalation.h"
#include "AgentCore/ReportTool.h"
#include "AgentCore/SubagentDefinition.h"
#include "AgentCore/SubagentLane.h"
#include "AgentCore/SubagentResult.h"
#include "AgentCore/WorktreeIsolation.h"
#include "Support/OneShot.h"
#include "ToolKit/Tool.h"
#include "ToolKit/ToolRegistry.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QStringList>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

// `dispatch_subagent`: hands self-contained tasks to sub-agents named by
// their definitions, runs them as fresh agent turns (at most `maxConcurrent`
// at a time, 12 per call) and answers with one digest of their results.
// Writers get worktrees of their own from the isolation; a writer without
// one works in the shared workspace, one at a time. Every run's tools get a
// stop of their own that the parent's stop fires.
//
// Copies share the closures, the isolation and the turn's run numbering, so
// run ids never repeat within a turn. Used on the turn's thread.
class DispatchSubagentTool : public Tool {
public:
    using Catalog = std::function<QList<SubagentDefinition>()>;
    using MakeProvider =
        std::function<QCoro::Task<std::optional<SubagentModelChoice>>(ModelTier tier, QSet<ModelStrength> strengths)>;
    using OnProgress = std::function<void(const SubagentProgress &)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct DispatchRequest {
        QString agent{};
        QString task{};
        friend bool operator==(const DispatchRequest &, const DispatchRequest &) = default;
    };

    static constexpr QStringView toolName = u"dispatch_subagent";
    static constexpr int maxDispatchesPerCall = 12;

    DispatchSubagentTool(Catalog catalog, ToolRegistry parentTools, MakeProvider makeProvider, Agent::Approver approver,
                         ApprovalPolicy approvalPolicy, Escalator escalator, std::optional<ContextCompactor> compactor,
                         std::shared_ptr<WorktreeIsolation> isolation, int maxConcurrent, OnProgress onProgress);

    // The narration clock (0.1 s between lines); the steady clock by default.
    void setClock(Clock clock);

    QString name() const override;
    QString description() const override;
    SafetyClass safetyClass() const override;
    QString parametersJSONSchema() const override;
    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;
    std::optional<QString> approvalSummary(const QString &argumentsJSON) const override;

    int maxConcurrent() const { return m_maxConcurrent; }

    // The requests of either argument form; none when neither is valid.
    static std::optional<QList<DispatchRequest>> parseDispatches(const QString &argumentsJSON);
    // One result per request, in request order.
    QCoro::Task<QList<SubagentResult>> runDispatches(QList<DispatchRequest> requests, ToolContext context,
                                                     QHash<QString, SubagentDefinition> byName, QStringList available) const;
    // Runs one sub-agent; never fails.
    QCoro::Task<SubagentResult> runOne(SubagentDefinition definition, QString task, QString runID,
                                       ToolContext parentContext) const;

    static ToolResult digest(const QList<SubagentResult> &results, const std::optional<QString> &note);
    static QString clippedMiddle(const QString &text, qsizetype max);
    static const QMap<QString, QStringList> &legacyToolAliases();

    static ToolRegistry subagentTools(const SubagentDefinition &definition, const ToolRegistry &parent,
                                      std::shared_ptr<ReportBox> box);
    // The distinct paths, in order of first appearance.
    static QStringList changedPaths(const QList<ChangePreview> &previews);

    // What copies of one tool share: the turn's run numbering, the narration
    // clock and the gate that lets one unisolated writer at a time into the
    // shared workspace.
    struct Shared {
        int runs = 0;
        Clock clock = [] { return std::chrono::steady_clock::now(); };
        bool writerBusy = false;
        std::deque<OneShot<bool>::Answer> waitingWriters{};

        QCoro::Task<> enterWorkspace();
        void leaveWorkspace();
    };

private:
    QString nextRunID(const QString &agent) const;

    Catalog m_catalog;
    ToolRegistry m_parentTools;
    MakeProvider m_makeProvider;
    Agent::Approver m_approver;
    ApprovalPolicy m_approvalPolicy;
    Escalator m_escalator;
    std::optional<ContextCompactor> m_compactor;
    std::shared_ptr<WorktreeIsolation> m_isolation;
    int m_maxConcurrent;
    OnProgress m_onProgress;
    std::shared_ptr<Shared> m_shared;
};

} // namespace pellox
