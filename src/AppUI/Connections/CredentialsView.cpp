/*
 * Shows the controller's stored credentials, backend keys and add form, and passes edits and
 * clicks back to it. The state lives in the controller, and the pane is redrawn from it on two
 * signals: formChanged updates the fields and enabled states in place, while changed discards the
 * rows, builds new ones and then updates the form too. Loading is requested whenever the pane is
 * shown, and the rows stay empty until the controller reports itself loaded. Deletes and share
 * switches reach the controller through a zero timer, because the rebuild they lead to destroys
 * the widget that was clicked.
 */
#include "AppUI/Connections/CredentialsView.h"

#include "AppModel/Connections/CredentialsViewController.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/Theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace pellox {

namespace {

using Pane = CredentialsViewController;

// Marks the rows' switches and delete buttons, which wait for a running action.
constexpr auto actionProperty = "credentialsAction";

// Empties a layout whose items are plain widgets. takeAt hands over the item, which is deleted
// here, but deleting an item does not delete its widget. The widget is hidden at once, so it does
// not overlap the new rows, and deleted later, as one of its own signals may still be running. A
// layout added directly would lose its item but leave its widgets behind, so readList wraps each
// row in a widget.
void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QLabel *symbolLabel(const QString &symbol, ColorRole role, const QWidget *owner)
{
    auto *icon = new QLabel;
    // The pixmap keeps the colours it was made with, so a palette change calls for a new label.
    // The fixed width keeps the texts beside the symbols aligned from row to row.
    icon->setPixmap(Kit::icon(symbol, role, owner, 15));
    icon->setFixedWidth(18);
    return icon;
}

RoleLabel *mediumTitle(const QString &text)
{
    auto *title = new RoleLabel(text, Kit::TextStyle::body, ColorRole::primary);
    // Starts from the label's own font, so only the weight departs from the body style.
    QFont medium = title->font();
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    return title;
}

} // namespace

CredentialsView::CredentialsView(QWidget *parent)
    : SettingsForm(parent), m_controller(new CredentialsViewController(CredentialStore(), this))
{
    setObjectName(QStringLiteral("credentialsPane"));

    QVBoxLayout *stored = addSection(QStringLiteral("Stored credentials"));
    stored->addWidget(caption(QStringLiteral(
        "Secrets live in your keyring — never in a file. The agent calls APIs with the gated `http_request` tool; "
        "the key is injected automatically and never shown to the model.")));
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(8);
    stored->addLayout(m_rows);

    QVBoxLayout *backends = addSection(QStringLiteral("Backend API keys"));
    backends->addWidget(caption(QStringLiteral(
        "Share the API keys you entered in Settings → Models so scripts can use them with the `http_request` tool "
        "or the credential proxy. Toggling on creates a linked credential — the key isn't duplicated; deleting the "
        "credential here leaves the backend key intact.")));
    m_backendRows = new QVBoxLayout;
    m_backendRows->setSpacing(8);
    backends->addLayout(m_backendRows);

    QVBoxLayout *form = addSection(QStringLiteral("Add a credential"));
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("credentials.name"));
    m_name->setPlaceholderText(QStringLiteral("Name (e.g. hubspot)"));
    m_base = new QLineEdit;
    m_base->setObjectName(QStringLiteral("credentials.base"));
    m_base->setPlaceholderText(CredentialsViewController::basePlaceholder());
    m_secret = new QLineEdit;
    m_secret->setObjectName(QStringLiteral("credentials.secret"));
    m_secret->setEchoMode(QLineEdit::Password);
    m_secret->setPlaceholderText(QStringLiteral("Secret (API key / token)"));
    form->addWidget(m_name);
    form->addWidget(m_base);
    form->addWidget(m_secret);
    auto *styleLine = new QHBoxLayout;
    styleLine->addWidget(new RoleLabel(QStringLiteral("Auth"), Kit::TextStyle::body, ColorRole::primary));
    m_style = new QComboBox;
    m_style->setObjectName(QStringLiteral("credentials.authStyle"));
    m_style->setAccessibleName(QStringLiteral("Auth"));
    for (Pane::AuthStyle style : Pane::authStyles())
        m_style->addItem(Pane::rawValue(style));
    styleLine->addWidget(m_style, 1);
    form->addLayout(styleLine);
    m_fieldName = new QLineEdit;
    m_fieldName->setObjectName(QStringLiteral("credentials.authFieldName"));
    form->addWidget(m_fieldName);
    auto *buttonLine = new QHBoxLayout;
    m_add = new QPushButton(QStringLiteral("Add credential"));
    m_add->setObjectName(QStringLiteral("credentials.add"));
    buttonLine->addWidget(m_add);
    buttonLine->addStretch(1);
    form->addLayout(buttonLine);
    m_status = new RoleLabel(QString(), Kit::TextStyle::caption, ColorRole::secondary);
    m_status->setObjectName(QStringLiteral("credentials.status"));
    m_status->setWordWrap(true);
    form->addWidget(m_status);
    finish();

    // textEdited is sent for the user's typing but not for setText, so the texts that readForm
    // puts into the fields do not come back to the controller as edits.
    connect(m_name, &QLineEdit::textEdited, m_controller, &Pane::setNewName);
    connect(m_base, &QLineEdit::textEdited, m_controller, &Pane::setNewBase);
    connect(m_secret, &QLineEdit::textEdited, m_controller, &Pane::setNewSecret);
    connect(m_fieldName, &QLineEdit::textEdited, m_controller, &Pane::setAuthFieldName);
    // The box was filled from authStyles() in order, so its index 1 is the second style in that
    // list. Like textEdited, activated is sent only for the user's own choice.
    connect(m_style, &QComboBox::activated, this,
            [this](int index) { m_controller->setAuthStyle(Pane::authStyles().value(index)); });
    connect(m_add, &QPushButton::clicked, m_controller, &Pane::add);
    connect(m_controller, &Pane::formChanged, this, &CredentialsView::readForm);
    connect(m_controller, &Pane::changed, this, &CredentialsView::readList);
    readForm();
    readList();
}

