#pragma once

#include "AppUI/Settings/SettingsForm.h"

class QPlainTextEdit;
class QPushButton;

namespace pellox {

class InstructionsPaneController;

// The global instructions pane: layout and wiring of InstructionsPaneController.
class InstructionsPane : public SettingsForm
{
    Q_OBJECT
public:
    explicit InstructionsPane(InstructionsPaneController &controller, QWidget *parent = nullptr);

private:
    void read();

    InstructionsPaneController &m_controller;
    QPlainTextEdit *m_editor;
    RoleLabel *m_notUTF8;
    QPushButton *m_save;
    RoleLabel *m_status;
};

} // namespace pellox
