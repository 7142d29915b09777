#pragma once

#include "AppModel/Boards/NewCardSheetModel.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pellox {

class BoardsViewModel;

// The new-card sheet: a window-modal dialog of 460 by 310 over one
// presentation's NewCardSheetModel: a title, the board, its column and, when
// the board links folders, the folder the card's work targets. Escape
// cancels; Return creates the card while Create is enabled.
class NewCardSheet : public QDialog
{
    Q_OBJECT
public:
    NewCardSheet(BoardsViewModel &boards, std::optional<QUuid> initialBoardID, NewCardSheetModel::Created onCreated,
                 QWidget *parent);

    NewCardSheetModel &model() { return m_model; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void create();

    NewCardSheetModel m_model;
    QLineEdit *m_title = nullptr;
    QComboBox *m_board = nullptr;
    QComboBox *m_column = nullptr;
    QLabel *m_folderLabel = nullptr;
    QComboBox *m_folder = nullptr;
    QPushButton *m_create = nullptr;
    bool m_refreshing = false;
};

} // namespace pellox
