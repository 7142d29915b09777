#pragma once

#include "NotebookKit/EditLogEntry.h"

#include <QString>
#include <optional>
#include <variant>

namespace pellox {

// What undoing one edit-log entry takes, judged by text and never by line
// number: the text an edit produced must still be found once in the file, so
// later changes to the same region come out as conflicts instead of being
// overwritten. Nothing here touches the disk; the caller carries the outcome out.
namespace EditReverser {

struct Write {
    QString text{}; // the file's whole new content (the file is created when missing)
    bool operator==(const Write &) const = default;
};
struct Rename {
    QString from{};
    QString to{};
    bool operator==(const Rename &) const = default;
};
struct Conflict {
    QString reason{}; // names the entry's file; the file is left alone
    bool operator==(const Conflict &) const = default;
};
struct Delete {
    bool operator==(const Delete &) const = default;
};

using Outcome = std::variant<Write, Rename, Conflict, Delete>;

// `currentContent` is the file's text now, none when it does not exist.
// An undo never deletes or empties a file whose content changed since the
// recorded edit: a created file is deleted only while it still holds what was
// created, and a reversal that would leave an empty file must have found the
// recorded text exactly.
Outcome revert(const EditLogEntry &entry, const std::optional<QString> &currentContent);

} // namespace EditReverser

} // namespace pellox
