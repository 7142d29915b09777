/*
 * Builds a window-modal dialog that turns a bundle's declared settings into one input block each,
 * plus a trust switch, Cancel and Save. What the user enters goes straight into the controller,
 * whose changed signal comes back to decide whether Save is enabled, so the dialog itself holds no
 * values. Saving runs once and leaves the dialog open; the code that opened it is expected to call
 * the static dismiss. Cancelling, by whatever route, passes through the reject override.
 */
#include "AppUI/Connections/MCPBundleConfigSheet.h"

#include "AppModel/Connections/MCPBundleConfigSheetController.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Settings/SettingsForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

MCPBundleConfigSheet::MCPBundleConfigSheet(MCPBundleConfigSheetController *controller, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
{
    // The sheet owns the controller from here on, so it must come from the heap and must not be
    // deleted by the caller.
    m_controller->setParent(this);
    setObjectName(u"mcpBundleConfigSheet"_s);
    setWindowTitle(m_controller->title());
    setWindowModality(Qt::WindowModal);
    // The sheet follows its window's scheme, now and on every change.
    Kit::followScheme(*this);
    setFixedWidth(460);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(10);
    auto *title = new RoleLabel(m_controller->title(), Kit::TextStyle::headline, ColorRole::primary);
    title->setObjectName(u"mcpBundleConfigSheet.title"_s);
    title->setWordWrap(true);
    column->addWidget(title);
    if (!m_controller->description().isEmpty())
        column->addWidget(caption(m_controller->description()));

    auto *box = new SectionBox;
    auto *form = new QVBoxLayout(box);
    form->setContentsMargins(12, 10, 12, 10);
    form->setSpacing(12);
    using Sheet = MCPBundleConfigSheetController;
    for (const Sheet::Field &field : m_controller->fields()) {
        // A copy, since the lambdas below capture it and run long after the loop's reference is
        // gone.
        const QString key = field.key;
        auto *block = new QWidget;
        block->setObjectName(u"mcpBundleConfigSheet.field."_s + key);
        auto *blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, 0, 0, 0);
        // Label, control and description of one setting sit closer together (4) than the settings
        // do to each other (12).
        blockColumn->setSpacing(4);
        auto *labelLine = new QHBoxLayout;
        labelLine->setSpacing(2);
        auto *label = new RoleLabel(Sheet::label(field), Kit::TextStyle::body, ColorRole::primary);
        label->setObjectName(block->objectName() + u".label"_s);
        labelLine->addWidget(label);
        if (field.field.required)
            labelLine->addWidget(new RoleLabel(u"*"_s, Kit::TextStyle::body, ColorRole::red));
        labelLine->addStretch(1);
        blockColumn->addLayout(labelLine);
        if (field.field.type == BundleManifest::UserConfigField::Kind::boolean) {
            auto *toggle = new QCheckBox(u"Enabled"_s);
            toggle->setObjectName(block->objectName() + u".control"_s);
            // Only the exact text "true" checks the box; "false", "TRUE" and an empty value leave
            // it off. It is set before the connect, so showing the stored value is not reported
            // back as a user's change.
            toggle->setChecked(m_controller->value(key) == u"true"_s);
            connect(toggle, &QCheckBox::toggled, m_controller, [this, key](bool on) { m_controller->setSwitch(key, on); });
            blockColumn->addWidget(toggle);
        } else {
            auto *edit = new QLineEdit(m_controller->value(key));
            edit->setObjectName(block->objectName() + u".control"_s);
            edit->setPlaceholderText(m_controller->placeholderFor(field));
            if (field.field.sensitive)
                edit->setEchoMode(QLineEdit::Password);
            // textEdited fires for the user's typing only, unlike textChanged, so text set from
            // code would not be written back to the controller.
            connect(edit, &QLineEdit::textEdited, m_controller,
                    [this, key](const QString &text) { m_controller->setValue(key, text); });
            blockColumn->addWidget(edit);
        }
        // A missing description and an empty one are treated alike, and the dereference below is
        // reached only when there is text.
        if (!field.field.description.value_or(QString()).isEmpty())
            blockColumn->addWidget(new RoleLabel(*field.field.description, Kit::TextStyle::caption2, ColorRole::secondary));
        form->addWidget(block);
    }
    auto *trust = new QCheckBox(u"Trust this server (run its tools without asking)"_s);
    trust->setObjectName(u"mcpBundleConfigSheet.trust"_s);
    connect(trust, &QCheckBox::toggled, m_controller, &Sheet::setTrusted);
    form->addWidget(trust);
    column->addWidget(box);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(u"Cancel"_s);
    cancel->setObjectName(u"mcpBundleConfigSheet.cancel"_s);
    // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take over
    // Return from Save.
    cancel->setAutoDefault(false);
    m_save = new QPushButton(u"Save"_s);
    m_save->setObjectName(u"mcpBundleConfigSheet.save"_s);
    m_save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // Qt tells the main Return key from the keypad's Enter, so each needs its own shortcut.
    auto *saveKey = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Return), this);
    auto *saveEnter = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Enter), this);
    // Shared by both shortcuts and the button. The shortcuts still fire while the button is
    // disabled, so the conditions are tested here again.
    const auto save = [this] {
        if (m_saved || !m_controller->canSave())
            return;
        // Once: the sheet stays until the caller has stored the values.
        m_saved = true;
        // Disables Save before the controller runs the caller's callback, which may take a while
        // or dismiss the sheet.
        readState();
        m_controller->save();
    };
    connect(saveKey, &QShortcut::activated, this, save);
    connect(saveEnter, &QShortcut::activated, this, save);
    connect(m_save, &QPushButton::clicked, this, save);
    connect(cancel, &QPushButton::clicked, this, &MCPBundleConfigSheet::reject);
    connect(m_controller, &Sheet::changed, this, &MCPBundleConfigSheet::readState);
    // Sets Save's first state; a required setting that is still empty may already rule saving out
    // before changed is ever emitted.
    readState();
}

