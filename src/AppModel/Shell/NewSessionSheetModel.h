#pragma once

#include "AgentCore/ProjectTemplate.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace pellox {

class WorkspaceViewModel;

// The state and rules of the new-session sheet for one presentation: a new
// project (name, location, template, description) or a session in a folder
// that exists (picked, or one of the recent folders). It hands the choice to
// the workspace and asks to be closed; the only thing it stores itself is the
// default folder, when one is picked for an existing-folder session.
class NewSessionSheetModel : public QObject
{
    Q_OBJECT
public:
    enum class Mode { project, existing };

    // Reads the default folder and the template catalog now (`templatesDir`
    // none: the per-user templates folder).
    explicit NewSessionSheetModel(WorkspaceViewModel &workspace, std::optional<QString> templatesDir = std::nullopt,
                                  QObject *parent = nullptr);

    static QString modeLabel(Mode mode);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    const QString &projectName() const { return m_projectName; }
    void setProjectName(const QString &name);
    const QString &projectDescription() const { return m_projectDescription; }
    void setProjectDescription(const QString &description);
    const QUrl &parentFolder() const { return m_parent; }
    const QList<ProjectTemplate> &templates() const { return m_templates; }
    const std::optional<QString> &selectedTemplateID() const { return m_selectedTemplateID; }
    bool showFolderPicker() const { return m_showFolderPicker; }
    bool pickingExisting() const { return m_pickingExisting; }

    // The sheet is on screen: the first template is chosen when none is.
    void shown();
    // A card clicked; there is no way back to none.
    void chooseTemplate(const QString &slug);

    // A trimmed name that is not empty, and a template.
    bool canCreate() const;
    // "Folder: " and the path the project would get, while the trimmed name
    // is not empty (without the number a taken name would get).
    std::optional<QString> folderPreview() const;
    // "Create project" or Return in project mode: hands the project to the
    // workspace and closes; nothing while it cannot.
    void createProject();

    // "Change…" and "Choose folder…" open the picker for the Location or for
    // an existing-folder session.
    void changeLocation();
    void chooseExistingFolder();
    // Where the picker opens: the Location chosen so far, else the default
    // folder, else the home folder; never the process's working folder.
    QString pickerFolder() const;
    // The picker's outcome: none when cancelled or failed (nothing changes).
    void folderPicked(const std::optional<QUrl> &folder);

    // The recent folders, each a row of its name and its enclosing folder.
    struct RecentFolder {
        QUrl folder;
        QString name;
        QString enclosing;
    };
    QList<RecentFolder> recentFolders() const;
    void recentFolderChosen(const QUrl &folder);

    // "Cancel" or Escape.
    void cancel();

Q_SIGNALS:
    void changed();
    // The sheet is done: close it.
    void finished();

private:
    WorkspaceViewModel &m_workspace;
    Mode m_mode = Mode::project;
    QString m_projectName;
    QString m_projectDescription;
    QUrl m_parent;
    QList<ProjectTemplate> m_templates;
    std::optional<QString> m_selectedTemplateID;
    bool m_showFolderPicker = false;
    bool m_pickingExisting = false;
};

} // namespace pellox
