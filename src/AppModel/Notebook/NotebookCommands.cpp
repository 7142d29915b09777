/*
 * Builds the two export menu entries and routes their commands to NotebookExporter, with `owns`
 * deciding which commands belong here.
 */
#include "AppModel/Notebook/NotebookCommands.h"

using namespace Qt::StringLiterals;

namespace pellox::NotebookCommands {

QList<MenuItem> items(bool sessionSelected)
{
    return {
        MenuItem::action(MenuCommand::exportNotebookAsJupyter, u"Export Notebook as Jupyter (.ipynb)…"_s,
                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), sessionSelected),
        MenuItem::action(MenuCommand::exportNotebookAsJSON, u"Export Notebook as JSON…"_s, {}, sessionSelected),
    };
}

bool owns(MenuCommand command)
{
    return command == MenuCommand::exportNotebookAsJupyter || command == MenuCommand::exportNotebookAsJSON;
}

bool perform(MenuCommand command, WorkspaceViewModel &workspace, const NotebookExporter::AskForPath &askForPath)
{
    if (!owns(command))
        return false;
    // `owns` has already turned away other commands, so anything but Jupyter means JSON here.
    const ExportFormat format =
        command == MenuCommand::exportNotebookAsJupyter ? ExportFormat::jupyter : ExportFormat::json;
    NotebookExporter::exportNotebook(format, workspace, askForPath);
    // True says the command was taken, not that a file was written: the dialog may still be open
    // or be cancelled.
    return true;
}

} // namespace pellox::NotebookCommands
