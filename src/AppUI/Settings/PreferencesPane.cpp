/*
 * Builds the preference controls and keeps them in step with the profile held by the controller.
 * Data runs in a loop: a user's action goes through edit(), which hands a changed copy of the
 * profile to the controller, and the controller's changed signal leads to read(), which fills the
 * controls from the profile again. Switches and pickers register themselves in lists as they are
 * built, and read() walks those lists. It also dereferences the verbosity, apply and status
 * widgets, so it may run only once all of them exist.
 */
#include "AppUI/Settings/PreferencesPane.h"

#include "AppModel/Settings/PreferencesPaneController.h"
#include "AppUI/Kit/Spinner.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pellox {

using Profile = PreferenceProfile;

PreferencesPane::PreferencesPane(PreferencesPaneController &controller, QWidget *parent)
    : SettingsForm(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("preferencesPane"));

    {
        QVBoxLayout *rows = addSection(QStringLiteral("About you"), QStringLiteral("preferences.aboutYou"));
        picker<Profile::ResponseLanguage>(rows, QStringLiteral("Response language"),
                                          QStringLiteral("preferences.responseLanguage"), &Profile::responseLanguage,
                                          [](Profile::ResponseLanguage value) { return label(value); });
        picker<Profile::Background>(rows, QStringLiteral("Your background"), QStringLiteral("preferences.background"),
                                    &Profile::background, [](Profile::Background value) { return label(value); });
        rows->addWidget(caption(PreferencesPaneController::aboutYouCaption()));
    }

    {
        QVBoxLayout *rows = addSection(QStringLiteral("Communication"), QStringLiteral("preferences.communication"));
        auto *line = new QHBoxLayout;
        line->addWidget(new QLabel(QStringLiteral("Verbosity")));
        line->addStretch(1);
        // Exclusive, so checking one button unchecks the one before it; read() relies on this and
        // only ever checks.
        m_verbosity = new QButtonGroup(this);
        m_verbosity->setExclusive(true);
        for (Profile::Verbosity choice : Profile::allCases<Profile::Verbosity>()) {
            auto *button = new QPushButton(PreferencesPaneController::verbosityLabel(choice));
            button->setObjectName(QStringLiteral("preferences.verbosity.") + toString(choice));
            button->setCheckable(true);
            // The button's id is the enum value itself, so idClicked casts straight back to a
            // Verbosity and read() finds the button with the same cast.
            m_verbosity->addButton(button, static_cast<int>(choice));
            line->addWidget(button);
        }
        // idClicked comes from a click and not from setChecked(), so only the user's choice is
        // written.
        connect(m_verbosity, &QButtonGroup::idClicked, this, [this](int id) {
            edit([id](Profile &prefs) { prefs.verbosity = static_cast<Profile::Verbosity>(id); });
        });
        rows->addLayout(line);
        addSwitch(rows, QStringLiteral("Explain reasoning for non-trivial decisions"),
                  QStringLiteral("preferences.explainReasoning"), &Profile::explainReasoning);
    }

    {
        QVBoxLayout *rows = addSection(QStringLiteral("Workflow"), QStringLiteral("preferences.workflow"));
        addSwitch(rows, QStringLiteral("Plan before large changes"), QStringLiteral("preferences.planBeforeBigChanges"),
                  &Profile::planBeforeBigChanges);
        addSwitch(rows, QStringLiteral("Verify (build/tests) before done"),
                  QStringLiteral("preferences.verifyBeforeDone"), &Profile::verifyBeforeDone);
        addSwitch(rows, QStringLiteral("Ask before risky commands or installs"),
                  QStringLiteral("preferences.askBeforeRisky"), &Profile::askBeforeRisky);
        addSwitch(rows, QStringLiteral("Small, atomic commits"), QStringLiteral("preferences.smallCommits"),
                  &Profile::smallCommits);
    }

    {
        QVBoxLayout *rows = addSection(QStringLiteral("Code style & defaults"), QStringLiteral("preferences.codeStyle"));
        addSwitch(rows, QStringLiteral("Match existing project style"), QStringLiteral("preferences.matchProjectStyle"),
                  &Profile::matchProjectStyle);
        addSwitch(rows, QStringLiteral("Descriptive names over abbreviations"),
                  QStringLiteral("preferences.descriptiveNames"), &Profile::descriptiveNames);
        addSwitch(rows, QStringLiteral("Type annotations where supported"),
                  QStringLiteral("preferences.typeAnnotations"), &Profile::typeAnnotations);
        addSwitch(rows, QStringLiteral("Comment non-obvious logic"), QStringLiteral("preferences.thoroughComments"),
                  &Profile::thoroughComments);
        picker<Profile::Language>(rows, QStringLiteral("Default language for new work"),
                                  QStringLiteral("preferences.defaultLanguage"), &Profile::defaultLanguage,
                                  [](Profile::Language value) { return label(value); });

        // The button has no text of its own: spinner and label sit in a layout inside it, so that
        // the spinner can appear beside the words while an apply is running.
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        m_apply = new QPushButton;
        m_apply->setObjectName(QStringLiteral("preferences.apply"));
        auto *inside = new QHBoxLayout(m_apply);
        inside->setContentsMargins(10, 0, 10, 0);
        inside->setSpacing(6);
        inside->setAlignment(Qt::AlignCenter);
        m_applySpinner = new Kit::Spinner(m_apply, 12);
        inside->addWidget(m_applySpinner, 0, Qt::AlignVCenter);
        m_applyLabel = new QLabel;
        // Mouse events over the words reach the button beneath, as if the label were not there.
        m_applyLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        inside->addWidget(m_applyLabel, 0, Qt::AlignVCenter);
        m_apply->setMinimumHeight(28);
        // The press returns at once; the apply runs on the event loop.
        connect(m_apply, &QPushButton::clicked, this, [this] { m_controller.startApply(); });
        line->addWidget(m_apply);
        // Starts empty; read() fills it and hides it while there is no status, so no blank label
        // stays in the row.
        m_status = new RoleLabel(QString(), Kit::TextStyle::caption, ColorRole::green);
        m_status->setObjectName(QStringLiteral("preferences.status"));
        m_status->setWordWrap(true);
        line->addWidget(m_status, 1);
        rows->addLayout(line);
        rows->addWidget(caption(PreferencesPaneController::applyCaption()));
    }
    // Comes after the last section, because it adds the stretch that ends the column.
    finish();

    // From here each change reported by the controller refreshes the whole pane, whether it began
    // in a control here or elsewhere.
    connect(&controller, &PreferencesPaneController::changed, this, &PreferencesPane::read);
    // The first fill. It stays at the end of the constructor, since read() uses widgets created in
    // the sections above.
    read();
}

