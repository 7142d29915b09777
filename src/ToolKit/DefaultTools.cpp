/*
 * Builds the list of built-in tools, making a new object for each entry on every call, so two
 * calls share no tool instances.
 */
#include "ToolKit/DefaultTools.h"

#include "ToolKit/BashTool.h"
#include "ToolKit/DeleteFileTool.h"
#include "ToolKit/EditFileTool.h"
#include "ToolKit/GlobTool.h"
#include "ToolKit/InstallPackagesTool.h"
#include "ToolKit/ListDirTool.h"
#include "ToolKit/MoveFileTool.h"
#include "ToolKit/MultiEditTool.h"
#include "ToolKit/ReadFileTool.h"
#include "ToolKit/SearchTool.h"
#include "ToolKit/WriteFileTool.h"

namespace pellox::DefaultTools {

QList<std::shared_ptr<Tool>> all()
{
    // Each element converts from its own type to `std::shared_ptr<Tool>`, so a class added here
    // must derive publicly from Tool and be default constructible.
    return {
        std::make_shared<ReadFileTool>(),
        std::make_shared<ListDirTool>(),
        std::make_shared<GlobTool>(),
        std::make_shared<SearchTool>(),
        std::make_shared<WriteFileTool>(),
        std::make_shared<EditFileTool>(),
        std::make_shared<MultiEditTool>(),
        std::make_shared<DeleteFileTool>(),
        std::make_shared<MoveFileTool>(),
        std::make_shared<BashTool>(),
        std::make_shared<InstallPackagesTool>(),
    };
}

} // namespace pellox::DefaultTools
