/*
 * Gathers the user's choices for a new session and ends in one call on the workspace: `newProject`
 * from `createProject`, or `newSession` from a picked or recent folder. Setters change a field and
 * emit `changed()`, after which a view can read the getters again. The folder picker serves two
 * purposes, so `changeLocation` or `chooseExistingFolder` must run before `folderPicked`, which
 * goes by the flag they set. `finished()` follows a completed choice or a cancel; nothing here
 * resets the fields for another use.
 */
#include "AppModel/Shell/NewSessionSheetModel.h"

#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include <QDir>
#include <QFileInfo>

namespace pellox {

using namespace Qt::StringLiterals;

NewSessionSheetModel::NewSessionSheetModel(WorkspaceViewModel &workspace, std::optional<QString> templatesDir,
                                           QObject *parent)
    : QObject(parent),
      m_workspace(workspace),
      m_parent(SessionDefaults::home()),
      m_templates(ProjectTemplateCatalog::available(templatesDir ? templatesDir : ProjectTemplateCatalog::directory()))
{
}

QString NewSessionSheetModel::modeLabel(Mode mode)
{
    return mode == Mode::project ? u"New project"_s : u"Existing folder"_s;
}

void NewSessionSheetModel::setMode(Mode mode)
{
    // `std::exchange` stores the new value and returns the old one, so setting the same mode again
    // emits nothing.
    if (std::exchange(m_mode, mode) != mode)
        Q_EMIT changed();
}

void NewSessionSheetModel::setProjectName(const QString &name)
{
    if (std::exchange(m_projectName, name) != name)
        Q_EMIT changed();
}

void NewSessionSheetModel::setProjectDescription(const QString &description)
{
    if (std::exchange(m_projectDescription, description) != description)
        Q_EMIT changed();
}

void NewSessionSheetModel::shown()
{
    // A template already chosen is kept, and an empty catalog leaves none chosen, so `canCreate`
    // stays false.
    if (!m_selectedTemplateID && !m_templates.isEmpty()) {
        m_selectedTemplateID = m_templates.first().slug;
        Q_EMIT changed();
    }
}

void NewSessionSheetModel::chooseTemplate(const QString &slug)
{
    if (std::exchange(m_selectedTemplateID, slug) != slug)
        Q_EMIT changed();
}

bool NewSessionSheetModel::canCreate() const
{
    return !m_projectName.trimmed().isEmpty() && m_selectedTemplateID.has_value();
}

std::optional<QString> NewSessionSheetModel::folderPreview() const
{
    const QString name = m_projectName.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return u"Folder: "_s + QDir(m_parent.toLocalFile()).filePath(WorkspaceViewModel::slug(name));
}

void NewSessionSheetModel::createProject()
{
    if (!canCreate())
        return;
    const auto chosen = std::find_if(m_templates.begin(), m_templates.end(),
                                     [&](const ProjectTemplate &t) { return t.slug == *m_selectedTemplateID; });
    // `chooseTemplate` takes any slug, so the lookup can miss; the sheet then stays open and
    // nothing is created.
    if (chosen == m_templates.end())
        return;
    // The description goes on as typed: blank lines and spaces are the user's.
    m_workspace.newProject(m_projectName.trimmed(), m_parent, *chosen, m_projectDescription);
    Q_EMIT finished();
}

void NewSessionSheetModel::changeLocation()
{
    m_pickingExisting = false;
    m_showFolderPicker = true;
    Q_EMIT changed();
}

void NewSessionSheetModel::chooseExistingFolder()
{
    m_pickingExisting = true;
    m_showFolderPicker = true;
    Q_EMIT changed();
}

QString NewSessionSheetModel::pickerFolder() const
{
    // `toLocalFile` is empty for a URL that is not a local file, and a folder may have been
    // removed since it was chosen; either way the next candidate is tried.
    for (const QUrl &candidate : {m_parent, SessionDefaults::home()}) {
        const QString path = candidate.toLocalFile();
        if (!path.isEmpty() && QFileInfo(path).isDir())
            return path;
    }
    return QDir::homePath();
}

void NewSessionSheetModel::folderPicked(const std::optional<QUrl> &folder)
{
    m_showFolderPicker = false;
    // Announced before the outcome is looked at, so the picker closes on a cancel too.
    Q_EMIT changed();
    if (!folder)
        return;
    if (m_pickingExisting) {
        // Becomes the default folder of later sessions and later sheets.
        SessionDefaults::setHome(*folder);
        m_workspace.newSession(*folder);
        Q_EMIT finished();
        return;
    }
    m_parent = *folder;
    Q_EMIT changed();
}

QList<NewSessionSheetModel::RecentFolder> NewSessionSheetModel::recentFolders() const
{
    QList<RecentFolder> rows;
    for (const QUrl &folder : m_workspace.recentFolders()) {
        // `cleanPath` drops a trailing slash, which would leave the name empty: `/home/a/work/`
        // gives the name `work` in `/home/a`.
        const QFileInfo info(QDir::cleanPath(folder.toLocalFile()));
        rows.append({folder, info.fileName(), info.path()});
    }
    return rows;
}

void NewSessionSheetModel::recentFolderChosen(const QUrl &folder)
{
    m_workspace.newSession(folder);
    Q_EMIT finished();
}

void NewSessionSheetModel::cancel()
{
    Q_EMIT finished();
}

} // namespace pellox
