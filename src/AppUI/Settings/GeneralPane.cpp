/*
 * Builds the general settings pane once, section by section, and afterwards updates its widgets in
 * place. Each section writes the user's choices to the controller, or to the updater for automatic
 * updates. The read... methods go the other way: they copy the present values into the widgets,
 * once at construction and again when a connected signal, a showing of the pane or a change of
 * palette calls for it. Most sections are laid out in the constructor, the others in methods of
 * their own, and readIcons() runs after them because it touches widgets from several sections.
 */
#include "AppUI/Settings/GeneralPane.h"

#include "AppModel/Boards/BoardNotifier.h"
#include "AppModel/Settings/AppUpdater.h"
#include "AppModel/Settings/GeneralPaneController.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Spinner.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Settings/UpdaterViews.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace pellox {

namespace {

// The path shown on one line, its middle elided when too wide.
class ElidedPath : public QLabel
{
public:
    using QLabel::QLabel;
    // Keeps the path apart from QLabel's own text, which stays empty, so that paintEvent() can
    // shorten it to fit. The tooltip carries the path in full.
    void setPath(const QString &path)
    {
        m_path = path;
        setToolTip(path);
        update();
    }
    QString path() const { return m_path; }
    // A small fixed width lets the window shrink below the length of the path; the elision makes
    // up for the lost room.
    QSize minimumSizeHint() const override { return {40, fontMetrics().height()}; }
    // Measured from m_path, since the base class would measure the empty label text.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_path), fontMetrics().height()}; }

protected:
    // Shortens the path for the present width at each paint, so a resize needs no further work.
    // QLabel's own painting is not called, as it has no text to add.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(m_path, Qt::ElideMiddle, width()));
    }

private:
    // The whole path, not the shortened one; empty until setPath() is first called.
    QString m_path;
};

// Makes a checkbox that already shows the stored value. Callers connect to toggled after this
// returns, so building the pane does not write settings back to where they were just read from.
QCheckBox *toggle(const QString &text, bool on, const QString &objectName)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(objectName);
    const QSignalBlocker quiet(box);
    box->setChecked(on);
    return box;
}

} // namespace

