#pragma once

#include "AppModel/CardDetail/NewBoardForm.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QUuid>
#include <functional>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace pellox {

class BoardsViewModel;
class RoleLabel;

// The sheet in which the user creates a board: a title, a starter template
// (its summary and columns shown), the template's suggested skills as
// switches, and the folders its cards run in. Create asks the boards model
// for the board, tells `onCreated` its id and closes; while that runs Create
// stays disabled, so a second Return makes no second board.
class NewBoardSheet : public QDialog
{
    Q_OBJECT
public:
    NewBoardSheet(BoardsViewModel &boards, std::function<void(QUuid)> onCreated, QWidget *parent = nullptr);

    const NewBoardForm &form() const { return m_form; }
    QLineEdit *titleField() const { return m_title; }
    QComboBox *templatePicker() const { return m_template; }
    QPushButton *createButton() const { return m_create; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *addFolderButton() const { return m_addFolder; }
    RoleLabel *aboutText() const { return m_about; }
    RoleLabel *columnsText() const { return m_columns; }
    QWidget *skillsSection() const { return m_skills; }
    QList<QCheckBox *> skillSwitches() const { return m_skillSwitches; }
    QStringList shownFolders() const;

    // The folder chooser, window-modal; a chosen folder is added cleaned.
    QFileDialog *openFolderPicker();
    void addFolder(const QString &path);
    void removeFolder(const QString &path);
    void create();

private:
    static QCoro::Task<> createIn(QPointer<NewBoardSheet> self, QPointer<BoardsViewModel> boards, QString templateID,
                                  QString title, QStringList directories, QStringList skills);
    void readTemplate();
    void readFolders();
    void readTabOrder();
    void readCreate();

    BoardsViewModel &m_boards;
    std::function<void(QUuid)> m_onCreated;
    NewBoardForm m_form;

    QLineEdit *m_title = nullptr;
    QComboBox *m_template = nullptr;
    RoleLabel *m_about = nullptr;
    RoleLabel *m_columns = nullptr;
    QWidget *m_skills = nullptr;
    QWidget *m_skillsHeading = nullptr;
    QVBoxLayout *m_skillRows = nullptr;
    QList<QCheckBox *> m_skillSwitches;
    RoleLabel *m_noFolder = nullptr;
    QVBoxLayout *m_folderRows = nullptr;
    QList<QWidget *> m_folderWidgets;
    QPushButton *m_addFolder = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_create = nullptr;
    QPointer<QFileDialog> m_folderPicker;
};

} // namespace pellox
