#pragma once

#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"

namespace pellox {

// `delete_file`: deletes a file, a link or an empty folder; never a folder's contents.
class DeleteFileTool : public DeclaredTool {
public:
    struct Args {
        QString path;
        static Args decode(const ArgReader &in);
    };

    DeleteFileTool();
    static const ToolDeclaration &declaration();

    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;
    std::optional<QString> approvalSummary(const QString &argumentsJSON) const override;
};

} // namespace pellox
