#pragma once

#include "AppModel/Shell/NewSessionSheetModel.h"

#include <QDialog>
#include <QPointer>
#include <optional>

class QAbstractButton;
class QFileDialog;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace pellox {

class WorkspaceViewModel;

// The new-session sheet: a window-modal dialog of 560 by 600 over one
// presentation's NewSessionSheetModel. Escape cancels; Return creates the
// project, except inside the description, where it starts a new line.
class NewSessionSheet : public QDialog
{
    Q_OBJECT
public:
    NewSessionSheet(WorkspaceViewModel &workspace, QWidget *parent,
                    std::optional<QString> templatesDir = std::nullopt);

    NewSessionSheetModel &model() { return m_model; }

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    QWidget *buildProjectForm();
    QWidget *buildExistingForm();
    void refresh();
    void refreshRecent();

    NewSessionSheetModel m_model;
    QPushButton *m_projectMode = nullptr;
    QPushButton *m_existingMode = nullptr;
    QWidget *m_projectForm = nullptr;
    QWidget *m_existingForm = nullptr;
    QLineEdit *m_name = nullptr;
    QLabel *m_preview = nullptr;
    QLabel *m_location = nullptr;
    QList<QAbstractButton *> m_cards;
    QPlainTextEdit *m_description = nullptr;
    QWidget *m_recentField = nullptr;
    QVBoxLayout *m_recentRows = nullptr;
    QPushButton *m_create = nullptr;
    QPointer<QFileDialog> m_picker;
    bool m_done = false;
};

} // namespace pellox
