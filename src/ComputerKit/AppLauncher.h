#pragma once

#include "ComputerKit/WindowList.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The installed applications as their desktop entries describe them, found by
// name, id or command, and the windows of those already running.
namespace pellox::AppLauncher {

struct DesktopEntry {
    QString id{};               // "org.xfce.mousepad" (the file name without ".desktop")
    QString name{};             // Name=
    QString exec{};             // Exec=, as written
    QString workingDirectory{}; // Path=
    QString windowClass{};      // StartupWMClass=
};

// The folders holding "applications/", most important first (the user's own, then the system's).
QStringList dataDirectories();
// The launchable entries (Type=Application, not hidden) under those folders;
// of two entries with one id the first folder's wins.
QList<DesktopEntry> entries(const QStringList &dataDirs);
// The entry called `name`: by its name, then its id (whole, or the last part
// of a reverse-domain id), then the program its command runs; any case.
std::optional<DesktopEntry> find(const QString &name, const QList<DesktopEntry> &entries);
// The program and arguments of an Exec line, without field codes (%f, %U …);
// none when it is empty or its quoting is broken.
std::optional<QStringList> commandLine(const QString &exec);
// The window of a running application known by any of `names` (its window
// class, its process's accessible name), on-screen windows first.
std::optional<WindowList::Window> runningWindow(const QStringList &names);

} // namespace pellox::AppLauncher
