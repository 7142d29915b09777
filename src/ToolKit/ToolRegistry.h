#pragma once

#include "ToolKit/Tool.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

namespace pellox {

// The tools of one turn, keyed by name. A later tool with a name already present
// replaces the earlier one; nothing else is kept (no order of registration).
struct ToolRegistry {
    QMap<QString, std::shared_ptr<Tool>> byName;

    ToolRegistry() = default;
    explicit ToolRegistry(const QList<std::shared_ptr<Tool>> &tools);

    // Exact, case-sensitive; null when absent.
    std::shared_ptr<Tool> tool(const QString &name) const;

    // all() and names() come from the same iteration: the i-th name is the i-th tool's.
    QList<std::shared_ptr<Tool>> all() const;
    QStringList names() const;
};

} // namespace pellox
