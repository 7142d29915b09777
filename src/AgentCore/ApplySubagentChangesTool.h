#pragma once

#include "AgentCore/WorktreeIsolation.h"
#include "ToolKit/DecodeArgs.h"
#include "ToolKit/Tool.h"

#include <QStringList>
#include <memory>
#include <optional>

namespace pellox {

// `apply_subagent_changes`: brings the files a writer run changed in its
// worktree into the workspace. Each file is merged with what the workspace
// holds now against the commit the worktree was made from, so a workspace
// edit made meanwhile (the user's, uncommitted ones too) is never lost:
// overlapping changes are reported as a conflict and the file stays as it
// was. Deleted, binary and linked files are named, never carried over. A run
// applied without conflict or failure is discarded with its worktree.
class ApplySubagentChangesTool : public Tool {
public:
    struct Args {
        QString run_id{};
        std::optional<QStringList> paths{};
        static Args decode(const ArgReader &in);
    };

    static constexpr QStringView toolName = u"apply_subagent_changes";

    explicit ApplySubagentChangesTool(std::shared_ptr<WorktreeIsolation> isolation);

    QString name() const override;
    QString description() const override;
    SafetyClass safetyClass() const override;
    QString parametersJSONSchema() const override;
    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;
    bool isEdit() const override { return true; }
    std::optional<QString> approvalSummary(const QString &argumentsJSON) const override;

    // None when the text is not a JSON object with a string `run_id`.
    static std::optional<Args> parse(const QString &argumentsJSON);

private:
    std::shared_ptr<WorktreeIsolation> m_isolation;
};

} // namespace pellox