// The sections appear in the order they are built here. Without an updater passed in, the shared
// one is used. The controller and the updater are held by reference and must outlive the pane.
GeneralPane::GeneralPane(GeneralPaneController &controller, QWidget *parent, AppUpdater *updater)
    : SettingsForm(parent), m_controller(controller), m_updater(updater ? *updater : AppUpdater::shared())
{
    setObjectName(QStringLiteral("generalPane"));

    aboutSection();

    // Default working directory.
    {
        QVBoxLayout *rows = addSection(QStringLiteral("Default working directory"));
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        m_folderIcon = new QLabel;
        m_folderIcon->setObjectName(QStringLiteral("general.homeIcon"));
        line->addWidget(m_folderIcon);
        // Held as ElidedPath here to set it up, and stored in m_homePath, from which readHome()
        // casts it back.
        auto *path = new ElidedPath;
        path->setObjectName(QStringLiteral("general.homePath"));
        path->setFont(Kit::font(Kit::TextStyle::callout));
        // With the stretch on the next lines, the path takes the free width and the button stays
        // at the right edge.
        path->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_homePath = path;
        line->addWidget(path, 1);
        auto *change = new QPushButton(QStringLiteral("Change…"));
        change->setObjectName(QStringLiteral("general.changeHome"));
        connect(change, &QPushButton::clicked, this, &GeneralPane::pickFolder);
        line->addWidget(change);
        rows->addLayout(line);
        rows->addWidget(
            caption(QStringLiteral("New sessions start here. You can also pick a folder when creating a session.")));
        // Needs m_homePath, which was set just above.
        readHome();
    }

    // Appearance.
    {
        QVBoxLayout *rows = addSection(QStringLiteral("Appearance"));
        auto *line = new QHBoxLayout;
        line->addWidget(new QLabel(QStringLiteral("Color scheme")));
        line->addStretch(1);
        auto *group = new QButtonGroup(this);
        group->setObjectName(QStringLiteral("general.colorScheme"));
        m_schemeSegments = group;
        for (ColorSchemePreference choice : ColorSchemePreferences::allCases()) {
            auto *button = new QPushButton(ColorSchemePreferences::displayName(choice));
            button->setObjectName(QStringLiteral("general.colorScheme.") + toString(choice));
            button->setCheckable(true);
            button->setChecked(choice == controller.colorSchemePref());
            // The enum's number serves as the button's id, and the click handler below casts it
            // back.
            group->addButton(button, static_cast<int>(choice));
            line->addWidget(button);
        }
        group->setExclusive(true);
        // idClicked reports the user's clicks and not setChecked(), so marking a segment from code
        // does not write the setting.
        connect(group, &QButtonGroup::idClicked, this, [this](int id) {
            const auto choice = static_cast<ColorSchemePreference>(id);
            // A click on the segment that is already selected is reported too; the test keeps it
            // from setting the same value again.
            if (choice != m_controller.colorSchemePref())
                m_controller.setColorSchemePref(choice);
        });
        // One change of segment fires this twice, for the button switched off and for the one
        // switched on. markSchemeSegments() sets every button from its present state, so the
        // repeat does no harm.
        connect(group, &QButtonGroup::idToggled, this, [this] { markSchemeSegments(); });
        rows->addLayout(line);
        // Needed once by hand, because the first segment was checked before the connection above
        // existed.
        markSchemeSegments();
        rows->addWidget(caption(GeneralPaneController::appearanceCaption()));
        auto *tray = toggle(QStringLiteral("Show the tray icon"), controller.showMenuBarIcon(),
                            QStringLiteral("general.showMenuBarIcon"));
        connect(tray, &QCheckBox::toggled, this, [this](bool on) { m_controller.setShowMenuBarIcon(on); });
        rows->addWidget(tray);
        // The caption depends on whether the desktop has a tray at this moment; it is chosen once,
        // while the pane is built.
        rows->addWidget(caption(GeneralPaneController::trayCaption(QSystemTrayIcon::isSystemTrayAvailable())));
    }

    // Worktrees.
    {
        QVBoxLayout *rows = addSection(QStringLiteral("Worktrees"));
        auto *box = toggle(QStringLiteral("Always use worktrees"), controller.alwaysWorktrees(),
                           QStringLiteral("general.alwaysWorktrees"));
        connect(box, &QCheckBox::toggled, this, [this](bool on) { m_controller.setAlwaysWorktrees(on); });
        rows->addWidget(box);
        rows->addWidget(caption(QStringLiteral(
            "When on, every new session on a git repo runs in its own isolated worktree (even the first one on a "
            "repo). Off by default — the first session works directly in the folder, and only a second session on "
            "the same repo auto-isolates. You can always isolate the current session with /worktree.")));
    }

    // Browser.
    {
        QVBoxLayout *rows = addSection(QStringLiteral("Browser"));
        auto *box = toggle(QStringLiteral("Show the browser window"), controller.showBrowser(),
                           QStringLiteral("general.showBrowser"));
        connect(box, &QCheckBox::toggled, this, [this](bool on) { m_controller.setShowBrowser(on); });
        rows->addWidget(box);
        rows->addWidget(caption(QStringLiteral(
            "The agent's browser tools open a visible browser with a saved profile — log into sites once, watch and "
            "collaborate, and get reliable search. Off = headless + private. Takes effect on the next session.")));
    }

    // Desktop control.
    {
        QVBoxLayout *rows = addSection(QStringLiteral("Desktop control"));
        auto *box = toggle(QStringLiteral("Let the agent control the desktop"), controller.desktopControl(),
                           QStringLiteral("general.desktopControl"));
        connect(box, &QCheckBox::toggled, this, [this](bool on) { m_controller.setDesktopControl(on); });
        rows->addWidget(box);
        rows->addWidget(caption(GeneralPaneController::desktopCaption()));
        // A container for the permission rows, so that they can be hidden together when desktop
        // control is off.
        m_permissions = new QWidget;
        m_permissions->setObjectName(QStringLiteral("general.permissions"));
        m_permissionRows = new QVBoxLayout(m_permissions);
        m_permissionRows->setContentsMargins(0, 4, 0, 0);
        rows->addWidget(m_permissions);
        // Filled once here, then again at either of the two signals below: one for the
        // controller's settings, one for the permissions.
        readPermissions();
        connect(&controller, &GeneralPaneController::changed, this, &GeneralPane::readPermissions);
        connect(&controller, &GeneralPaneController::permissionsChanged, this, &GeneralPane::readPermissions);
    }

    // Notifications.
    {
        QVBoxLayout *rows = addSection(QStringLiteral("Notifications"), QStringLiteral("general.notifications"));
        auto *box = toggle(QStringLiteral("Notify me about approvals and activity"), controller.boardNotifications(),
                           QStringLiteral("general.boardNotifications"));
        connect(box, &QCheckBox::toggled, this, [this](bool on) { m_controller.setBoardNotifications(on); });
        rows->addWidget(box);
        rows->addWidget(caption(GeneralPaneController::notificationsCaption()));
        // The icon and text sit in a widget because a layout can't be hidden as a whole. The error
        // row below is made the same way, and the two are shown or hidden separately.
        m_notificationRow = new QWidget;
        auto *line = new QHBoxLayout(m_notificationRow);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        m_notificationIcon = new QLabel;
        line->addWidget(m_notificationIcon);
        // The text and colour are placeholders; readNotifications() sets both when there is a
        // status to show.
        m_notificationStatus = new RoleLabel(QString(), Kit::TextStyle::caption, ColorRole::green);
        m_notificationStatus->setObjectName(QStringLiteral("general.notificationStatus"));
        line->addWidget(m_notificationStatus, 1);
        rows->addWidget(m_notificationRow);
        m_notificationErrorRow = new QWidget;
        auto *errorLine = new QHBoxLayout(m_notificationErrorRow);
        errorLine->setContentsMargins(0, 0, 0, 0);
        errorLine->setSpacing(6);
        m_notificationErrorIcon = new QLabel;
        m_notificationErrorIcon->setObjectName(QStringLiteral("general.notificationErrorSymbol"));
        // Aligned to the top so that the symbol stays beside the first line when a long error
        // wraps.
        errorLine->addWidget(m_notificationErrorIcon, 0, Qt::AlignTop);
        m_notificationError = new RoleLabel(QString(), Kit::TextStyle::caption, ColorRole::orange);
        m_notificationError->setObjectName(QStringLiteral("general.notificationError"));
        m_notificationError->setWordWrap(true);
        errorLine->addWidget(m_notificationError, 1);
        rows->addWidget(m_notificationErrorRow);
        connect(&controller, &GeneralPaneController::notificationStatusChanged, this,
                &GeneralPane::readNotifications);
        readNotifications();
    }
    storageSection();
    diagnosticsSection();
    // Must follow storageSection() and diagnosticsSection(), which make the purge and bundle
    // buttons whose icons it sets.
    readIcons();
    finish();
}

