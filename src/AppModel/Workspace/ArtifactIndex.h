#pragma once

#include "AppModel/Workspace/ArtifactRef.h"
#include "NotebookKit/Cell.h"
#include "NotebookKit/Output.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// The artifact index of all sessions, built from notebook cells. Pure: the
// workspace model hands in the cells of live sessions and of the scanned
// session files.
namespace pellox {

// Whether an output makes its cell an artifact: every interactive output,
// and data carrying HTML, a PNG or JPEG image, SVG, a chart or markdown.
bool isIndexedOutput(const Output &output);

// One entry per cell with an indexed output, in cell order; a cell without
// `createdAt` is dated `fallbackDate`.
QList<ArtifactRef> artifactRefs(const QList<Cell> &cells, const QUuid &sessionID, const QString &sessionTitle,
                                const std::optional<QString> &directory, const QDateTime &fallbackDate);

struct ArtifactIndex {
    QList<ArtifactRef> artifacts;       // newest first
    QHash<QUuid, int> counts;           // entries per session id; no key for none
};

// The index of `entries` (the saved sessions' entries, then the live
// sessions' in their order): sorted newest first, entries of one date keeping
// their order, and counted per session.
ArtifactIndex indexArtifacts(QList<ArtifactRef> entries);

} // namespace pellox
