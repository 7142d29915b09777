#pragma once

#include <QString>

// Shows a file or folder in the desktop's file manager ("Reveal in Files").
namespace pellox::RevealInFileManager {

// The program that opens the containing folder when no file manager answers.
inline constexpr auto defaultFolderOpener = "xdg-open";

// Asks the file manager on the session bus (org.freedesktop.FileManager1
// ShowItems) to show `path` selected in its folder; when none answers, or the
// call fails, starts `folderOpener` detached with the containing folder as
// its one argument. Returns at once; never blocks on the bus. A relative path
// is taken from the current folder.
void reveal(const QString &path, const QString &folderOpener = QString::fromLatin1(defaultFolderOpener));

} // namespace pellox::RevealInFileManager
