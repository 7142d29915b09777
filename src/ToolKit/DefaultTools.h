#pragma once

#include "ToolKit/Tool.h"

#include <QList>
#include <memory>

// The workspace tools every session starts from. The application puts the tools
// of the other modules after them and builds the turn's ToolRegistry from the
// whole list, so a later tool of the same name replaces a default one.
namespace pellox::DefaultTools {

// read_file, list_dir, glob, search, write_file, edit_file, multi_edit,
// delete_file, move_file, bash, install_packages: in that order, new values on
// every call.
QList<std::shared_ptr<Tool>> all();

} // namespace pellox::DefaultTools
