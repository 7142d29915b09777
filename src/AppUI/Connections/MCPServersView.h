#pragma once

#include "AppUI/Settings/SettingsForm.h"

#include <QHash>
#include <QPointer>

class QAbstractButton;
class QVBoxLayout;

namespace pellox {

class FolderProblemBanner;
class MCPBundleConfigSheet;
class MCPCoordinator;
class MCPServerRow;
class MCPServersViewController;

// The MCP Servers tab: layout and wiring of MCPServersViewController, with a
// row per configured server. The list is read anew each time it is shown.
class MCPServersView : public SettingsForm
{
    Q_OBJECT
public:
    explicit MCPServersView(QWidget *parent = nullptr);
    MCPServersView(MCPCoordinator &coordinator, QWidget *parent = nullptr);
    MCPServersViewController &controller() const { return *m_controller; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void readIcons();
    void readNote();
    void readRows();
    void readPending();
    // A window-modal picker of one file; its flag is set while it is open.
    void openPicker(const QString &objectName, const QString &title, const QString &filter,
                    void (MCPServersViewController::*setOpen)(bool),
                    void (MCPServersViewController::*picked)(QString));

    MCPServersViewController *m_controller;
    QAbstractButton *m_install = nullptr;
    QAbstractButton *m_import = nullptr;
    QAbstractButton *m_reconnect = nullptr;
    RoleLabel *m_note = nullptr;
    RoleLabel *m_none = nullptr;
    // Over the pane while the server file's folder cannot hold it.
    FolderProblemBanner *m_folderBanner = nullptr;
    // The row that says the server file cannot be read, while it cannot.
    QWidget *m_unreadable = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QHash<QString, MCPServerRow *> m_rowWidgets;
    QPointer<MCPBundleConfigSheet> m_sheet;
};

} // namespace pellox
