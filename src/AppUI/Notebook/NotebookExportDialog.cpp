/*
 * Opens a save dialog without blocking and reports the outcome through a callback once the dialog
 * finishes.
 */
#include "AppUI/Notebook/NotebookExportDialog.h"

#include <QDir>
#include <QFileDialog>

using namespace Qt::StringLiterals;

namespace pellox {

void askForExportPath(const NotebookExporter::SaveRequest &request,
                      std::function<void(std::optional<QString>)> chosen)
{
    auto *dialog = new QFileDialog(nullptr, u"Export Notebook"_s);
    dialog->setObjectName(u"notebookExportDialog"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // An extension of "ipynb" gives the filter "Jupyter notebook (*.ipynb)"; every other extension
    // is labelled JSON.
    const QString type = request.extension == u"ipynb"_s ? u"Jupyter notebook"_s : u"JSON"_s;
    dialog->setNameFilter(type + u" (*."_s + request.extension + u')');
    dialog->setDefaultSuffix(request.extension);
    dialog->setDirectory(request.folder);
    dialog->selectFile(QDir(request.folder).filePath(request.fileName));
    // The path is read inside the handler, while the dialog still exists; closing it then deletes
    // it, as it has no parent to do so. Accepting with no file selected counts as a cancel.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            chosen(files.first());
        else
            chosen(std::nullopt);
    });
    dialog->open();
}

} // namespace pellox
