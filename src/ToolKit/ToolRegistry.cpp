/*
 * Keeps tools in a QMap, so both listings come out sorted by name.
 */
#include "ToolKit/ToolRegistry.h"

namespace pellox {

ToolRegistry::ToolRegistry(const QList<std::shared_ptr<Tool>> &tools)
{
    // Null entries are skipped because name() is called through the pointer.
    for (const auto &tool : tools) {
        if (tool)
            byName.insert(tool->name(), tool);
    }
}

std::shared_ptr<Tool> ToolRegistry::tool(const QString &name) const
{
    return byName.value(name);
}

QList<std::shared_ptr<Tool>> ToolRegistry::all() const
{
    return byName.values();
}

QStringList ToolRegistry::names() const
{
    return byName.keys();
}

} // namespace pellox
