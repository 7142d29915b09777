/*
 * Flattens a notebook's cells into one list of copied outputs, keeping those NotebookRenderer can
 * render; the list is empty when none qualifies.
 */
#include "AppModel/Notebook/ArtifactsPanel.h"

#include "AppModel/Notebook/NotebookRenderer.h"

namespace pellox::ArtifactsPanel {

QList<Output> outputs(const Notebook &notebook)
{
    QList<Output> kept;
    for (const Cell &cell : notebook.cells) {
        for (const Output &output : cell.outputs) {
            if (NotebookRenderer::isRenderable(output))
                kept << output;
        }
    }
    return kept;
}

} // namespace pellox::ArtifactsPanel
