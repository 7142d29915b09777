/*
 * Builds a settings pane that lists the stored integrations in groups by type and, below, a form
 * for adding one. The controller holds the form's values and the list: edits go to it as they are
 * typed, and its formChanged and changed signals call readForm() and readList(). readList() ends
 * in readForm() on each way out, because the new delete buttons need their enabled state. Showing
 * the pane loads the list again. The field rows depend on the chosen type and stay in place while
 * it is the same, so a field keeps its focus during typing.
 */
#include "AppUI/Connections/IntegrationsView.h"

#include "AppModel/Connections/IntegrationsViewController.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Theme.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace pellox {

namespace {

using Pane = IntegrationsViewController;

RoleLabel *weighted(const QString &text, QFont::Weight weight)
{
    auto *label = new RoleLabel(text, Kit::TextStyle::body, ColorRole::primary);
    QFont font = label->font();
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

} // namespace

IntegrationsView::IntegrationsView(QWidget *parent)
    : SettingsForm(parent), m_controller(new IntegrationsViewController(IntegrationStore(), this))
{
    setObjectName(QStringLiteral("integrationsPane"));
    auto *column = qobject_cast<QVBoxLayout *>(widget()->layout());

    addSection(QStringLiteral("Integrations"))
        ->addWidget(caption(QStringLiteral(
            "Connect the data sources and tools you want the agent to work with. Pick a type, give it a name, and "
            "fill in the details. Your passwords and keys are stored securely in your keyring.")));
    column->addWidget(caption(QStringLiteral(
        "You can add more than one of the same type — just give each a different name.")));

    m_groups = addSection(QStringLiteral("Configured integrations"), QStringLiteral("integrations.configured"));
    m_groups->setSpacing(12);
    // The box around the groups. readList() hides it together with its heading while there is
    // nothing to list.
    m_configuredSection = m_groups->parentWidget();

    QVBoxLayout *form = addSection(QStringLiteral("Add an integration"));
    auto *typeLine = new QHBoxLayout;
    typeLine->addWidget(new RoleLabel(QStringLiteral("Type"), Kit::TextStyle::body, ColorRole::primary));
    m_type = new QComboBox;
    m_type->setObjectName(QStringLiteral("integrations.type"));
    m_type->setAccessibleName(QStringLiteral("Type"));
    typeLine->addWidget(m_type, 1);
    form->addLayout(typeLine);
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("integrations.name"));
    m_name->setPlaceholderText(QStringLiteral("Instance name (e.g. bigquery-prod)"));
    form->addWidget(m_name);
    m_description = new QLineEdit;
    m_description->setObjectName(QStringLiteral("integrations.description"));
    m_description->setPlaceholderText(QStringLiteral("Description (optional)"));
    form->addWidget(m_description);
    m_fieldRows = new QVBoxLayout;
    m_fieldRows->setSpacing(6);
    form->addLayout(m_fieldRows);
    auto *buttonLine = new QHBoxLayout;
    m_add = new QPushButton(QStringLiteral("Add integration"));
    m_add->setObjectName(QStringLiteral("integrations.add"));
    buttonLine->addWidget(m_add);
    buttonLine->addStretch(1);
    form->addLayout(buttonLine);
    m_status = new RoleLabel(QString(), Kit::TextStyle::caption, ColorRole::secondary);
    m_status->setObjectName(QStringLiteral("integrations.status"));
    m_status->setWordWrap(true);
    form->addWidget(m_status);
    finish();

    // The type's id goes along as item data, so choosing and restoring a type work by id and not
    // by position in the box.
    for (const IntegrationType &type : Pane::types())
        m_type->addItem(Kit::symbolIcon(type.icon, Kit::color(ColorRole::primary, this)), type.displayName, type.id);

    // textEdited and activated report only what the user does. Text or an index set by readForm()
    // does not come back to the controller, so the two cannot call each other in a loop.
    connect(m_name, &QLineEdit::textEdited, m_controller, &Pane::setInstanceName);
    connect(m_description, &QLineEdit::textEdited, m_controller, &Pane::setDescription);
    connect(m_type, &QComboBox::activated, this,
            [this](int index) { m_controller->setSelectedTypeID(m_type->itemData(index).toString()); });
    connect(m_add, &QPushButton::clicked, m_controller, &Pane::add);
    connect(m_controller, &Pane::formChanged, this, &IntegrationsView::readForm);
    connect(m_controller, &Pane::changed, this, &IntegrationsView::readList);
    connect(m_controller, &Pane::nameFocusRequested, m_name, [this] { m_name->setFocus(Qt::OtherFocusReason); });
    readForm();
    readList();
}

void IntegrationsView::showEvent(QShowEvent *event)
{
    SettingsForm::showEvent(event);
    m_controller->load();
}

