/*
 * Shows one configured server as a collapsible row and keeps it in step with its controller. User
 * actions go to the controller, and its changed signal makes the row read the whole state again,
 * so the widgets never decide anything themselves. A second signal, editingChanged, opens or
 * dismisses the configuration sheet for a bundle. That sheet hangs on the window and not on the
 * row, so the row tracks it with a QPointer and takes it down when destroyed.
 */
#include "AppUI/Connections/MCPServerRow.h"

#include "AppModel/Connections/MCPServerRowController.h"
#include "AppUI/Connections/MCPBundleConfigSheet.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Spinner.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Settings/SettingsForm.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

using Row = MCPServerRowController;

} // namespace

// Builds all widgets once, with empty texts that read() fills at the end. The controller is used
// but not taken over, and it has to outlive the row's use of it. Object names extend the row's
// own: for the id "files" the row is "mcp.row.files" and its chevron "mcp.row.files.expand".
MCPServerRow::MCPServerRow(MCPServerRowController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(u"mcp.row."_s + controller->id());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_chevron = new QToolButton;
    m_chevron->setObjectName(objectName() + u".expand"_s);
    m_chevron->setAutoRaise(true);
    header->addWidget(m_chevron, 0, Qt::AlignVCenter);
    m_dot = new StatusDot;
    m_dot->setObjectName(objectName() + u".dot"_s);
    header->addWidget(m_dot, 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_name = new RoleLabel(QString(), Kit::TextStyle::headline, ColorRole::primary);
    m_name->setObjectName(objectName() + u".name"_s);
    titles->addWidget(m_name);
    auto *subline = new QHBoxLayout;
    subline->setSpacing(6);
    m_badge = new TextBadge(QString(), ColorRole::secondary, 0.15, 1);
    m_badge->setObjectName(objectName() + u".source"_s);
    subline->addWidget(m_badge, 0, Qt::AlignVCenter);
    m_status = new RoleLabel(QString(), Kit::TextStyle::caption, ColorRole::secondary);
    m_status->setObjectName(objectName() + u".status"_s);
    subline->addWidget(m_status, 1);
    titles->addLayout(subline);
    header->addLayout(titles, 1);
    m_enabled = new QCheckBox;
    m_enabled->setObjectName(objectName() + u".enabled"_s);
    // The check box carries no text, so assistive tools need a name that says which server it
    // switches.
    m_enabled->setAccessibleName(u"enable "_s + controller->server().name);
    header->addWidget(m_enabled, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_details = new QWidget;
    m_details->setObjectName(objectName() + u".details"_s);
    auto *details = new QVBoxLayout(m_details);
    details->setContentsMargins(28, 4, 0, 0);
    details->setSpacing(8);
    m_edit = new QPushButton(u"Edit configuration…"_s);
    m_edit->setObjectName(objectName() + u".edit"_s);
    auto *editLine = new QHBoxLayout;
    editLine->addWidget(m_edit);
    editLine->addStretch(1);
    details->addLayout(editLine);
    auto *commandColumn = new QVBoxLayout;
    commandColumn->setSpacing(2);
    m_command = new RoleLabel(QString(), Kit::TextStyle::caption, ColorRole::secondary);
    m_command->setObjectName(objectName() + u".command"_s);
    // Starts from the caption font to keep its size; the style hint lets Qt choose another
    // fixed-width font where no family called "monospace" exists.
    QFont mono = Kit::font(Kit::TextStyle::caption);
    mono.setFamily(u"monospace"_s);
    mono.setStyleHint(QFont::Monospace);
    m_command->setFont(mono);
    // Lets the user select and copy the command line, which a label does not allow by default.
    m_command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_command->setWordWrap(true);
    commandColumn->addWidget(m_command);
    m_secrets = new RoleLabel(QString(), Kit::TextStyle::caption2, ColorRole::secondary);
    m_secrets->setObjectName(objectName() + u".secrets"_s);
    commandColumn->addWidget(m_secrets);
    details->addLayout(commandColumn);
    m_trusted = new QCheckBox(u"Trusted — run this server's tools without asking"_s);
    m_trusted->setObjectName(objectName() + u".trusted"_s);
    details->addWidget(m_trusted);
    details->addWidget(caption(
        u"Only trust servers you installed yourself. A trusted server's tools run without per-call approval."_s));
    auto *actions = new QHBoxLayout;
    // Page 0 is the Test button and page 1 the spinner. A stack takes the size of its largest
    // page, so swapping the two does not move the widgets around it.
    m_testFace = new QStackedWidget;
    m_test = new QPushButton(u"Test"_s);
    m_test->setObjectName(objectName() + u".test"_s);
    m_testFace->addWidget(m_test);
    auto *spinnerHolder = new QWidget;
    auto *spinnerLine = new QHBoxLayout(spinnerHolder);
    spinnerLine->setContentsMargins(12, 0, 12, 0);
    auto *spinner = new Kit::Spinner(spinnerHolder, 14);
    spinner->setObjectName(objectName() + u".testing"_s);
    spinnerLine->addWidget(spinner);
    m_testFace->addWidget(spinnerHolder);
    // Without a fixed policy the stack would take spare space in the line and stretch the button.
    m_testFace->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    actions->addWidget(m_testFace);
    actions->addStretch(1);
    m_remove = new QPushButton(u"Remove"_s);
    m_remove->setObjectName(objectName() + u".remove"_s);
    actions->addWidget(m_remove);
    details->addLayout(actions);
    m_testResult = new RoleLabel(QString(), Kit::TextStyle::caption, ColorRole::secondary);
    m_testResult->setObjectName(objectName() + u".testResult"_s);
    m_testResult->setWordWrap(true);
    m_testResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details->addWidget(m_testResult);
    column->addWidget(m_details);

    // Expansion is the row's own state; the controller is not told about it.
    connect(m_chevron, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
    // These two connections are why read() has to block the check boxes' signals when it sets
    // them.
    connect(m_enabled, &QCheckBox::toggled, m_controller, &Row::setEnabled);
    connect(m_trusted, &QCheckBox::toggled, m_controller, &Row::setTrusted);
    connect(m_test, &QPushButton::clicked, m_controller, &Row::test);
    // Queued: the refresh the remove runs may rebuild the pane's rows.
    connect(m_remove, &QPushButton::clicked, this,
            [this] { QTimer::singleShot(0, m_controller, &Row::remove); });
    connect(m_edit, &QPushButton::clicked, m_controller, &Row::editConfiguration);
    connect(m_controller, &Row::changed, this, &MCPServerRow::read);
    connect(m_controller, &Row::editingChanged, this, &MCPServerRow::readEditing);
    // Only now, since it touches the details, the chevron and the Remove button, which must all
    // exist.
    setExpanded(false);
    read();
}

MCPServerRow::~MCPServerRow()
{
    // The sheet's parent is the window, so deleting the row alone would leave it on screen.
    MCPBundleConfigSheet::dismiss(m_sheet);
}

// Shows or hides the details and also renews everything that bakes in a theme colour. Calling it
// with the current state is therefore a plain recolouring, which changeEvent() makes use of.
void MCPServerRow::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_details->setVisible(expanded);
    // The icon is made with a fixed tint, so it has to be made again for each direction and each
    // palette.
    m_chevron->setIcon(Kit::symbolIcon(expanded ? u"chevron.down"_s : u"chevron.right"_s,
                                       Kit::color(ColorRole::secondary, this)));
    m_chevron->setToolTip(expanded ? u"Hide details"_s : u"Show details"_s);
    // Remove reads as destructive.
    QPalette palette = m_remove->palette();
    // This changes the button's own palette and not the row's, so it does not send the row another
    // PaletteChange.
    palette.setColor(QPalette::ButtonText, Kit::color(ColorRole::red, this));
    m_remove->setPalette(palette);
}

void MCPServerRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The pointer is null until the constructor has made the chevron, and a palette event before
    // that has nothing to recolour.
    if (event->type() == QEvent::PaletteChange && m_chevron)
        setExpanded(m_expanded);
}

// Copies the controller's whole state into the widgets, whichever part of it changed. Running it
// repeatedly is harmless, as it sends nothing back to the controller.
void MCPServerRow::read()
{
    const MCPServerConfig &server = m_controller->server();
    const auto status = m_controller->status();
    m_dot->setRole(Row::dotColor(status));
    m_name->setText(server.name);
    m_badge->setText(Row::sourceBadge(server.source));
    m_status->setText(Row::statusText(status));
    {
        // setChecked() emits toggled when the state differs, which would call setEnabled on the
        // controller as if the user had clicked.
        const QSignalBlocker quiet(m_enabled);
        m_enabled->setChecked(server.enabled);
    }
    {
        // Blocked for the same reason: trust must change through the user's click, not through a
        // refresh.
        const QSignalBlocker quiet(m_trusted);
        m_trusted->setChecked(server.trusted);
    }
    // A bundle is changed through its sheet, so it gets the edit button; other servers show their
    // command line and secrets instead.
    const bool bundle = server.isBundle();
    m_edit->setVisible(bundle);
    m_command->setVisible(!bundle);
    m_command->setText(Row::commandLine(server));
    const QString secrets = Row::secretsLine(server);
    m_secrets->setText(secrets);
    // Hidden when empty as well, so that no blank line is left under the command.
    m_secrets->setVisible(!bundle && !secrets.isEmpty());
    m_testFace->setCurrentIndex(m_controller->testing() ? 1 : 0);
    // Also disabled, not just covered by the spinner, so a test cannot be started twice.
    m_test->setEnabled(!m_controller->testing());
    const auto result = m_controller->testResult();
    m_testResult->setText(result.value_or(QString()));
    // Goes by whether there is a result, not by its text: no test yet hides the label, while an
    // empty result would still show it.
    m_testResult->setVisible(result.has_value());
}

// Brings the sheet in line with the controller: no bundle being edited means no sheet, and one
// being edited means exactly one sheet.
void MCPServerRow::readEditing()
{
    const auto &edit = m_controller->editingBundle();
    if (!edit) {
        MCPBundleConfigSheet::dismiss(m_sheet);
        return;
    }
    // The signal can come again during the same edit; a second sheet would hide what was already
    // typed into the first.
    if (m_sheet)
        return;
    // The callbacks live in the sheet's controller and may outlast the row's, so they hold a
    // guarded pointer and do nothing once it is null.
    QPointer<MCPServerRowController> row(m_controller);
    // The sheet starts from the server's present values. The last argument names the keys that
    // already have a stored secret, which the sheet's controller is told to keep.
    m_sheet = MCPBundleConfigSheet::present(
        window(), m_controller->editTitle(), edit->manifest, Row::bundleInitialValues(m_controller->server()),
        [row](QMap<QString, QString> values, bool trusted) {
            if (row)
                row->saveEdit(std::move(values), trusted);
        },
        [row] {
            if (row)
                row->cancelEdit();
        },
        m_controller->server().secretKeys.value_or(QStringList()));
    // Replaces the name given by the sheet's constructor, so an edit sheet can be told from an
    // install sheet; its child widgets keep their names.
    m_sheet->setObjectName(u"mcpBundleConfigSheet.edit"_s);
}

} // namespace pellox