// Shows the version, and below it either a note that updates are off here or the controls for
// them. Which of the two is decided once, when the pane is built.
void GeneralPane::aboutSection()
{
    QVBoxLayout *rows = addSection(QStringLiteral("About"), QStringLiteral("general.about"));
    auto *line = new QHBoxLayout;
    line->addWidget(new QLabel(QStringLiteral("Version")));
    line->addStretch(1);
    auto *version = new RoleLabel(QStringLiteral("pellox ") + m_updater.versionString(), Kit::TextStyle::body,
                                  ColorRole::secondary);
    version->setObjectName(QStringLiteral("general.version"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(version);
    rows->addLayout(line);
    // With an inactive updater the section ends here: no checkbox is made and nothing is connected
    // to the updater.
    if (!m_updater.isActive()) {
        auto *off = new RoleLabel(QStringLiteral("Automatic updates run in the installed app."), Kit::TextStyle::callout,
                                  ColorRole::secondary);
        off->setObjectName(QStringLiteral("general.updatesOff"));
        off->setWordWrap(true);
        rows->addWidget(off);
        return;
    }
    auto *automatic = toggle(QStringLiteral("Automatically check for updates"),
                             m_updater.automaticallyChecksForUpdates(), QStringLiteral("general.automaticUpdates"));
    connect(automatic, &QCheckBox::toggled, &m_updater, &AppUpdater::setAutomaticallyChecksForUpdates);
    // The way back from the updater to the box, for a setting changed elsewhere. The blocker stops
    // setChecked() from sending the value to the updater again, and using the box as context ends
    // the connection when the box goes.
    connect(&m_updater, &AppUpdater::automaticallyChecksForUpdatesChanged, automatic, [automatic](bool on) {
        const QSignalBlocker quiet(automatic);
        automatic->setChecked(on);
    });
    rows->addWidget(automatic);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(new CheckForUpdatesButton(m_updater));
    buttons->addStretch(1);
    rows->addLayout(buttons);
}

// Draws the icons again in the colours of the present palette. An icon keeps the colours it was
// drawn with, so this runs at the end of construction and at each palette change. The folder label
// and both buttons must exist by then.
void GeneralPane::readIcons()
{
    m_folderIcon->setPixmap(Kit::icon(QStringLiteral("folder"), ColorRole::secondary, this, 16));
    m_purgeButton->setIcon(Kit::symbolIcon(QStringLiteral("trash"), Kit::color(ColorRole::red, this)));
    m_bundleButton->setIcon(Kit::symbolIcon(QStringLiteral("ladybug"), Kit::color(ColorRole::primary, this)));
    // The notification icons depend on the status as well as on the palette, so their own reader
    // draws them.
    readNotifications();
}

// Runs after a change of segment and after a change of palette. Colours are read from the pane and
// set on the buttons, so this does not change the pane's own palette and start another round.
void GeneralPane::markSchemeSegments()
{
    // The selected segment in the accent of the pane's scheme: a pressed
    // button alone barely differs from the others in either scheme.
    const QPalette scheme = palette();
    for (QAbstractButton *button : m_schemeSegments->buttons()) {
        QPalette colors; // no role of its own: all follow the scheme
        if (button->isChecked()) {
            // Takes the accent of the active window and, as setColor() without a group does, sets
            // it for all groups. The selected segment therefore keeps its accent when the window
            // loses focus.
            colors.setColor(QPalette::Button, scheme.color(QPalette::Active, QPalette::Highlight));
            colors.setColor(QPalette::ButtonText, scheme.color(QPalette::Active, QPalette::HighlightedText));
        }
        button->setPalette(colors);
    }
}

// The base class sees the event first. A palette change then reaches the two things that hold
// colours of their own: the segments' palettes and the drawn icons.
void GeneralPane::changeEvent(QEvent *event)
{
    SettingsForm::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_schemeSegments)
        markSchemeSegments();
    // Icons are drawn in the scheme's colours: a scheme change draws them again.
    if (event->type() == QEvent::PaletteChange && m_folderIcon)
        readIcons();
}

// Builds the controls for deleting old archived sessions. The captions start empty and the spinner
// is left as made, because readStorage() at the end gives them all their first values.
void GeneralPane::storageSection()
{
    QVBoxLayout *rows = addSection(QStringLiteral("Storage"), QStringLiteral("general.storage"));
    auto *line = new QHBoxLayout;
    line->addWidget(new QLabel(QStringLiteral("Delete archived sessions older than")));
    line->addStretch(1);
    m_purgeAge = new QComboBox;
    m_purgeAge->setObjectName(QStringLiteral("general.purgeAge"));
    m_purgeAge->setAccessibleName(QStringLiteral("Delete archived sessions older than"));
    // Each entry carries its number of days as item data. Both directions go by that number and
    // not by the position or the label, so options can be reordered freely.
    for (const auto &option : GeneralPaneController::purgeAgeOptions())
        m_purgeAge->addItem(option.label, option.days);
    line->addWidget(m_purgeAge);
    rows->addLayout(line);
    // activated is sent when the user picks an entry, not when code sets the index, so
    // readStorage() does not write the age back.
    connect(m_purgeAge, &QComboBox::activated, this,
            [this](int index) { m_controller.setPurgeAgeDays(m_purgeAge->itemData(index).toInt()); });

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_purgeButton = new QPushButton(QStringLiteral("Delete now…"));
    m_purgeButton->setObjectName(QStringLiteral("general.purge"));
    connect(m_purgeButton, &QPushButton::clicked, this, &GeneralPane::confirmPurge);
    buttons->addWidget(m_purgeButton);
    // Stays in the layout throughout; readStorage() shows it while a purge is running.
    m_purgeSpinner = new Kit::Spinner(nullptr, 12);
    buttons->addWidget(m_purgeSpinner);
    buttons->addStretch(1);
    rows->addLayout(buttons);
    m_storageCaption = caption(QString());
    m_storageCaption->setObjectName(QStringLiteral("general.storageCaption"));
    rows->addWidget(m_storageCaption);
    m_purgeStatus = caption(QString());
    m_purgeStatus->setObjectName(QStringLiteral("general.purgeStatus"));
    rows->addWidget(m_purgeStatus);

    connect(&m_controller, &GeneralPaneController::storageChanged, this, &GeneralPane::readStorage);
    // The archive can change outside this pane, which affects what there is to delete, so the
    // workspace's signal leads to the same reader.
    connect(&m_controller.workspace(), &WorkspaceViewModel::archivedChanged, this, &GeneralPane::readStorage);
    readStorage();
}

// Copies the controller's storage state into the widgets. It can be called at any time after
// storageSection() has made them, and calling it twice gives the same result.
void GeneralPane::readStorage()
{
    const QSignalBlocker quiet(m_purgeAge);
    // If the stored age matches no option, findData() gives -1 and the box shows no selection,
    // leaving the stored value as it is.
    m_purgeAge->setCurrentIndex(m_purgeAge->findData(m_controller.purgeAgeDays()));
    m_purgeButton->setEnabled(m_controller.canPurge());
    m_purgeSpinner->setVisible(m_controller.purging());
    m_storageCaption->setText(m_controller.storageCaption());
    m_purgeStatus->setText(m_controller.purgeStatus());
    // An empty status is hidden so that it leaves no gap below the caption.
    m_purgeStatus->setVisible(!m_controller.purgeStatus().isEmpty());
}

// Asks before deleting. The method returns as soon as the alert is open; the purge starts from the
// Delete button's click, and Cancel just closes the alert. The message is made from the age in
// force when the alert opens.
void GeneralPane::confirmPurge()
{
    auto *alert = new QMessageBox(QMessageBox::Warning, GeneralPaneController::purgeConfirmationTitle(),
                                  GeneralPaneController::purgeConfirmationMessage(m_controller.purgeAgeDays()),
                                  QMessageBox::NoButton, window());
    alert->setObjectName(QStringLiteral("general.purgeAlert"));
    // A dialog is a window of its own, which the scheme's palette reaches
    // only when asked to: now, and at each later change of the scheme.
    alert->setAttribute(Qt::WA_WindowPropagation);
    // Setting the same parent again, now with the attribute in place, makes Qt work out the
    // palette afresh. The flags are passed back in because setParent() without them would drop the
    // dialog's window type and embed the alert in the window.
    alert->setParent(window(), alert->windowFlags());
    alert->setTextFormat(Qt::PlainText);
    // Blocks the pane's window while the question is open, so the age can't be changed there
    // behind the alert.
    alert->setWindowModality(Qt::WindowModal);
    // The alert frees itself when closed; no member points to it.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *remove = alert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("general.purgeAlert.delete"));
    // Tied to this one button, so closing the alert in another way does not run the purge.
    connect(remove, &QPushButton::clicked, &m_controller, &GeneralPaneController::runPurge);
    alert->open();
}

// Builds the feedback switch and the bundle button with its spinner and status texts. The button
// is made without a label, as readDiagnostics() words it according to whether a bundle is being
// built.
void GeneralPane::diagnosticsSection()
{
    QVBoxLayout *rows = addSection(QStringLiteral("Diagnostics"), QStringLiteral("general.diagnostics"));
    m_feedbackFull = toggle(GeneralPaneController::fullToggleText(), m_controller.feedbackFull(),
                            QStringLiteral("general.feedbackFull"));
    connect(m_feedbackFull, &QCheckBox::toggled, &m_controller, &GeneralPaneController::setFeedbackFull);
    rows->addWidget(m_feedbackFull);
    rows->addWidget(caption(GeneralPaneController::fullCaption()));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_bundleButton = new QPushButton;
    m_bundleButton->setObjectName(QStringLiteral("general.createBundle"));
    connect(m_bundleButton, &QPushButton::clicked, &m_controller, &GeneralPaneController::createDiagnosticBundle);
    buttons->addWidget(m_bundleButton);
    m_bundleSpinner = new Kit::Spinner(nullptr, 12);
    buttons->addWidget(m_bundleSpinner);
    buttons->addStretch(1);
    rows->addLayout(buttons);
    m_noSession = caption(GeneralPaneController::noSessionCaption());
    m_noSession->setObjectName(QStringLiteral("general.noSession"));
    rows->addWidget(m_noSession);
    m_feedbackStatus = caption(QString());
    m_feedbackStatus->setObjectName(QStringLiteral("general.feedbackStatus"));
    rows->addWidget(m_feedbackStatus);
    rows->addWidget(caption(GeneralPaneController::diagnosticsCaption()));

    connect(&m_controller, &GeneralPaneController::diagnosticsChanged, this, &GeneralPane::readDiagnostics);
    // Whether a bundle can be made, and whether the hint about a missing session shows, is asked
    // of the controller again when the workspace's selection or live sessions change.
    connect(&m_controller.workspace(), &WorkspaceViewModel::selectedIDChanged, this, &GeneralPane::readDiagnostics);
    connect(&m_controller.workspace(), &WorkspaceViewModel::liveChanged, this, &GeneralPane::readDiagnostics);
    readDiagnostics();
}

// Sets the button, spinner, hint and status from the controller in one go. The building state is
// read once, so the button's text and the spinner agree.
void GeneralPane::readDiagnostics()
{
    const bool building = m_controller.buildingBundle();
    m_bundleButton->setText(GeneralPaneController::bundleButtonText(building));
    m_bundleButton->setEnabled(m_controller.canCreateBundle());
    m_bundleSpinner->setVisible(building);
    m_noSession->setVisible(!m_controller.hasSelectedSession());
    m_feedbackStatus->setText(m_controller.feedbackStatus());
    m_feedbackStatus->setVisible(!m_controller.feedbackStatus().isEmpty());
}

// Brings up to date what may have changed while the pane was hidden. The notification status is
// asked for anew, and readNotifications() is connected to the signal for its change.
void GeneralPane::showEvent(QShowEvent *event)
{
    SettingsForm::showEvent(event);
    m_controller.refreshNotificationStatus(0);
    // The count is taken at the time of showing.
    readStorage();
}

// Updates two independent rows: the status, which may not be known yet, and the last authorization
// error. Either, both or neither can be visible. It also runs from readIcons(), as both icons are
// drawn in the palette's colours.
void GeneralPane::readNotifications()
{
    const auto status = m_controller.notificationAuthStatus();
    // No status hides the row, and its old icon and text stay behind unseen until the next status
    // replaces them.
    m_notificationRow->setVisible(status.has_value());
    if (status) {
        const ColorRole role = GeneralPaneController::notificationStatusRole(*status);
        m_notificationIcon->setPixmap(
            Kit::icon(GeneralPaneController::notificationStatusSymbol(*status), role, this, 13));
        m_notificationStatus->setText(GeneralPaneController::notificationStatusText(*status));
        m_notificationStatus->setRole(role);
    }
    // The error comes from the shared notifier and not from the controller; the controller's class
    // turns its description into the line to show, or into nothing.
    const auto error =
        GeneralPaneController::notificationErrorLine(BoardNotifier::shared().authorizationErrorDescription());
    m_notificationErrorRow->setVisible(error.has_value());
    // Cleared when there is no error, so the hidden label holds no outdated text.
    m_notificationError->setText(error.value_or(QString()));
    if (error)
        m_notificationErrorIcon->setPixmap(Kit::icon(QStringLiteral("exclamationmark.triangle.fill"), ColorRole::orange,
                                                     this, 13));
}

// Opens a folder dialog at the present directory and returns at once; the choice arrives later
// through fileSelected. Cancelling sends no such signal, so the setting stays as it was.
void GeneralPane::pickFolder()
{
    auto *dialog = new QFileDialog(window(), QStringLiteral("Default working directory"),
                                   m_controller.home().toLocalFile());
    Kit::followScheme(*dialog);
    dialog->setObjectName(QStringLiteral("general.homePicker"));
    // The mode makes the dialog return a directory, while ShowDirsOnly affects just what it lists.
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // With the pane as context, the handler is dropped if the pane is deleted before the user
    // answers.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &folder) {
        if (folder.isEmpty())
            return;
        m_controller.pickHome(QUrl::fromLocalFile(folder));
        // Reads the path back from the controller instead of showing `folder`, so the pane
        // displays what the controller holds after the choice.
        readHome();
    });
    dialog->open();
}

