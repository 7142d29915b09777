#pragma once

#include "ToolKit/ChangePreview.h"
#include "ToolKit/SafetyClass.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace pellox {

// One tool call put to the user before it runs. The application keys pending
// approvals (and their notifications) by `id`, fresh for every request.
struct ApprovalRequest {
    QUuid id;
    QString toolName;                   // the registry tool's own name
    QString summary;                    // one line: what the call will do
    std::optional<ChangePreview> preview{};
    SafetyClass safety = SafetyClass::gated;

    friend bool operator==(const ApprovalRequest &a, const ApprovalRequest &b) = default;
};

} // namespace pellox
