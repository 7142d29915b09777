#pragma once

#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"

namespace pellox {

// `write_file`: creates or overwrites a whole file with the given text.
class WriteFileTool : public DeclaredTool {
public:
    struct Args {
        QString path;
        QString content;
        static Args decode(const ArgReader &in);
    };

    WriteFileTool();
    static const ToolDeclaration &declaration();

    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;
    std::optional<ChangePreview> changePreview(const QString &argumentsJSON, const ToolContext &context) const override;
};

} // namespace pellox
