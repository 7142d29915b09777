#pragma once

#include "AppUI/Settings/SettingsForm.h"

class QHBoxLayout;
class QVBoxLayout;

namespace pellox {

class AgentViewModel;
class DependenciesPaneController;
struct DevToolStatus;

// The Dependencies pane: the "Command-line tools" section over
// DependenciesPaneController, then the external agents' section.
class DependenciesPane : public SettingsForm
{
    Q_OBJECT
public:
    explicit DependenciesPane(DependenciesPaneController &controller, QWidget *parent = nullptr);

    // An install session's line: a spinner while it runs, else the finish
    // flag, then its text (named `objectName`). The external agents' rows show it too.
    static QHBoxLayout *installSessionLine(const AgentViewModel &session, const QWidget *owner,
                                           const QString &objectName);

private:
    void read();
    QWidget *devToolRow(const DevToolStatus &status);

    DependenciesPaneController &m_controller;
    QVBoxLayout *m_rows;
};

} // namespace pellox
