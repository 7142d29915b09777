#pragma once

#include "AppUI/Settings/SettingsForm.h"

class QMessageBox;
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
    void showFileText();
    // Asks whether to keep an unsaved edit when the file changed under it.
    void askAboutChange();

    InstructionsPaneController &m_controller;
    QPlainTextEdit *m_editor;
    RoleLabel *m_notUTF8;
    QPushButton *m_save;
    RoleLabel *m_status;
    QMessageBox *m_question = nullptr;
};

} // namespace pellox
