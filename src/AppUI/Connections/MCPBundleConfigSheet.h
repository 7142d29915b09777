#pragma once

#include "AppModel/Connections/MCPBundleConfigSheetController.h"

#include <QDialog>
#include <QPointer>

class QPushButton;

namespace pellox {

// The window-modal sheet in which an MCP bundle's settings are filled in:
// one block per setting (a switch for a boolean, a text field otherwise,
// masked when sensitive), the trust switch, Cancel and Save (Ctrl+Return).
// Takes the controller over; closing it any way but Save cancels.
class MCPBundleConfigSheet : public QDialog
{
    Q_OBJECT
public:
    MCPBundleConfigSheet(MCPBundleConfigSheetController *controller, QWidget *parent);

    // A sheet on `window` over a new controller, opened.
    static MCPBundleConfigSheet *present(QWidget *window, QString title, BundleManifest manifest,
                                         QMap<QString, QString> initial, MCPBundleConfigSheetController::OnSave onSave,
                                         MCPBundleConfigSheetController::OnCancel onCancel,
                                         QStringList keptSecrets = {});
    // Closes and forgets the sheet, if any.
    static void dismiss(QPointer<MCPBundleConfigSheet> &sheet);
    MCPBundleConfigSheetController &controller() const { return *m_controller; }

    void reject() override;

private:
    void readState();

    MCPBundleConfigSheetController *m_controller;
    QPushButton *m_save = nullptr;
    bool m_saved = false;
};

} // namespace pellox
