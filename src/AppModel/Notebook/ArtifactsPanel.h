#pragma once

#include "NotebookKit/Notebook.h"

#include <QList>

// What the artifacts panel shows of a session notebook.
namespace pellox::ArtifactsPanel {

// Every renderable output of the notebook, cells in notebook order and each
// cell's outputs in order: one card each on one page.
QList<Output> outputs(const Notebook &notebook);

} // namespace pellox::ArtifactsPanel
