#pragma once

#include "AppUI/Settings/SettingsForm.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPushButton;
class QLabel;
class QVBoxLayout;

namespace pellox {

class AppUpdater;
class GeneralPaneController;

// The General pane: layout and wiring of GeneralPaneController. Controls are
// filled with their signals blocked, so showing the pane writes nothing.
class GeneralPane : public SettingsForm
{
    Q_OBJECT
public:
    // `updater` none: the application's one.
    explicit GeneralPane(GeneralPaneController &controller, QWidget *parent = nullptr, AppUpdater *updater = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void aboutSection();
    void readNotifications();
    // The tinted icons, drawn again for the palette of the moment.
    void readIcons();
    void storageSection();
    void readStorage();
    void confirmPurge();
    void diagnosticsSection();
    void readDiagnostics();
    void pickFolder();
    void markSchemeSegments();
    void readHome();
    void readPermissions();
    QWidget *permissionRow(const QString &name, const QString &objectName, void (GeneralPaneController::*grant)());

    GeneralPaneController &m_controller;
    AppUpdater &m_updater;
    QButtonGroup *m_schemeSegments = nullptr;
    QLabel *m_folderIcon = nullptr;
    QLabel *m_homePath = nullptr;
    QWidget *m_permissions = nullptr;
    QVBoxLayout *m_permissionRows = nullptr;
    QLabel *m_notificationIcon = nullptr;
    RoleLabel *m_notificationStatus = nullptr;
    QWidget *m_notificationRow = nullptr;
    RoleLabel *m_notificationError = nullptr;
    QWidget *m_notificationErrorRow = nullptr;
    QLabel *m_notificationErrorIcon = nullptr;
    QComboBox *m_purgeAge = nullptr;
    QPushButton *m_purgeButton = nullptr;
    QWidget *m_purgeSpinner = nullptr;
    RoleLabel *m_storageCaption = nullptr;
    RoleLabel *m_purgeStatus = nullptr;
    QCheckBox *m_feedbackFull = nullptr;
    QPushButton *m_bundleButton = nullptr;
    QWidget *m_bundleSpinner = nullptr;
    RoleLabel *m_noSession = nullptr;
    RoleLabel *m_feedbackStatus = nullptr;
};

} // namespace pellox