void IntegrationsView::changeEvent(QEvent *event)
{
    SettingsForm::changeEvent(event);
    // The symbols are drawn in the scheme's colours.
    if (event->type() == QEvent::PaletteChange && m_groups) {
        for (int i = 0; i < m_type->count(); ++i) {
            // An entry is looked up by its id; one the catalog does not know keeps its old icon.
            if (const auto type = IntegrationCatalog::type(m_type->itemData(i).toString()))
                m_type->setItemIcon(i, Kit::symbolIcon(type->icon, Kit::color(ColorRole::primary, this)));
        }
        readList();
    }
}

// Replaces the input rows with those of the selected type. m_fieldRowsType records what the rows
// were built for, and readForm() compares it to decide whether to come here again. With no
// selected type no rows are added.
void IntegrationsView::buildFieldRows()
{
    clearRows(m_fieldRows);
    m_fieldRowsType = m_controller->selectedTypeID();
    const std::optional<IntegrationType> type = m_controller->selectedType();
    if (!type)
        return;
    for (const IntegrationField &field : type->fields) {
        const QString title = Pane::fieldTitle(field);
        if (field.kind == IntegrationField::Kind::secretBlob) {
            // Named above the field, as the placeholder goes once a key is pasted.
            auto *prompt = new RoleLabel(field.label, Kit::TextStyle::callout, ColorRole::primary);
            m_fieldRows->addWidget(prompt);
        }
        auto *edit = new QLineEdit;
        edit->setObjectName(QStringLiteral("integrations.field.") + field.id);
        edit->setPlaceholderText(title);
        edit->setAccessibleName(field.label);
        if (field.isSecret())
            edit->setEchoMode(QLineEdit::Password);
        edit->setText(m_controller->value(field.id));
        // The id is copied into the lambda, as the field belongs to a local variable that is gone
        // when the user types.
        const QString id = field.id;
        connect(edit, &QLineEdit::textEdited, m_controller, [this, id](const QString &text) {
            m_controller->setValue(id, text);
        });
        m_fieldRows->addWidget(edit);
        const QString help = Pane::fieldHelp(field);
        if (!help.isEmpty()) {
            auto *line = new RoleLabel(help, Kit::TextStyle::caption2, ColorRole::secondary);
            line->setWordWrap(true);
            m_fieldRows->addWidget(line);
        }
    }
}

void IntegrationsView::readForm()
{
    // setText() moves the cursor to the end and drops the selection, so equal text is left alone.
    // Otherwise typing in the middle of a name would throw the cursor to its end whenever
    // formChanged followed.
    const auto set = [](QLineEdit *field, const QString &text) {
        if (field->text() != text)
            field->setText(text);
    };
    set(m_name, m_controller->instanceName());
    set(m_description, m_controller->description());
    {
        // findData() gives -1 for an id that is not in the box, which leaves nothing selected. The
        // blocker keeps the change of index from being signalled.
        const QSignalBlocker quiet(m_type);
        m_type->setCurrentIndex(m_type->findData(m_controller->selectedTypeID()));
    }
    // Rebuilding would destroy the field being typed in, so it happens only for another type or
    // while there are no rows, as on the first call.
    if (m_fieldRowsType != m_controller->selectedTypeID() || m_fieldRows->count() == 0)
        buildFieldRows();
    else {
        for (auto *edit : findChildren<QLineEdit *>()) {
            const QString name = edit->objectName();
            // 19 is the length of the prefix with its last dot: integrations.field.host gives the
            // id host. The prefix here, the one in buildFieldRows() and the number must change
            // together.
            if (name.startsWith(QStringLiteral("integrations.field.")))
                set(edit, m_controller->value(name.mid(19)));
        }
    }
    m_add->setEnabled(m_controller->canAdd());
    // The buttons are found by the name ending readList() gives them. They are disabled while the
    // controller is busy, so a click cannot ask for another removal then.
    for (QToolButton *trash : findChildren<QToolButton *>()) {
        if (trash->objectName().endsWith(QStringLiteral(".delete")))
            trash->setEnabled(!m_controller->busy());
    }
}

