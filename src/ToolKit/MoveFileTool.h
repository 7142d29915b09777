#pragma once

#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"

namespace pellox {

// `move_file`: moves or renames a file or folder inside the workspace; never
// overwrites and never moves into an existing folder.
class MoveFileTool : public DeclaredTool {
public:
    struct Args {
        QString from;
        QString to;
        static Args decode(const ArgReader &in);
    };

    MoveFileTool();
    static const ToolDeclaration &declaration();

    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;
    std::optional<QString> approvalSummary(const QString &argumentsJSON) const override;
};

} // namespace pellox
