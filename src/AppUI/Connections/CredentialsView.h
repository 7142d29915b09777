#pragma once

#include "AppUI/Settings/SettingsForm.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace pellox {

class CredentialsViewController;

// The Credentials tab: layout and wiring of CredentialsViewController. The
// list is read anew each time the pane is shown.
class CredentialsView : public SettingsForm
{
    Q_OBJECT
public:
    explicit CredentialsView(QWidget *parent = nullptr);
    CredentialsViewController &controller() const { return *m_controller; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void readList();
    void readForm();

    CredentialsViewController *m_controller;
    QVBoxLayout *m_rows = nullptr;
    QVBoxLayout *m_backendRows = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_base = nullptr;
    QLineEdit *m_secret = nullptr;
    QComboBox *m_style = nullptr;
    QLineEdit *m_fieldName = nullptr;
    QPushButton *m_add = nullptr;
    RoleLabel *m_status = nullptr;
};

} // namespace pellox
