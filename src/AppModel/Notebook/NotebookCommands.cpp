#include "AppModel/Notebook/NotebookCommands.h"

using namespace Qt::StringLiterals;

namespace pellox::NotebookCommands {

QList<MenuItem> items()
{
    return {
        MenuItem::action(MenuCommand::exportNotebookAsJupyter, u"Export Notebook as Jupyter (.ipynb)…"_s,
                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), false),
        MenuItem::action(MenuCommand::exportNotebookAsJSON, u"Export Notebook as JSON…"_s, {}, false),
    };
}

bool owns(MenuCommand command)
{
    return command == MenuCommand::exportNotebookAsJupyter || command == MenuCommand::exportNotebookAsJSON;
}

bool perform(MenuCommand command)
{
    Q_UNUSED(command);
    return false;
}

} // namespace pellox::NotebookCommands
