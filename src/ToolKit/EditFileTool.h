/*
 * Declares the tool that edits one snippet per call, along with its decoded arguments.
 */
#pragma once

#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"
#include "ToolKit/EditMatcher.h"

namespace pellox {

// `edit_file`: replaces a snippet of an existing file (EditMatcher's rules).
class EditFileTool : public DeclaredTool {
public:
    struct Args {
        QString path;
        QString old_string;
        QString new_string;
        // Unset when the model leaves it out, which the edit treats as false.
        std::optional<bool> replace_all;
        static Args decode(const ArgReader &in);
    };

    EditFileTool();
    static const ToolDeclaration &declaration();

    // Both parameters are taken by value so that the coroutine frame owns them across a
    // suspension.
    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;
    std::optional<ChangePreview> changePreview(const QString &argumentsJSON, const ToolContext &context) const override;
};

} // namespace pellox
