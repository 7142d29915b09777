#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Readers of the texts the model writes for menus and of the comma-separated
// lists the menu operations answer with.
namespace pellox::ScriptLibrary {

// The two or three titles of "Menu > Item" or "Menu > Submenu > Item"; none otherwise.
std::optional<QStringList> parseMenuPath(const QString &path);
// The items of "a, b, missing value, c": split at commas, trimmed, without
// empty pieces and "missing value".
QStringList parseAppleScriptList(const QString &text);

} // namespace pellox::ScriptLibrary
