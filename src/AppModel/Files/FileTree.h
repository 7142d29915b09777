#pragma once

#include "AppModel/Files/FileNode.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

// The walk that takes a snapshot of a working folder, bounded in size, with
// build, cache and dependency folders left out.
namespace pellox::FileTree {

// Folder names the walk neither lists nor enters (compared exactly). A file
// of one of these names is listed.
const QSet<QString> &skip();

// The nodes one snapshot holds at most.
inline constexpr int snapshotBudget = 4000;

// The folder's entries, folders first, each folder with its subtree built.
// Every listed node costs 1 of `budget`, spent level by level (breadth
// first) in the order shown, so the entries nearest the top are listed first;
// once it is spent every later folder comes back empty, and `cut` (when given)
// says whether anything was left out for it. Names beginning with "." are
// left out. A link is listed as a file and never entered, so the walk cannot
// loop or leave the folder. A folder that cannot be listed gives an empty
// list. Blocking file-system work: call it off the GUI thread.
QList<FileNode> children(const QUrl &folder, int &budget, bool *cut = nullptr);

} // namespace pellox::FileTree
