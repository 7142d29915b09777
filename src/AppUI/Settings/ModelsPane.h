#pragma once

#include "AppUI/Settings/SettingsForm.h"
#include "ModelKit/Backend.h"

#include <QHash>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pellox {

class ModelsPaneController;
class RoleLabel;
namespace Kit {
class Spinner;
}

// The Models pane: layout and wiring of ModelsPaneController.
class ModelsPane : public SettingsForm
{
    Q_OBJECT
public:
    explicit ModelsPane(ModelsPaneController &controller, QWidget *parent = nullptr);

private:
    void readDefaults();
    void readKeys();
    void readConnect();
    void readStatus(Backend backend);

    ModelsPaneController &m_controller;
    QList<QWidget *> m_backendRows;
    QComboBox *m_model = nullptr;
    QComboBox *m_effort = nullptr;
    QHash<Backend, QLineEdit *> m_keyFields;
    QHash<Backend, RoleLabel *> m_keyStatuses;
    QPushButton *m_connect = nullptr;
    Kit::Spinner *m_connectSpinner = nullptr;
    QLabel *m_connectLabel = nullptr;
    RoleLabel *m_connectStatus = nullptr;
};

} // namespace pellox
