/*
 * Declares a scrolling settings form built around a controller and a downloader, both held by
 * reference, so both must outlive the pane. The other widgets it keeps in fields are plain
 * pointers that start out null.
 */
#pragma once

#include "AppUI/Settings/SettingsForm.h"
#include "ModelKit/Backend.h"

#include <QHash>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace pellox {

class ModelDownloader;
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
    ModelsPane(ModelsPaneController &controller, ModelDownloader &downloader, QWidget *parent = nullptr);

private:
    void readDefaults();
    void readKeys();
    void readConnect();
    void readStatus(Backend backend);
    void addOnDeviceSection();
    void readDownloader();

    ModelsPaneController &m_controller;
    QList<QWidget *> m_backendRows;
    QComboBox *m_model = nullptr;
    QComboBox *m_effort = nullptr;
    // Both hashes are keyed by backend and may lack an entry: value() then returns null, while the
    // non-const operator[] would insert a null pointer under that backend.
    QHash<Backend, QLineEdit *> m_keyFields;
    QHash<Backend, RoleLabel *> m_keyStatuses;
    QPushButton *m_connect = nullptr;
    Kit::Spinner *m_connectSpinner = nullptr;
    QLabel *m_connectLabel = nullptr;
    RoleLabel *m_connectStatus = nullptr;
    ModelDownloader &m_downloader;
    QWidget *m_ready = nullptr;
    QWidget *m_needsRuntime = nullptr;
    QWidget *m_downloading = nullptr;
    QProgressBar *m_progress = nullptr;
    RoleLabel *m_progressLabel = nullptr;
    QWidget *m_downloadButton = nullptr;
    RoleLabel *m_outcome = nullptr;
};

} // namespace pellox
