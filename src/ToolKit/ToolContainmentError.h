#pragma once

#include "ToolKit/RecoverableToolError.h"
#include "Support/Error.h"

#include <QString>

namespace pellox {

// A path that a tool may not touch because it lies outside the session's workspace.
class ToolContainmentError : public Error, public RecoverableToolError {
public:
    static ToolContainmentError outsideWorkspace(const QString &path, const QString &root);

    const QString &path() const { return m_path; }
    const QString &root() const { return m_root; }

private:
    ToolContainmentError(const QString &path, const QString &root);

    QString m_path;
    QString m_root;
};

} // namespace pellox
