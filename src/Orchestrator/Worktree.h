#pragma once

#include <QString>

namespace pellox {

// A git worktree of the application's: the folder
// "<repository>/.pellox/worktrees/<name>" on the branch "pellox/<name>".
struct Worktree {
    QString name{};
    QString path{};   // absolute
    QString branch{}; // "pellox/" + name
    QString base{};   // the branch current at creation; empty when detached or unreadable

    bool operator==(const Worktree &) const = default;
};

} // namespace pellox
