#pragma once

#include "ToolKit/RecoverableToolError.h"
#include "Support/Error.h"

#include <QString>
#include <system_error>

class QFileDevice;

namespace pellox {

// The common failure of the workspace tools. Its description is what the model
// reads after "tool error: ".
class ToolError : public Error, public RecoverableToolError {
public:
    enum class Kind { badArguments, notFound, ambiguous, denied };

    static ToolError badArguments(const QString &text) { return ToolError(Kind::badArguments, text); }
    static ToolError notFound(const QString &text) { return ToolError(Kind::notFound, text); }
    static ToolError ambiguous(const QString &text) { return ToolError(Kind::ambiguous, text); }
    static ToolError denied(const QString &text) { return ToolError(Kind::denied, text); }

    Kind kind() const { return m_kind; }
    const QString &text() const { return m_text; }

    friend bool operator==(const ToolError &a, const ToolError &b) { return a.m_kind == b.m_kind && a.m_text == b.m_text; }

private:
    ToolError(Kind kind, const QString &text);

    Kind m_kind;
    QString m_text;
};

// Turns a failed file operation into the ToolError to throw. A refusal for lack
// of permission becomes `denied` with a text that tells the model what to do;
// anything else becomes `notFound` with the path. `action` is what the tool was
// doing: "reading", "listing", "writing", "editing", "deleting", "moving".
//
// The overloads cover the ways Linux reports a failure here: an errno-style code
// (POSIX calls, std::filesystem), a QFile or QSaveFile after a failed call, and
// anything thrown.
ToolError mapFileError(const std::error_code &error, const QString &path, const QString &action);
ToolError mapFileError(const QFileDevice &file, const QString &path, const QString &action);
ToolError mapFileError(const std::exception &error, const QString &path, const QString &action);

} // namespace pellox
