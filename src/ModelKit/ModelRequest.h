#pragma once

#include "ModelKit/ChatMessage.h"
#include "ModelKit/ToolSpec.h"

#include <QList>
#include <QString>
#include <optional>

namespace pellox {

// One model call. Never stored: it has no JSON form and no equality.
struct ModelRequest {
    // The model identifier as the back-end knows it.
    QString model;
    // The whole conversation, system message included.
    QList<ChatMessage> messages{};
    // Empty when no tools are offered.
    QList<ToolSpec> tools{};
    // Absent leaves the back-end's default.
    std::optional<double> temperature{};
    std::optional<int> maxTokens{};
};

} // namespace pellox
