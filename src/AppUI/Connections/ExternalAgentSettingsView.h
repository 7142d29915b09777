#pragma once

#include "AppModel/Connections/ExternalAgentRowController.h"

#include <QPointer>
#include <QWidget>

class QDialog;
class QVBoxLayout;

namespace pellox {

class WorkspaceViewModel;

// One agent's row: its status line, the install session's line and the
// buttons, over an ExternalAgentRowController; it checks again each time it
// comes on screen and presents the sign-in sheet while the controller asks.
class ExternalAgentRow : public QWidget
{
    Q_OBJECT
public:
    ExternalAgentRow(ExternalAgentRowController::Config config, WorkspaceViewModel *workspace,
                     QWidget *parent = nullptr);
    ~ExternalAgentRow() override;
    ExternalAgentRowController &controller() const { return *m_controller; }
    // The sign-in sheet while it is open.
    QDialog *loginSheet() const;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void read();
    void readSheet();
    void readLoginLines();

    ExternalAgentRowController *m_controller;
    QVBoxLayout *m_column;
    // What read() built last; updated in place while its parts stay the same.
    QPointer<QWidget> m_body;
    QPointer<QDialog> m_sheet;
};

// The Dependencies pane's "External coding agents" section: its explanation
// and the codex and claude rows, both over `env`.
class ExternalAgentsSettingsSection : public QWidget
{
    Q_OBJECT
public:
    explicit ExternalAgentsSettingsSection(WorkspaceViewModel *workspace,
                                           const ExternalAgentEnv &env = ExternalAgentEnv::live(),
                                           QWidget *parent = nullptr);
    static QString title();
    ExternalAgentRow &codex() const { return *m_codex; }
    ExternalAgentRow &claude() const { return *m_claude; }

private:
    ExternalAgentRow *m_codex;
    ExternalAgentRow *m_claude;
};

} // namespace pellox
