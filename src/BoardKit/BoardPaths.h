#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>
#include <optional>

// Where boards and card attachments live.
namespace pellox::BoardPaths {

// "boards" in the per-user data folder; not created here.
QString root();

// "<storeRoot>/attachments/<card id>".
QString attachmentsDirectory(const QString &storeRoot, const QUuid &cardID);

// The first 8 characters of the id, "-", and the name with "/" and ":" made
// "-" and trimmed; "attachment" when nothing is left.
QString attachmentFileName(const QUuid &id, const QString &name);

// Whether a stored file name names a file directly inside its folder: not
// empty, no "/" or NUL, and not "." or "..". Names read from a board file pass
// this before they reach the file system.
bool isPlainFileName(const QString &fileName);

// The file `fileName` inside `folder`; none for a name that would leave it.
std::optional<QString> fileInside(const QString &folder, const QString &fileName);

// The canonical id text only: 36 characters, groups of 8-4-4-4-12 hexadecimal
// digits in either case joined by hyphens; no braces, no other spelling.
std::optional<QUuid> idFromText(QStringView text);

} // namespace pellox::BoardPaths
