#pragma once

#include "AppUI/Settings/SettingsForm.h"

class QVBoxLayout;

namespace pellox {

class SkillsPaneController;
struct SkillDefinition;

// The Skills pane: layout and wiring of SkillsPaneController, with the file
// picker and the delete confirmation.
class SkillsPane : public SettingsForm
{
    Q_OBJECT
public:
    explicit SkillsPane(SkillsPaneController &controller, QWidget *parent = nullptr);

private:
    void read();
    void fillGroups(QVBoxLayout *into, const QList<SkillDefinition> &skills, bool isGlobal);
    QWidget *skillRow(const SkillDefinition &skill, bool isGlobal);
    void confirmDelete(const SkillDefinition &skill);
    void pickFiles();

    SkillsPaneController &m_controller;
    QVBoxLayout *m_globalRows;
    QWidget *m_project;
    QVBoxLayout *m_projectRows;
    RoleLabel *m_projectHeading;
    RoleLabel *m_status;
};

} // namespace pellox
