#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// Decides whether a shell command line only inspects the workspace (lists, reads, searches, looks
// at git history), so that the shell tool may run it without asking the user. The test is narrow on
// purpose: a line counts as read-only only when every command in it is a known inspection program
// used in a way that can neither write nor run another program; anything else must be approved.
namespace pellox::BashSafety {

// Programs that may count as read-only. A few of them (find, sort, uniq, tree, rg, date, hostname,
// file, env) also have options that write or run programs; those uses are refused by `isReadOnly`.
const QSet<QString> &readOnlyCommands();

// git subcommands that may count as read-only; branch, tag, remote and reflog only in their
// listing forms.
const QSet<QString> &readOnlyGit();

// Texts whose presence anywhere in a command line makes it not read-only.
const QStringList &dangerousTokens();

// True when the command line (as the model wrote it, for zsh) only inspects. Never fails.
bool isReadOnly(const QString &command);

} // namespace pellox::BashSafety