// Nothing is loaded by the constructor. Show events also arrive when a minimised window is
// restored, so load can be called many times in the life of one pane.
void CredentialsView::showEvent(QShowEvent *event)
{
    SettingsForm::showEvent(event);
    m_controller->load();
}

void CredentialsView::changeEvent(QEvent *event)
{
    // m_rows is tested below because a change event can arrive before the constructor has made the
    // layout.
    SettingsForm::changeEvent(event);
    // The rows' symbols are drawn in the scheme's colours.
    if (event->type() == QEvent::PaletteChange && m_rows)
        readList();
}

void CredentialsView::readForm()
{
    // Setting a text moves the cursor to the end and clears the undo history, even when the text
    // is the same. When an edit comes back through formChanged, the comparison leaves the field
    // alone, so typing in the middle of a word does not throw the cursor out of place.
    const auto set = [](QLineEdit *field, const QString &text) {
        if (field->text() != text)
            field->setText(text);
    };
    set(m_name, m_controller->newName());
    set(m_base, m_controller->newBase());
    set(m_secret, m_controller->newSecret());
    set(m_fieldName, m_controller->authFieldName());
    // A style missing from the list would give index -1, which leaves the box with nothing
    // selected.
    const Pane::AuthStyle style = m_controller->authStyle();
    {
        const QSignalBlocker quiet(m_style);
        m_style->setCurrentIndex(static_cast<int>(Pane::authStyles().indexOf(style)));
    }
    m_fieldName->setPlaceholderText(Pane::authFieldPlaceholder(style));
    // The field name is asked for with each style except bearer. Hiding the field does not clear
    // its text.
    m_fieldName->setVisible(style != Pane::AuthStyle::bearer);
    m_add->setEnabled(m_controller->canAdd());
    // Switches and deletes wait for a running action.
    for (QAbstractButton *button : findChildren<QAbstractButton *>()) {
        // The search also finds buttons such as Add. They lack the property, which then reads as
        // false, so they are passed over. Old rows awaiting deletion can be found too, but they
        // are already hidden.
        if (!button->property(actionProperty).toBool())
            continue;
        // A switch needs two things: no running action and a key to share. With keyExists false it
        // stays disabled after the action ends, whereas a delete button waits only for the action.
        if (auto *toggle = qobject_cast<QCheckBox *>(button))
            toggle->setEnabled(!m_controller->busy() && toggle->property("keyExists").toBool());
        else
            button->setEnabled(!m_controller->busy());
    }
}

