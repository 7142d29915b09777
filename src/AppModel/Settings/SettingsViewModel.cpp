/*
 * Owns the settings panes, tracks the selected tab and passes changes from one pane to another. A
 * text written by the preferences pane is shown in the instructions pane, and a new home folder
 * reaches the sub-agents and skills panes. Selecting a tab and showing the window both trigger the
 * loading that the Models and Dependencies tabs need.
 */
#include "AppModel/Settings/SettingsViewModel.h"

#include "AppModel/Settings/DependenciesPaneController.h"
#include "AppModel/Settings/GeneralPaneController.h"
#include "AppModel/Settings/InstructionsPaneController.h"
#include "AppModel/Settings/ModelDownloader.h"
#include "AppModel/Settings/ModelsPaneController.h"
#include "AppModel/Settings/PreferencesPaneController.h"
#include "AppModel/Settings/SkillsPaneController.h"
#include "AppModel/Settings/SubagentsPaneController.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"

namespace pellox {

// The sub-agents and skills panes take their folder from m_general, so that member must stay
// declared before them: members are initialised in declaration order.
SettingsViewModel::SettingsViewModel(QObject *parent)
    : QObject(parent),
      m_general(new GeneralPaneController(this)),
      m_models(new ModelsPaneController(this)),
      m_preferences(new PreferencesPaneController({}, {}, this)),
      m_instructions(new InstructionsPaneController({}, this)),
      m_subagents(new SubagentsPaneController(m_general->home(), {}, this)),
      m_skills(new SkillsPaneController(m_general->home(), {}, this))
{
    connect(m_preferences, &PreferencesPaneController::globalInstructionsWritten, m_instructions,
            &InstructionsPaneController::showWrittenText);
    // A new default folder brings its own project sub-agents.
    connect(m_general, &GeneralPaneController::homeChanged, this, [this] {
        m_subagents->setHome(m_general->home());
        m_subagents->reloadSubagents();
        m_skills->setHome(m_general->home());
        m_skills->reloadSkills();
    });
}

SettingsViewModel::~SettingsViewModel() = default;

void SettingsViewModel::selectTab(std::optional<SettingsTab> tab)
{
    // Comes before the test for an unchanged tab, so selecting Models again still calls
    // loadKeys().
    if (tab == SettingsTab::models)
        m_models->loadKeys();
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    // A pane not made yet is shown by its maker (no workspace is needed before).
    if (tab == SettingsTab::dependencies && m_dependencies)
        m_dependencies->paneShown();
    Q_EMIT selectedTabChanged();
}

ModelDownloader &SettingsViewModel::downloader() const
{
    return ModelDownloader::shared();
}

// Repeats the loading done for a tab by selectTab(), since the window can be shown with its tab
// already selected.
void SettingsViewModel::windowShown()
{
    downloader().setStatus(MLXModel::status());
    m_subagents->reloadSubagents();
    m_skills->reloadSkills();
    if (m_selectedTab == SettingsTab::models)
        m_models->loadKeys();
    if (m_selectedTab == SettingsTab::dependencies && m_dependencies)
        m_dependencies->paneShown();
}

// Made on first use, so the workspace model is not asked for until then. It does not call
// paneShown(); the caller that makes the pane does that.
DependenciesPaneController &SettingsViewModel::dependencies()
{
    if (!m_dependencies)
        m_dependencies = new DependenciesPaneController(WorkspaceViewModel::shared(), this);
    return *m_dependencies;
}

} // namespace pellox
