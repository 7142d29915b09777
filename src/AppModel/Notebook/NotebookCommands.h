#pragma once

#include "AppModel/Notebook/NotebookExporter.h"
#include "AppModel/Shell/MenuItem.h"

// The File menu's notebook export group: "Export Notebook as Jupyter
// (.ipynb)…" (Ctrl+Shift+E) and "Export Notebook as JSON…", enabled while a
// session is selected.
namespace pellox::NotebookCommands {

QList<MenuItem> items(bool sessionSelected = false);

// Whether the command is one of this group's.
bool owns(MenuCommand command);

// Exports the selected session's notebook of `workspace` in the command's
// format, asking for the path with `askForPath`; false when the command is
// not one of this group's.
bool perform(MenuCommand command, WorkspaceViewModel &workspace, const NotebookExporter::AskForPath &askForPath);

} // namespace pellox::NotebookCommands
