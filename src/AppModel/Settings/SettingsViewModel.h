#pragma once

#include "AppModel/Settings/SettingsTab.h"

#include <QObject>
#include <optional>

namespace pellox {

class GeneralPaneController;
class InstructionsPaneController;
class SkillsPaneController;
class SubagentsPaneController;
class ModelsPaneController;
class DependenciesPaneController;
class ModelDownloader;
class PreferencesPaneController;

// The settings window's state: the selected tab and one controller per pane,
// created with the window (reading the settings file, starting nothing) and
// gone with it, so a new window starts at General with fresh fields.
class SettingsViewModel : public QObject
{
    Q_OBJECT
public:
    explicit SettingsViewModel(QObject *parent = nullptr);
    ~SettingsViewModel() override;

    std::optional<SettingsTab> selectedTab() const { return m_selectedTab; }
    // Selecting the Models tab loads the keys (once per window).
    void selectTab(std::optional<SettingsTab> tab);
    QString navigationTitle() const { return SettingsTabs::navigationTitle(m_selectedTab); }

    // Each time the window content is shown: the on-device model's status, the
    // sub-agents and the skills are read again.
    void windowShown();

    GeneralPaneController &general() const { return *m_general; }
    ModelsPaneController &models() const { return *m_models; }
    PreferencesPaneController &preferences() const { return *m_preferences; }
    InstructionsPaneController &instructions() const { return *m_instructions; }
    SubagentsPaneController &subagents() const { return *m_subagents; }
    SkillsPaneController &skills() const { return *m_skills; }
    // Over the application's workspace model, made when first asked for.
    DependenciesPaneController &dependencies();
    // The process's one downloader: a download outlives the window.
    ModelDownloader &downloader() const;

Q_SIGNALS:
    void selectedTabChanged();

private:
    std::optional<SettingsTab> m_selectedTab = SettingsTab::general;
    GeneralPaneController *m_general;
    ModelsPaneController *m_models;
    PreferencesPaneController *m_preferences;
    InstructionsPaneController *m_instructions;
    SubagentsPaneController *m_subagents;
    SkillsPaneController *m_skills;
    DependenciesPaneController *m_dependencies = nullptr;
};

} // namespace pellox
