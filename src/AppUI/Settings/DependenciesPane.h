#pragma once

#include "AppUI/Settings/SettingsForm.h"

class QVBoxLayout;

namespace pellox {

class DependenciesPaneController;
struct DevToolStatus;

// The Dependencies pane: the "Command-line tools" section over
// DependenciesPaneController, then the external agents' section.
class DependenciesPane : public SettingsForm
{
    Q_OBJECT
public:
    explicit DependenciesPane(DependenciesPaneController &controller, QWidget *parent = nullptr);

private:
    void read();
    QWidget *devToolRow(const DevToolStatus &status);

    DependenciesPaneController &m_controller;
    QVBoxLayout *m_rows;
};

} // namespace pellox
