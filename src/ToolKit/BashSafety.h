#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Decides whether a shell command line only inspects the workspace (lists, reads, searches, looks
// at git history), so that the shell tool may run it without asking the user. The test is narrow on
// purpose: the line is read as zsh would read it, but only a small subset of the shell is
// understood (plain and quoted words, a few separators and redirections, plain globs), and a line
// counts as read-only only when it stays inside that subset and every command in it is a known
// inspection program used in a way that can neither write nor run another program. Anything else
// must be approved.
namespace pellox::BashSafety {

// Programs that may count as read-only. Several of them (find, sort, uniq, tree, rg, date,
// hostname, file, env, sed, test, cd) also have options or operands that write, run programs or
// leave the workspace; those uses are refused by `isReadOnly`.
const QSet<QString> &readOnlyCommands();

// git subcommands that may count as read-only; branch, tag, remote, reflog and stash only in their
// listing forms. Those that print changes may run repository-configured diff programs, which the
// read-only sandbox that such lines run in contains.
const QSet<QString> &readOnlyGit();

// True when the command line (as the model wrote it, for zsh) only inspects. Never fails.
bool isReadOnly(const QString &command);

// The simple commands of a command line as `isReadOnly` reads them: each command's words after
// quote removal (assignments in front included, globs as written, redirections left out). Nothing
// when the line leaves the understood subset of the shell.
std::optional<QList<QStringList>> simpleCommands(const QString &command);

} // namespace pellox::BashSafety