// Drops the rows and builds them again from the controller's state. An empty status hides its
// label, so it leaves no blank line under the form.
void IntegrationsView::readList()
{
    m_status->setText(m_controller->status());
    m_status->setVisible(!m_controller->status().isEmpty());
    clearRows(m_groups);
    // Shown while anything is stored, even of a type no longer listed.
    const std::optional<QString> &unreadable = m_controller->unreadable();
    // Nothing shows before the first load. After it, one of three is enough: a file that cannot be
    // read, an instance that can, or a single entry that cannot.
    const bool any = m_controller->loaded() && (unreadable || !m_controller->instances().isEmpty()
                                                || !m_controller->unreadableEntries().isEmpty());
    m_configuredSection->setVisible(any);
    // The heading is taken to be the item right before the box in the pane's layout: with the box
    // at 3, the heading is at 2. An index out of range gives a null item, which the condition
    // skips.
    const int boxIndex = widget()->layout()->indexOf(m_configuredSection);
    if (QLayoutItem *heading = widget()->layout()->itemAt(boxIndex - 1); heading && heading->widget())
        heading->widget()->setVisible(any);
    if (!any) {
        readForm();
        return;
    }
    if (unreadable && m_controller->loaded()) {
        m_groups->addWidget(unreadableFileRow(QFileInfo(m_controller->store().path()).fileName(), *unreadable,
                                              QStringLiteral("integrations.unreadable")));
        readForm();
        return;
    }

    for (const Pane::Group &group : m_controller->groupedInstances()) {
        auto *groupWidget = new QWidget;
        groupWidget->setObjectName(QStringLiteral("integrations.group.") + group.type.id);
        auto *groupColumn = new QVBoxLayout(groupWidget);
        groupColumn->setContentsMargins(0, 0, 0, 0);
        groupColumn->setSpacing(6);
        auto *header = new QHBoxLayout;
        header->setSpacing(6);
        auto *icon = new QLabel;
        icon->setPixmap(Kit::icon(group.type.icon, ColorRole::blue, this, 15));
        header->addWidget(icon);
        header->addWidget(weighted(group.type.displayName, QFont::DemiBold));
        header->addStretch(1);
        groupColumn->addLayout(header);

        for (const IntegrationInstance &instance : group.instances) {
            auto *row = new QWidget;
            row->setObjectName(QStringLiteral("integrations.instance.") + instance.name);
            auto *line = new QHBoxLayout(row);
            // Lines the row up under the type's name: the header's icon is 15 wide and its spacing
            // 6, and 15 + 6 = 21.
            line->setContentsMargins(21, 0, 0, 0);
            line->setSpacing(8);
            auto *left = new QVBoxLayout;
            left->setSpacing(1);
            auto *first = new QHBoxLayout;
            first->setSpacing(6);
            first->addWidget(weighted(instance.name, QFont::Medium));
            // The description may be absent or present but empty; both are skipped, or a lone dash
            // would follow the name.
            if (instance.description && !instance.description->isEmpty()) {
                RoleLabel *description = caption(QStringLiteral("— ") + *instance.description);
                description->setWordWrap(false);
                first->addWidget(description);
            }
            first->addStretch(1);
            left->addLayout(first);
            for (const QString &hint : Pane::hintLines(instance, group.type))
                left->addWidget(caption(hint));
            for (const IntegrationField &field : group.type.secretFields()) {
                const Pane::SecretStatusLine status = m_controller->secretStatusRow(instance, field);
                auto *statusLabel = new RoleLabel(status.text, Kit::TextStyle::caption2, status.role);
                statusLabel->setObjectName(row->objectName() + QStringLiteral(".secret.") + field.id);
                left->addWidget(statusLabel);
            }
            line->addLayout(left, 1);
            auto *trash = new QToolButton;
            // For an instance called bigquery-prod this is
            // integrations.instance.bigquery-prod.delete. readForm() depends on the ending.
            trash->setObjectName(row->objectName() + QStringLiteral(".delete"));
            trash->setAccessibleName(QStringLiteral("delete ") + instance.name);
            trash->setAutoRaise(true);
            trash->setIcon(Kit::symbolIcon(QStringLiteral("trash"), Kit::color(ColorRole::red, this)));
            trash->setToolTip(QStringLiteral("Remove this integration (config + keyring secrets)"));
            // Copied by value, since the instance it comes from may be gone when the timer fires.
            const QString name = instance.name;
            // Queued: the button is among the rows the reload rebuilds.
            connect(trash, &QToolButton::clicked, this, [this, name] {
                // The timer's context is the controller and not the button, so the removal still
                // runs if the button is destroyed first.
                QTimer::singleShot(0, m_controller, [this, name] { m_controller->removeInstance(name); });
            });
            line->addWidget(trash, 0, Qt::AlignTop);
            groupColumn->addWidget(row);
        }
        m_groups->addWidget(groupWidget);
    }
    // Entries this version cannot read: shown, never offered for an edit.
    for (const CredentialsFileUnreadableEntry &entry : m_controller->unreadableEntries())
        m_groups->addWidget(unreadableFileRow(entry.title(), entry.describedIn(m_controller->store().path()),
                                              QStringLiteral("integrations.unreadable.%1").arg(entry.number)));
    readForm();
}

} // namespace pellox
