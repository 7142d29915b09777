/*
 * Sorts failed file operations into two outcomes, permission refusals and everything else, and
 * builds the text for each. The three mapFileError overloads differ only in how they detect a
 * refusal; all end in mapped(), which picks the kind and wording. The constructor passes the
 * prefixed text to Error and keeps the bare text, which equality compares.
 */
#include "ToolKit/ToolError.h"

#include <QFileDevice>
#include <cerrno>

namespace pellox {

namespace {

QString describe(ToolError::Kind kind, const QString &text)
{
    switch (kind) {
    case ToolError::Kind::badArguments:
        return QStringLiteral("bad arguments: ") + text;
    case ToolError::Kind::notFound:
        return QStringLiteral("not found: ") + text;
    case ToolError::Kind::ambiguous:
        return QStringLiteral("ambiguous: ") + text;
    case ToolError::Kind::denied:
        // No prefix here: mapped() already passes a full sentence.
        return text;
    }
    return text;
}

bool mentionsPermission(const QString &description)
{
    return description.toLower().contains(QLatin1String("permission"));
}

bool isPermissionCode(const std::error_code &error)
{
    // Error numbers have meaning only within their category, so EPERM and EACCES count only in
    // these two.
    const bool posix = error.category() == std::generic_category() || error.category() == std::system_category();
    return posix && (error.value() == EPERM || error.value() == EACCES);
}

ToolError mapped(bool permission, const QString &path, const QString &action)
{
    // The action is dropped here: a failed read of a.txt with ENOENT gives "not found: a.txt".
    if (!permission)
        return ToolError::notFound(path);
    return ToolError::denied(QStringLiteral("Linux denied ") + action + QStringLiteral(" \"") + path
                             + QStringLiteral("\" (permission). Check the file's owner and mode, ")
                             + QStringLiteral("or use a workspace you can write to."));
}

} // namespace

ToolError::ToolError(Kind kind, const QString &text)
    : Error(describe(kind, text))
    , m_kind(kind)
    , m_text(text)
{
}

ToolError mapFileError(const std::error_code &error, const QString &path, const QString &action)
{
    // The message is a second chance for codes from other categories.
    const bool permission = isPermissionCode(error) || mentionsPermission(QString::fromStdString(error.message()));
    return mapped(permission, path, action);
}

ToolError mapFileError(const QFileDevice &file, const QString &path, const QString &action)
{
    // QFile reports a refused open as OpenError with the system's text
    // ("Permission denied"), so the text decides as often as the code does.
    const bool permission = file.error() == QFileDevice::PermissionsError || mentionsPermission(file.errorString());
    return mapped(permission, path, action);
}

ToolError mapFileError(const std::exception &error, const QString &path, const QString &action)
{
    // A system_error with another code falls through, so its text can still mark it as a refusal.
    if (const auto *system = dynamic_cast<const std::system_error *>(&error); system && isPermissionCode(system->code()))
        return mapped(true, path, action);
    if (const auto *ours = dynamic_cast<const Error *>(&error))
        return mapped(mentionsPermission(ours->description()), path, action);
    return mapped(mentionsPermission(QString::fromUtf8(error.what())), path, action);
}

} // namespace pellox
