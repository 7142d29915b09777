/*
 * Takes the selected session's notebook from memory to a file chosen by the user. exportNotebook
 * checks that there is something to export, makes the bytes, then asks for a path, and the
 * callback starts the write. Outcomes are told through the workspace's notices. The dialog and the
 * write may outlast the call, so what they need is copied or held by a guarded pointer.
 */
#include "AppModel/Notebook/NotebookExporter.h"

#include "AppModel/Notebook/FileExport.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "NotebookKit/IpynbInterop.h"
#include "Support/Dates.h"
#include "Support/Error.h"
#include "Support/JsonFile.h"
#include "Support/Text.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QTimeZone>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace pellox::NotebookExporter {

namespace {

constexpr qsizetype maxNameCharacters = 80;

// The reference date of the export's numeric dates.
const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// The parameters are taken by value because the coroutine goes on after its caller has returned.
// The workspace may be destroyed during the write, hence the check after it.
QCoro::Task<> write(QPointer<WorkspaceViewModel> workspace, QString path, QByteArray bytes)
{
    const std::optional<QString> failure = co_await FileExport::write(path, bytes);
    if (!workspace)
        co_return;
    workspace->notify(failure ? u"Export failed: "_s + *failure : u"Exported "_s + QFileInfo(path).fileName());
}

} // namespace

QString extension(ExportFormat format)
{
    return format == ExportFormat::jupyter ? u"ipynb"_s : u"json"_s;
}

QString defaultFileName(const QString &sessionTitle, ExportFormat format)
{
    QString name = sessionTitle.trimmed();
    // A slash would otherwise read as a folder boundary in the path: "a/b: c" becomes "a-b- c".
    name.replace(u'/', u'-').replace(u':', u'-');
    if (name.isEmpty())
        name = u"pellox-notebook"_s;
    // The cut comes before the extension is added, so a long title never loses it.
    return Text::leftGraphemes(name, maxNameCharacters) + u'.' + extension(format);
}

QByteArray jsonBytes(const Notebook &notebook)
{
    QJsonObject object = notebook.toJson();
    QJsonArray cells = object.value(u"cells"_s).toArray();
    for (qsizetype i = 0; i < cells.size(); ++i) {
        QJsonObject cell = cells.at(i).toObject();
        const std::optional<QDateTime> &createdAt = notebook.cells.at(i).createdAt;
        // A date 90.5 seconds after the reference is written as 90.5, and an earlier one as a
        // negative number. Cells without a date stay as toJson made them.
        if (createdAt)
            cell.insert(u"createdAt"_s, double(referenceDate().msecsTo(*createdAt)) / 1000.0);
        // `cell` is a copy, so it must be put back into the array, and the array into the object
        // below.
        cells.replace(i, cell);
    }
    object.insert(u"cells"_s, cells);
    return JsonFile::encode(QJsonDocument(object));
}

QByteArray bytes(const Notebook &notebook, ExportFormat format)
{
    return format == ExportFormat::jupyter ? IpynbInterop::exportNotebook(notebook) : jsonBytes(notebook);
}

void exportNotebook(ExportFormat format, WorkspaceViewModel &workspace, const AskForPath &askForPath)
{
    AgentViewModel *session = workspace.selectedSession();
    if (!session) {
        workspace.notify(u"Open a session to export its notebook."_s);
        return;
    }
    const Notebook notebook = session->notebook();
    if (notebook.cells.isEmpty()) {
        workspace.notify(u"This notebook is empty — nothing to export yet."_s);
        return;
    }
    QByteArray made;
    try {
        // Making the bytes before asking means a failure shows no dialog, and changes made while
        // the dialog is open do not reach the file.
        made = bytes(notebook, format);
    } catch (const Error &error) {
        workspace.notify(u"Could not prepare the export: "_s + error.description());
        return;
    }
    const std::optional<QUrl> repo = session->repoHome();
    const SaveRequest request{
        .fileName = defaultFileName(session->sessionTitle(), format),
        .folder = (repo ? *repo : session->workingDirectory()).toLocalFile(),
        .extension = extension(format),
    };
    askForPath(request, [workspace = QPointer(&workspace), made](std::optional<QString> path) {
        // A cancelled dialog ends here without a notice.
        if (path && workspace)
            write(workspace, *path, made);
    });
}

} // namespace pellox::NotebookExporter
