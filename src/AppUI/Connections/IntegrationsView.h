#pragma once

#include "AppUI/Settings/SettingsForm.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace pellox {

class IntegrationsViewController;

// The Integrations tab: layout and wiring of IntegrationsViewController. The
// list is read anew each time the pane is shown.
class IntegrationsView : public SettingsForm
{
    Q_OBJECT
public:
    explicit IntegrationsView(QWidget *parent = nullptr);
    IntegrationsViewController &controller() const { return *m_controller; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void readList();
    void readForm();
    // The selected type's field rows, made anew when the type changes.
    void buildFieldRows();

    IntegrationsViewController *m_controller;
    QWidget *m_configuredSection = nullptr;
    QVBoxLayout *m_groups = nullptr;
    QComboBox *m_type = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_description = nullptr;
    QVBoxLayout *m_fieldRows = nullptr;
    QString m_fieldRowsType;
    QPushButton *m_add = nullptr;
    RoleLabel *m_status = nullptr;
};

} // namespace pellox
