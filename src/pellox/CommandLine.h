#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

// What `pellox` does with its command line before any window system is
// touched: `--help` and `--version` answer on standard output and exit, and
// `--check-install` reports where the helpers were found (the reaper every
// command runs under, the web engine module) and runs one command through the
// reaper, headless, so that an installed tree can be checked without a display.
namespace pellox::CommandLine {

enum class Request { run, help, version, checkInstall };

// The first of "--help"/"-h", "--version"/"-v" and "--check-install" among the arguments (the
// program's name first, as argv has it); `run` without either. Qt's own
// options ("-platform", …) and anything else are left to the application.
Request requestOf(const QStringList &arguments);

QString helpText();
// "pellox <version>".
QString versionText();

// The helpers' report: one "name: path" line each ("not found" when missing)
// and the command's outcome; 0 when every helper is there and the command ran.
// Needs the application object (the helpers are looked up from its folder).
int checkInstall(std::FILE *out);

// Answers a help or version request on `out` and gives the exit code; none
// when the application is to start.
std::optional<int> answer(int argc, char **argv, std::FILE *out = stdout);

} // namespace pellox::CommandLine
