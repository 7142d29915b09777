#pragma once

#include "NotebookKit/Notebook.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace pellox {

class WorkspaceViewModel;

enum class ExportFormat { jupyter, json };

// Exports the selected session's notebook: the file's bytes, its proposed
// name and folder, the write and the notices. Keeps no state.
namespace NotebookExporter {

// What the save dialog is opened with.
struct SaveRequest {
    QString fileName;
    QString folder;    // the session's repository folder, else its working folder
    QString extension; // "ipynb" or "json"
};
// Shows the save dialog and hands back the chosen path (none: cancelled).
using AskForPath = std::function<void(const SaveRequest &request, std::function<void(std::optional<QString>)> chosen)>;

QString extension(ExportFormat format);

// The session title trimmed, "/" and ":" made "-", "pellox-notebook" when
// empty, cut to 80 characters, with the format's extension.
QString defaultFileName(const QString &sessionTitle, ExportFormat format);

// The notebook record, pretty-printed with keys sorted at every level and
// each cell's creation date as seconds since 2001-01-01 UTC.
QByteArray jsonBytes(const Notebook &notebook);

// The file's bytes in the format; throws Error when they cannot be made.
QByteArray bytes(const Notebook &notebook, ExportFormat format);

// Builds the bytes from a copy of the notebook as it is now, asks where to
// save them and writes them there (whole and atomically); every outcome is
// one notice of the workspace's banner. Returns before the dialog closes.
void exportNotebook(ExportFormat format, WorkspaceViewModel &workspace, const AskForPath &askForPath);

} // namespace NotebookExporter

} // namespace pellox
