#pragma once

#include "Orchestrator/PRState.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace pellox {

class AgentViewModel;

// The branch with how far it is ahead or whether it has uncommitted work.
class PRBranchLabel : public QWidget
{
    Q_OBJECT
public:
    explicit PRBranchLabel(QWidget *parent = nullptr);
    void setState(const PRState &state);
    void restyle();

private:
    QLabel *m_symbol = nullptr;
    QLabel *m_branch = nullptr;
    QLabel *m_detail = nullptr;
};

// "Create PR" and the open button by the session's pull-request state, and
// a warning while the GitHub client is missing. Nothing without a state.
class PRControlButton : public QWidget
{
    Q_OBJECT
public:
    PRControlButton(AgentViewModel &model, bool ghAvailable, QWidget *parent = nullptr);
    void read();

private:
    QPointer<AgentViewModel> m_model;
    bool m_ghAvailable = true;
    QPushButton *m_create = nullptr;
    QToolButton *m_open = nullptr;
    QLabel *m_warning = nullptr;
};

} // namespace pellox
