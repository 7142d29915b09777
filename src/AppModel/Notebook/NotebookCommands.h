#pragma once

#include "AppModel/Shell/MenuItem.h"

// The File menu's notebook export group: "Export Notebook as Jupyter (.ipynb)…"
// and "Export Notebook as JSON…". Exporting is not built yet, so both items
// stay disabled and choosing one does nothing.
namespace pellox::NotebookCommands {

QList<MenuItem> items();

// Whether the command is one of this group's.
bool owns(MenuCommand command);

// Chooses the item of the command; false when nothing was done.
bool perform(MenuCommand command);

} // namespace pellox::NotebookCommands
