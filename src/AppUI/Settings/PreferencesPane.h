#pragma once

#include "AgentCore/PreferenceProfile.h"
#include "AppUI/Settings/SettingsForm.h"

#include <QList>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pellox {

class PreferencesPaneController;
namespace Kit {
class Spinner;
}

// The Preferences pane: layout and wiring of PreferencesPaneController. Every
// control writes its field of the profile at once; controls are filled with
// their signals blocked, so showing the pane writes nothing.
class PreferencesPane : public SettingsForm
{
    Q_OBJECT
public:
    explicit PreferencesPane(PreferencesPaneController &controller, QWidget *parent = nullptr);

private:
    // A switch bound to one Boolean field of the profile.
    struct Switch {
        QCheckBox *box;
        bool PreferenceProfile::*field;
    };

    void read();
    void edit(const std::function<void(PreferenceProfile &)> &change);
    void addSwitch(QVBoxLayout *rows, const QString &text, const QString &name, bool PreferenceProfile::*field);
    template<typename E>
    QComboBox *picker(QVBoxLayout *rows, const QString &text, const QString &name, E PreferenceProfile::*field,
                      const std::function<QString(E)> &optionText);

    PreferencesPaneController &m_controller;
    QList<Switch> m_switches;
    QList<std::function<void()>> m_pickerReads;
    QButtonGroup *m_verbosity = nullptr;
    QPushButton *m_apply = nullptr;
    Kit::Spinner *m_applySpinner = nullptr;
    QLabel *m_applyLabel = nullptr;
    RoleLabel *m_status = nullptr;
};

} // namespace pellox
