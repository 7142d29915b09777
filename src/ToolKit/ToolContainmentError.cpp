/*
 * Builds the refusal text once, at construction, from the path and root that it also keeps for
 * callers; the constructor is private, so instances are made through outsideWorkspace.
 */
#include "ToolKit/ToolContainmentError.h"

namespace pellox {

ToolContainmentError::ToolContainmentError(const QString &path, const QString &root)
    : Error(QStringLiteral("refused: \"") + path + QStringLiteral("\" is outside the session workspace (") + root
            + QStringLiteral("). ") + QStringLiteral("Use a path inside the workspace, or enable out-of-workspace access."))
    , m_path(path)
    , m_root(root)
{
}

ToolContainmentError ToolContainmentError::outsideWorkspace(const QString &path, const QString &root)
{
    return ToolContainmentError(path, root);
}

} // namespace pellox
