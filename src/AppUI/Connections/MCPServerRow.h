#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace pellox {

class MCPBundleConfigSheet;
class MCPServerRowController;
class RoleLabel;
class StatusDot;
class TextBadge;

// One server of the MCP servers pane: a header with its status dot, name,
// source badge, status text and enable switch, and, expanded, its settings
// or command line, the trust switch, Test and Remove and the last test's
// result.
class MCPServerRow : public QWidget
{
    Q_OBJECT
public:
    MCPServerRow(MCPServerRowController *controller, QWidget *parent = nullptr);
    // A sheet still open for a server that went away closes with its row.
    ~MCPServerRow() override;
    MCPServerRowController &controller() const { return *m_controller; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

protected:
    void changeEvent(QEvent *event) override;

private:
    void read();
    void readEditing();

    MCPServerRowController *m_controller;
    bool m_expanded = false;
    StatusDot *m_dot = nullptr;
    RoleLabel *m_name = nullptr;
    TextBadge *m_badge = nullptr;
    RoleLabel *m_status = nullptr;
    QCheckBox *m_enabled = nullptr;
    QToolButton *m_chevron = nullptr;
    QWidget *m_details = nullptr;
    QPushButton *m_edit = nullptr;
    QLabel *m_command = nullptr;
    RoleLabel *m_secrets = nullptr;
    QCheckBox *m_trusted = nullptr;
    QStackedWidget *m_testFace = nullptr;
    QPushButton *m_test = nullptr;
    QPushButton *m_remove = nullptr;
    RoleLabel *m_testResult = nullptr;
    QPointer<MCPBundleConfigSheet> m_sheet;
};

} // namespace pellox
