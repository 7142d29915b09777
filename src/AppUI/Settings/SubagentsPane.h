/*
 * Declares a settings form that keeps one row layout for global entries and another for project
 * ones, with labels for status and caption.
 */
#pragma once

#include "AppUI/Settings/SettingsForm.h"

class QVBoxLayout;

namespace pellox {

class SubagentsPaneController;
struct SubagentDefinition;

// The Sub-agents pane: layout and wiring of SubagentsPaneController.
class SubagentsPane : public SettingsForm
{
    Q_OBJECT
public:
    explicit SubagentsPane(SubagentsPaneController &controller, QWidget *parent = nullptr);

private:
    void read();
    QWidget *agentRow(const SubagentDefinition &definition);

    // Held by reference, so the controller must outlive the pane.
    SubagentsPaneController &m_controller;
    QVBoxLayout *m_globalRows;
    QWidget *m_project;
    QVBoxLayout *m_projectRows;
    RoleLabel *m_projectHeading;
    RoleLabel *m_status;
    RoleLabel *m_caption;
};

} // namespace pellox
