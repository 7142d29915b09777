#pragma once

#include "ModelKit/ToolSpec.h"
#include "ToolKit/ChangePreview.h"
#include "ToolKit/SafetyClass.h"
#include "ToolKit/ToolContext.h"
#include "ToolKit/ToolResult.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace pellox {

// The contract of one agent tool. Tools are immutable once made: name,
// description, safety class and schema are fixed at construction, and any
// application service a tool needs is handed to its constructor. Lists of tools
// and the registry hold them through this interface (std::shared_ptr<Tool>).
class Tool {
public:
    virtual ~Tool() = default;

    // The snake-case name the model calls; the registry's key.
    virtual QString name() const = 0;
    // When and how to use the tool, offered to the model beside the name.
    virtual QString description() const = 0;
    virtual SafetyClass safetyClass() const = 0;
    // The JSON Schema text of the arguments object, offered to the model as stored.
    virtual QString parametersJSONSchema() const = 0;

    // Carries out one call. The arguments are the model's JSON text; the tool
    // decodes them itself (decodeArgs). Ordinary failures are returned with
    // isError set or thrown; the turn loop turns a thrown error into an error result.
    virtual QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) = 0;

    // Whether the tool changes files of the workspace (read by the auto-approve-edits policy).
    virtual bool isEdit() const { return false; }
    // The safety class of one call; tools whose risk depends on the arguments override it.
    virtual SafetyClass safety(const QString &argumentsJSON) const
    {
        Q_UNUSED(argumentsJSON);
        return safetyClass();
    }
    // The file change the call would make, computed before it runs for the approval request.
    virtual std::optional<ChangePreview> changePreview(const QString &argumentsJSON, const ToolContext &context) const
    {
        Q_UNUSED(argumentsJSON);
        Q_UNUSED(context);
        return std::nullopt;
    }
    // One line of human text describing the call in the approval request.
    virtual std::optional<QString> approvalSummary(const QString &argumentsJSON) const
    {
        Q_UNUSED(argumentsJSON);
        return std::nullopt;
    }

    // The tool as offered to a model.
    ToolSpec spec() const { return ToolSpec{name(), description(), parametersJSONSchema()}; }

protected:
    Tool() = default;
    Tool(const Tool &) = default;
    Tool &operator=(const Tool &) = default;
};

} // namespace pellox