// Returns at once: open() does not wait for the user as exec() would, and the outcome arrives
// through onSave or onCancel. The sheet does not delete itself on closing, so the caller keeps the
// pointer and hands it to dismiss().
MCPBundleConfigSheet *MCPBundleConfigSheet::present(QWidget *window, QString title, BundleManifest manifest,
                                                   QMap<QString, QString> initial,
                                                   MCPBundleConfigSheetController::OnSave onSave,
                                                   MCPBundleConfigSheetController::OnCancel onCancel,
                                                   QStringList keptSecrets)
{
    auto *controller = new MCPBundleConfigSheetController(std::move(title), std::move(manifest), std::move(initial),
                                                          std::move(onSave), std::move(onCancel));
    // Must come before the sheet is built, because the constructor reads the placeholders and
    // canSave() from the controller.
    controller->setKeptSecrets(std::move(keptSecrets));
    auto *sheet = new MCPBundleConfigSheet(controller, window);
    sheet->open();
    return sheet;
}

// Takes the caller's own pointer by reference so that it can be cleared. Does nothing to a sheet
// that is already gone, for instance one deleted along with its window.
void MCPBundleConfigSheet::dismiss(QPointer<MCPBundleConfigSheet> &sheet)
{
    if (sheet) {
        // hide() does not go through reject(), so dismissing a sheet never reports a cancel.
        sheet->hide();
        // The delete is deferred because this may run inside a signal handler of the sheet itself,
        // such as Save's click leading to the caller's callback.
        sheet->deleteLater();
    }
    // Cleared now and not when the delete happens, so a caller that tests the pointer can open a
    // new sheet straight away.
    sheet = nullptr;
}

void MCPBundleConfigSheet::reject()
{
    // Escape or the window's close button cancel like the button does; after
    // a save the caller closes the sheet once it has stored.
    if (!m_saved)
        m_controller->cancel();
    // The caller's cancel callback may already have dismissed the sheet; the deferred delete keeps
    // it alive for this call.
    QDialog::reject();
}

// Save is enabled only while nothing has been saved and the controller accepts the values. Once
// m_saved is set the button stays disabled, whatever canSave() says.
void MCPBundleConfigSheet::readState()
{
    m_save->setEnabled(!m_saved && m_controller->canSave());
}

} // namespace pellox
