#pragma once

#include "AppModel/Boards/BoardSettingsSheetModel.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace pellox {

class BoardsViewModel;
struct SkillDefinition;

// A board's settings: its title and the skills every card session of the
// board prefers. A window-modal dialog 460 wide; nothing reaches the board
// until Save. The skill folders are read off the GUI thread once, as the
// sheet opens; a chosen skill whose file is gone shows no switch but stays
// chosen.
class BoardSettingsSheet : public QDialog
{
    Q_OBJECT
public:
    BoardSettingsSheet(BoardsViewModel &boards, const PersistedBoard &board, QWidget *parent);

    BoardSettingsSheetModel &model() { return m_model; }
    // The skill list has been read and shown.
    bool skillsRead() const { return m_skillsRead; }
    QList<QCheckBox *> skillSwitches() const { return m_switches; }

Q_SIGNALS:
    void skillsShown();

protected:
    void changeEvent(QEvent *event) override;

private:
    void showSkills(const QList<SkillDefinition> &skills);
    void tint();

    BoardSettingsSheetModel m_model;
    QLineEdit *m_title = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_none = nullptr;
    QVBoxLayout *m_switchRows = nullptr;
    QList<QCheckBox *> m_switches;
    QPushButton *m_save = nullptr;
    bool m_skillsRead = false;
};

} // namespace pellox
