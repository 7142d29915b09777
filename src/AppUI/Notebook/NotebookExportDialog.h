#pragma once

#include "AppModel/Notebook/NotebookExporter.h"

namespace pellox {

// The notebook export's save dialog: free-standing (not a sheet on the
// window), proposing the request's name in its folder, filtered to its file
// type. Hands back the chosen path, or none when cancelled.
void askForExportPath(const NotebookExporter::SaveRequest &request,
                      std::function<void(std::optional<QString>)> chosen);

} // namespace pellox