// The cast holds because the constructor stores an ElidedPath in m_homePath; a label of another
// kind put there would break it. The home is a URL, so it is turned into a local path with the
// platform's own separators.
void GeneralPane::readHome()
{
    static_cast<ElidedPath *>(m_homePath)->setPath(QDir::toNativeSeparators(m_controller.home().toLocalFile()));
}

// Rebuilds the permission rows from nothing, so a changed status or a granted permission needs no
// separate update. The layout holds widgets and no nested layouts, which is why one flat loop
// empties it.
void GeneralPane::readPermissions()
{
    while (QLayoutItem *item = m_permissionRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_permissions->setVisible(m_controller.desktopControl());
    // With desktop control off, the container is hidden and left empty, and the permission
    // statuses are not asked for.
    if (!m_controller.desktopControl())
        return;
    m_permissionRows->addWidget(permissionRow(QStringLiteral("Screen Recording"),
                                              QStringLiteral("general.permission.screenRecording"),
                                              &GeneralPaneController::grantScreenRecording));
    m_permissionRows->addWidget(permissionRow(QStringLiteral("Accessibility"),
                                              QStringLiteral("general.permission.accessibility"),
                                              &GeneralPaneController::grantAccessibility));
    auto *note = new RoleLabel(GeneralPaneController::grantNote(), Kit::TextStyle::caption2, ColorRole::secondary);
    note->setWordWrap(true);
    m_permissionRows->addWidget(note);
}

// Builds one row: a coloured dot, the name, the status as a word and, if needed, a button. `grant`
// serves twice, as the action of the button and as the key to which status is read. A third
// permission would need its own case below, since a pointer other than grantScreenRecording reads
// the accessibility status.
QWidget *GeneralPane::permissionRow(const QString &name, const QString &objectName,
                                    void (GeneralPaneController::*grant)())
{
    const TCCStatus status = grant == &GeneralPaneController::grantScreenRecording
                                 ? m_controller.screenRecordingStatus()
                                 : m_controller.accessibilityStatus();
    auto *row = new QWidget;
    row->setObjectName(objectName);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new StatusDot(GeneralPaneController::statusRole(status)));
    auto *title = new QLabel(name);
    title->setTextFormat(Qt::PlainText);
    line->addWidget(title);
    line->addStretch(1);
    auto *raw = new RoleLabel(toString(status), Kit::TextStyle::caption, ColorRole::secondary);
    raw->setObjectName(objectName + QStringLiteral(".status"));
    line->addWidget(raw);
    // The button appears for every status but granted, so an undecided permission offers it just
    // as a refused one does.
    if (status != TCCStatus::granted) {
        auto *button = new QPushButton(QStringLiteral("Grant…"));
        button->setObjectName(objectName + QStringLiteral(".grant"));
        button->setFont(Kit::font(Kit::TextStyle::caption));
        // Calls the controller through the member pointer, which is captured by value because the
        // parameter ends with this call.
        connect(button, &QPushButton::clicked, this, [this, grant] { (m_controller.*grant)(); });
        line->addWidget(button);
    }
    return row;
}

} // namespace pellox
