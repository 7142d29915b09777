#include "AppModel/Settings/SettingsViewModel.h"

#include "AppModel/Settings/GeneralPaneController.h"
#include "AppModel/Settings/InstructionsPaneController.h"
#include "AppModel/Settings/ModelsPaneController.h"

namespace pellox {

SettingsViewModel::SettingsViewModel(QObject *parent)
    : QObject(parent),
      m_general(new GeneralPaneController(this)),
      m_models(new ModelsPaneController(this)),
      m_instructions(new InstructionsPaneController({}, this))
{
}

SettingsViewModel::~SettingsViewModel() = default;

void SettingsViewModel::selectTab(std::optional<SettingsTab> tab)
{
    if (tab == SettingsTab::models)
        m_models->loadKeys();
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
}

void SettingsViewModel::windowShown()
{
    if (m_selectedTab == SettingsTab::models)
        m_models->loadKeys();
}

} // namespace pellox