void CredentialsView::readList()
{
    // The status is set before the loaded check, so a message can be seen while the lists are
    // still empty.
    m_status->setText(m_controller->status());
    m_status->setVisible(!m_controller->status().isEmpty());
    clearLayout(m_rows);
    clearLayout(m_backendRows);
    if (!m_controller->loaded())
        return;

    const QList<Pane::CredentialRow> rows = m_controller->rows();
    // A file that cannot be read gets its reason shown rather than the line saying there are no
    // credentials. That line also needs the list of unreadable entries to be empty: with no rows
    // and one unreadable entry, only the entry is shown.
    if (const std::optional<QString> &reason = m_controller->unreadable()) {
        m_rows->addWidget(unreadableFileRow(QFileInfo(m_controller->store().path()).fileName(), *reason,
                                            QStringLiteral("credentials.unreadable")));
    } else if (rows.isEmpty() && m_controller->unreadableEntries().isEmpty()) {
        auto *none = new RoleLabel(QStringLiteral("No credentials yet."), Kit::TextStyle::body, ColorRole::secondary);
        none->setObjectName(QStringLiteral("credentials.none"));
        m_rows->addWidget(none);
    }
    for (const Pane::CredentialRow &row : rows) {
        auto *widget = new QWidget;
        // The names of the parts are built on this one: for a credential called hubspot, the
        // delete button becomes "credentials.row.hubspot.delete".
        widget->setObjectName(QStringLiteral("credentials.row.") + row.cred.name);
        auto *line = new QHBoxLayout(widget);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        // A credential can be listed while its secret is absent. It then gets the orange triangle
        // and the line below, and it can still be deleted.
        line->addWidget(symbolLabel(row.hasSecret ? QStringLiteral("key.fill")
                                                  : QStringLiteral("exclamationmark.triangle.fill"),
                                    row.hasSecret ? ColorRole::yellow : ColorRole::orange, this),
                        0, Qt::AlignTop);
        auto *column = new QVBoxLayout;
        column->setSpacing(1);
        column->addWidget(mediumTitle(row.cred.name));
        for (const CredentialEndpoint &endpoint : row.cred.endpoints)
            column->addWidget(caption(Pane::endpointLine(endpoint.baseURL, endpoint.envVar)));
        if (!row.hasSecret) {
            auto *missing = new RoleLabel(QStringLiteral("No secret stored — re-add it."), Kit::TextStyle::caption2,
                                          ColorRole::orange);
            missing->setObjectName(widget->objectName() + QStringLiteral(".missing"));
            column->addWidget(missing);
        }
        line->addLayout(column, 1);
        auto *trash = new QToolButton;
        trash->setObjectName(widget->objectName() + QStringLiteral(".delete"));
        trash->setProperty(actionProperty, true);
        trash->setAccessibleName(QStringLiteral("delete ") + row.cred.name);
        trash->setAutoRaise(true);
        trash->setIcon(Kit::symbolIcon(QStringLiteral("trash"), Kit::color(ColorRole::red, this)));
        trash->setToolTip(QStringLiteral("Remove this credential (config + keyring secret)"));
        // The name is copied because the rows are local to this method and gone by the time of the
        // click. With m_controller as the timer's context, the call is dropped if the controller
        // is destroyed first.
        const QString name = row.cred.name;
        // Queued: the button is among the rows the reload rebuilds.
        connect(trash, &QToolButton::clicked, this,
                [this, name] { QTimer::singleShot(0, m_controller, [this, name] { m_controller->remove(name); }); });
        line->addWidget(trash, 0, Qt::AlignTop);
        m_rows->addWidget(widget);
    }
    // Entries this version cannot read: shown, never offered for an edit.
    for (const CredentialStore::UnreadableEntry &entry : m_controller->unreadableEntries())
        m_rows->addWidget(unreadableFileRow(CredentialsViewController::entryTitle(entry),
                                            m_controller->entryReason(entry),
                                            QStringLiteral("credentials.unreadable.%1").arg(entry.number)));

    // These rows come from the list of shareable backends and not from the stored credentials, so
    // they appear even when nothing has been stored or shared yet.
    for (const Pane::BackendKeyInfo &backend : Pane::shareableBackends()) {
        const Pane::BackendKeyRow row = m_controller->backendKeyRow(backend);
        auto *widget = new QWidget;
        widget->setObjectName(QStringLiteral("credentials.backend.") + backend.credentialName);
        auto *line = new QHBoxLayout(widget);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(symbolLabel(row.symbol, row.symbolRole, this), 0, Qt::AlignVCenter);
        auto *column = new QVBoxLayout;
        column->setSpacing(1);
        auto *titleLine = new QHBoxLayout;
        titleLine->setSpacing(6);
        titleLine->addWidget(mediumTitle(backend.label));
        if (row.shared) {
            // "shared" on a pale green capsule.
            auto *badge = new TextBadge(QStringLiteral("shared"), ColorRole::green, 0.18);
            badge->setObjectName(widget->objectName() + QStringLiteral(".shared"));
            titleLine->addWidget(badge, 0, Qt::AlignVCenter);
        }
        titleLine->addStretch(1);
        column->addLayout(titleLine);
        column->addWidget(caption(row.endpointLine));
        if (!row.missingLine.isEmpty())
            column->addWidget(new RoleLabel(row.missingLine, Kit::TextStyle::caption2, ColorRole::orange));
        line->addLayout(column, 1);
        auto *toggle = new QCheckBox;
        toggle->setObjectName(widget->objectName() + QStringLiteral(".share"));
        toggle->setProperty(actionProperty, true);
        toggle->setAccessibleName(QStringLiteral("share ") + backend.credentialName);
        // Kept on the widget so that readForm can work out the enabled state again without asking
        // for the row.
        toggle->setProperty("keyExists", row.keyExists);
        // Set before the connection is made. Otherwise each rebuild would report a shared key as
        // newly switched on and call share again.
        toggle->setChecked(row.shared);
        toggle->setEnabled(row.switchEnabled);
        toggle->setToolTip(row.switchHelp);
        // The new state travels with the call as a value, since the switch itself may have been
        // replaced by the time the timer fires.
        connect(toggle, &QCheckBox::toggled, this, [this, backend](bool on) {
            QTimer::singleShot(0, m_controller, [this, backend, on] {
                if (on)
                    m_controller->share(backend);
                else
                    m_controller->unshare(backend);
            });
        });
        line->addWidget(toggle, 0, Qt::AlignVCenter);
        m_backendRows->addWidget(widget);
    }
    // New delete buttons start out enabled, so this must come last: when the list is rebuilt
    // during an action, it disables them.
    readForm();
}

} // namespace pellox
