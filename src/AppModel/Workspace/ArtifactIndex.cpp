/*
 * Turns notebook cells into a dated, per-session index in two steps. artifactRefs filters cells
 * with isIndexedOutput and stamps each kept one with the session details passed in; indexArtifacts
 * then takes entries gathered from any number of sessions, sorts them and counts them. Nothing is
 * shared between calls.
 */
#include "AppModel/Workspace/ArtifactIndex.h"

#include "NotebookKit/ArtifactNaming.h"
#include "NotebookKit/MimeBundle.h"

#include <algorithm>

namespace pellox {

bool isIndexedOutput(const Output &output)
{
    if (output.asInteractive())
        return true;
    const MimeBundle *data = output.asData();
    if (!data)
        return false;
    for (const QLatin1String type : {MimeType::html, MimeType::png, MimeType::jpeg, MimeType::svg, MimeType::chart,
                                     MimeType::markdown}) {
        if (data->representation(type))
            return true;
    }
    return false;
}

QList<ArtifactRef> artifactRefs(const QList<Cell> &cells, const QUuid &sessionID, const QString &sessionTitle,
                                const std::optional<QString> &directory, const QDateTime &fallbackDate)
{
    QList<ArtifactRef> refs;
    for (const Cell &cell : cells) {
        // A cell without outputs is skipped too, as none_of is true for an empty range; one with
        // three charts still gives a single entry.
        if (std::none_of(cell.outputs.cbegin(), cell.outputs.cend(), isIndexedOutput))
            continue;
        refs.append(ArtifactRef{
            .id = cell.id,
            .sessionID = sessionID,
            .sessionTitle = sessionTitle,
            .directory = directory,
            .title = ArtifactNaming::title(cell),
            .symbol = ArtifactNaming::symbol(cell),
            .createdAt = cell.createdAt.value_or(fallbackDate),
        });
    }
    return refs;
}

ArtifactIndex indexArtifacts(QList<ArtifactRef> entries)
{
    // The strict > is needed: with >=, equal dates would each sort before the other, which the
    // sort does not allow.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ArtifactRef &a, const ArtifactRef &b) { return a.createdAt > b.createdAt; });
    ArtifactIndex index;
    // Counted before the move below empties `entries`; a session's first entry starts its count
    // from 0.
    for (const ArtifactRef &entry : std::as_const(entries))
        ++index.counts[entry.sessionID];
    index.artifacts = std::move(entries);
    return index;
}

} // namespace pellox
