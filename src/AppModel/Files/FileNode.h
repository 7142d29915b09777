#pragma once

#include <QList>
#include <QUrl>
#include <QString>
#include <optional>

namespace pellox {

// One entry of a snapshot of the working folder.
struct FileNode {
    QUrl id;   // always the same as `url`
    QUrl url;  // the folder's URL with the entry's name appended
    QString name;
    bool isDirectory = false;
    // Present (possibly empty) for every folder, absent for every file: a
    // folder the walk did not read still shows as one, with nothing inside.
    std::optional<QList<FileNode>> children;

    bool operator==(const FileNode &) const = default;
};

size_t qHash(const FileNode &node, size_t seed = 0);

} // namespace pellox
