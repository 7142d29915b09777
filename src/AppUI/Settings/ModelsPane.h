#pragma once

#include "AppUI/Settings/SettingsForm.h"
#include "ModelKit/Backend.h"

#include <QHash>

class QComboBox;
class QLineEdit;

namespace pellox {

class ModelsPaneController;
class RoleLabel;

// The Models pane: layout and wiring of ModelsPaneController.
class ModelsPane : public SettingsForm
{
    Q_OBJECT
public:
    explicit ModelsPane(ModelsPaneController &controller, QWidget *parent = nullptr);

private:
    void readDefaults();
    void readKeys();
    void readStatus(Backend backend);

    ModelsPaneController &m_controller;
    QList<QWidget *> m_backendRows;
    QComboBox *m_model = nullptr;
    QComboBox *m_effort = nullptr;
    QHash<Backend, QLineEdit *> m_keyFields;
    QHash<Backend, RoleLabel *> m_keyStatuses;
};

} // namespace pellox
