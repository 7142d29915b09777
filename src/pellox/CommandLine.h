#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

// What `pellox` does with its command line before any window system is
// touched: `--help` and `--version` answer on standard output and exit.
namespace pellox::CommandLine {

enum class Request { run, help, version };

// The first of "--help"/"-h" and "--version"/"-v" among the arguments (the
// program's name first, as argv has it); `run` without either. Qt's own
// options ("-platform", …) and anything else are left to the application.
Request requestOf(const QStringList &arguments);

QString helpText();
// "pellox <version>".
QString versionText();

// Answers a help or version request on `out` and gives the exit code; none
// when the application is to start.
std::optional<int> answer(int argc, char **argv, std::FILE *out = stdout);

} // namespace pellox::CommandLine
