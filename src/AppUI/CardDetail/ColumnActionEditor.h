#pragma once

#include "AppModel/CardDetail/ColumnActionForm.h"
#include "AppModel/Shell/ColorRole.h"
#include "BoardKit/PersistedBoard.h"

#include <QDialog>
#include <QFrame>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace pellox {

class BoardsViewModel;
class RoleLabel;

// A radio-style row of the column action sheet: a tinted symbol tile, a
// title over a wrapping caption, and a check mark while selected. A click
// anywhere on the row runs its action; a selected row stays selected.
class OptionRow : public QFrame
{
    Q_OBJECT
public:
    OptionRow(const QString &icon, ColorRole tint, const QString &title, const QString &caption, bool selected,
              std::function<void()> action, QWidget *parent = nullptr);

    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    void setCaption(const QString &caption);
    QLabel *captionLabel() const;
    QString caption() const;
    QString title() const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QString m_icon;
    ColorRole m_tint;
    bool m_selected;
    std::function<void()> m_action;
    QLabel *m_tile = nullptr;
    RoleLabel *m_title = nullptr;
    RoleLabel *m_caption = nullptr;
    QLabel *m_check = nullptr;
};

// The sheet in which the user creates, changes or removes a column's action
// and its agent-moves flag. It edits a copy of the five values and writes
// them in one call when saved or removed; Cancel (or Escape) writes nothing.
class ColumnActionEditor : public QDialog
{
    Q_OBJECT
public:
    ColumnActionEditor(BoardsViewModel &boards, const PersistedBoard &board, const Column &column,
                       QWidget *parent = nullptr);

    const ColumnActionForm &form() const { return m_form; }
    QPlainTextEdit *instructionEditor() const { return m_instruction; }
    QLabel *placeholder() const { return m_placeholder; }
    OptionRow *eachCardRow() const { return m_eachCard; }
    OptionRow *allCardsRow() const { return m_allCards; }
    OptionRow *onEntryRow() const { return m_onEntry; }
    OptionRow *manualRow() const { return m_manual; }
    QCheckBox *agentMovesBox() const { return m_agentMoves; }
    QComboBox *directoryPicker() const { return m_directory; }
    QWidget *batchDirectorySection() const { return m_batchSection; }
    RoleLabel *summary() const { return m_summary; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *removeButton() const { return m_remove; }
    QPushButton *cancelButton() const { return m_cancel; }

    void save();
    void removeAction();

private:
    void setScope(ColumnAction::Scope scope);
    void setTrigger(ColumnAction::Trigger trigger);
    void readForm();
    void changedOver();

    BoardsViewModel &m_boards;
    PersistedBoard m_board;
    Column m_column;
    ColumnActionForm m_form;

    QPlainTextEdit *m_instruction = nullptr;
    QLabel *m_placeholder = nullptr;
    OptionRow *m_eachCard = nullptr;
    OptionRow *m_allCards = nullptr;
    OptionRow *m_onEntry = nullptr;
    OptionRow *m_manual = nullptr;
    QCheckBox *m_agentMoves = nullptr;
    QWidget *m_agentMovesRow = nullptr;
    QWidget *m_batchSection = nullptr;
    QComboBox *m_directory = nullptr;
    RoleLabel *m_summary = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace pellox
