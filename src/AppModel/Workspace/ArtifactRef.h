#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

namespace pellox {

// One entry of the workspace's artifact index: a notebook cell whose outputs
// are rich content, identified by the cell's id.
struct ArtifactRef {
    QUuid id;                          // the cell's id
    QUuid sessionID;                   // the stored session that holds the cell
    QString sessionTitle;              // as it was when the entry was built
    std::optional<QString> directory;  // the folder the entry is grouped under
    QString title;                     // ArtifactNaming::title of the cell
    QString symbol;                    // ArtifactNaming::symbol of the cell
    QDateTime createdAt;               // the cell's, else a date of its session
};

} // namespace pellox
