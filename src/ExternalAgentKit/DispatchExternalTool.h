#pragma once

#include "ExternalAgentKit/ExternalAgentRunner.h"
#include "ExternalAgentKit/ExternalDispatchProgress.h"
#include "ToolKit/DecodeArgs.h"
#include "ToolKit/Tool.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

// `dispatch_external`: hands one self-contained coding task to an installed
// external coding agent, run in an isolated working copy of the workspace,
// and answers with a digest of the run. Nothing reaches the real workspace:
// the changed paths are recorded under the run id for the sub-agent apply tool.
class DispatchExternalTool : public Tool {
public:
    // Makes a new working copy of the workspace for the run; throws when it cannot.
    using MakeWorkspace = std::function<QCoro::Task<QString>(QString runID)>;
    // Remembers which paths the run changed, under its id.
    using RecordChanges = std::function<QCoro::Task<>(QString runID, QStringList paths)>;
    // The paths changed in a working copy, as version control reports them.
    using ScanChanges = std::function<QCoro::Task<QStringList>(QString directory)>;
    // Takes progress from the run's task without blocking it.
    using OnProgress = std::function<void(ExternalDispatchProgress)>;

    struct Callbacks {
        MakeWorkspace makeWorkspace{};
        RecordChanges recordChanges{};
        ScanChanges scanChanges{};
        OnProgress onProgress{}; // optional
    };

    struct Args {
        QString agent{};
        QString task{};
        std::optional<QString> resume_session_id{};
        static Args decode(const ArgReader &in);
    };

    static constexpr QStringView toolName = u"dispatch_external";

    // `runners` are the installed agents, in the order offered.
    DispatchExternalTool(QList<std::shared_ptr<ExternalAgentRunner>> runners, Callbacks callbacks);

    QString name() const override;
    QString description() const override;
    SafetyClass safetyClass() const override;
    QString parametersJSONSchema() const override;
    // Never fails: every failure is an error result. The turn's cancel token
    // stops the agent.
    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;
    std::optional<QString> approvalSummary(const QString &argumentsJSON) const override;

    // None for arguments that are not JSON, lack `agent` or `task`, or have
    // a member of the wrong type.
    static std::optional<Args> parse(const QString &argumentsJSON);
    // The model's report of one run; an error exactly when the run failed.
    static ToolResult digest(const QString &runID, ExternalAgentID agent, const ExternalAgentResult &result,
                             const QStringList &filesChanged);
    // "ext-<agent>-" and six lower-case hexadecimal digits, new every call.
    static QString makeRunID(ExternalAgentID agent);

private:
    QStringList agentNames() const;

    QList<std::shared_ptr<ExternalAgentRunner>> m_runners;
    Callbacks m_callbacks;
};

} // namespace pellox