// Applies one change to a copy of the controller's current profile and hands the whole copy back.
// Starting from the current profile, not from one kept in the pane, means the fields that `change`
// leaves alone go back with their latest values. `change` is called before this returns, so
// callers may capture locals by reference.
void PreferencesPane::edit(const std::function<void(PreferenceProfile &)> &change)
{
    PreferenceProfile prefs = m_controller.prefs();
    change(prefs);
    m_controller.setPrefs(prefs);
}

void PreferencesPane::addSwitch(QVBoxLayout *rows, const QString &text, const QString &name,
                                bool PreferenceProfile::*field)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(name);
    // toggled also fires when code changes the box, unlike clicked. That is why read() must block
    // the box's signals: otherwise filling the pane would call edit() for each switch whose state
    // differs.
    connect(box, &QCheckBox::toggled, this, [this, field](bool on) { edit([&](Profile &prefs) { prefs.*field = on; }); });
    // Without this entry the switch would still write its field, but read() would never fill it.
    m_switches.append({box, field});
    rows->addWidget(box);
}

// Adds a labelled combo box with one option per case of E, bound to one field of the profile. Each
// option carries its enum value as item data, and both directions go through that data and not the
// row index, so the order of allCases() need not match the numeric values. With cases valued 0, 2
// and 5, picking the third row (index 2) stores 5, and reading 5 back selects index 2.
template<typename E>
QComboBox *PreferencesPane::picker(QVBoxLayout *rows, const QString &text, const QString &name,
                                   E PreferenceProfile::*field, const std::function<QString(E)> &optionText)
{
    auto *line = new QHBoxLayout;
    line->addWidget(new QLabel(text));
    line->addStretch(1);
    auto *box = new QComboBox;
    box->setObjectName(name);
    box->setAccessibleName(text);
    for (E value : Profile::allCases<E>())
        box->addItem(optionText(value), static_cast<int>(value));
    // activated is sent for a user's choice and not for setCurrentIndex(), so it fires even when
    // the option already shown is picked again.
    connect(box, &QComboBox::activated, this, [this, box, field](int index) {
        const auto value = static_cast<E>(box->itemData(index).toInt());
        edit([&](Profile &prefs) { prefs.*field = value; });
    });
    // The closure remembers E, which lets one list hold the readers of pickers for different enum
    // types. It asks the controller for the profile on each run, so it holds no stale value. If no
    // option carries the field's value, findData() returns -1 and the box shows no selection.
    m_pickerReads.append([this, box, field] {
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(box->findData(static_cast<int>(m_controller.prefs().*field)));
    });
    line->addWidget(box);
    rows->addLayout(line);
    return box;
}

// Brings every control in line with the controller: the switches, the pickers, the verbosity
// buttons, then the apply button and its status. It may run at any time after construction and can
// be repeated freely, as it writes nothing back.
void PreferencesPane::read()
{
    const PreferenceProfile &prefs = m_controller.prefs();
    for (const Switch &item : m_switches) {
        const QSignalBlocker quiet(item.box);
        item.box->setChecked(prefs.*item.field);
    }
    for (const auto &readPicker : m_pickerReads)
        readPicker();
    // A value with no matching button gives null here, and the buttons then keep their present
    // state. The blocker sits on the group because that is the object the pane listens to.
    if (QAbstractButton *button = m_verbosity->button(static_cast<int>(prefs.verbosity))) {
        const QSignalBlocker quiet(m_verbosity);
        button->setChecked(true);
    }

    const bool generating = m_controller.isGenerating();
    // Disabled while generating, so a second press cannot start another apply until the controller
    // reports that the first has ended.
    m_apply->setEnabled(!generating);
    m_applySpinner->setVisible(generating);
    m_applyLabel->setText(generating ? PreferencesPaneController::generatingLabel()
                                     : PreferencesPaneController::applyLabel());
    // The label is a child of its own: the button is read by the same words.
    m_apply->setAccessibleName(m_applyLabel->text());
    // The button's own size hint does not count the layout inside it, so the width is set by hand
    // and again after each text change. A label 80 wide gives 104 when idle: 80, the two side
    // margins of 10 and 4 to spare. While generating it gives 122, the 18 more matching the
    // spinner's 12 and the spacing of 6.
    m_apply->setMinimumWidth(m_applyLabel->sizeHint().width() + (generating ? 42 : 24));
    const QString status = m_controller.prefsStatus();
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
}

} // namespace pellox
