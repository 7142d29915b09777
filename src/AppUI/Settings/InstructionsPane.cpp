/*
 * Puts the global instructions in a plain-text editor and keeps the pane in step with its
 * controller, which owns the text and the save state. Typing goes out through textChanged. Two
 * signals come back: textReplaced loads new text into the editor, while changed refreshes
 * visibility, the Save button, the status line and the conflict question. Keeping them apart means
 * a mere status change does not reset the editor.
 */
#include "AppUI/Settings/InstructionsPane.h"

#include "AppModel/Settings/InstructionsPaneController.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Shapes.h"
#include "AppUI/Kit/Theme.h"

#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pellox {

// The controller is held by reference and used from the button handlers, so it must outlive the
// pane.
InstructionsPane::InstructionsPane(InstructionsPaneController &controller, QWidget *parent)
    : SettingsForm(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("instructionsPane"));
    QVBoxLayout *rows = addSection(QStringLiteral("Global instructions (AGENTS.md)"));

    m_editor = new Kit::FramedTextEdit;
    m_editor->setObjectName(QStringLiteral("instructions.editor"));
    m_editor->setAccessibleName(QStringLiteral("Instructions"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(Kit::font(Kit::TextStyle::callout).pointSizeF());
    m_editor->setFont(mono);
    m_editor->setMinimumHeight(220);
    // Fires for text set by code as well as for typing, which is why showFileText blocks the
    // editor's signals.
    connect(m_editor, &QPlainTextEdit::textChanged, this,
            [this] { m_controller.setGlobalInstructions(m_editor->toPlainText()); });
    rows->addWidget(m_editor);

    // Takes the editor's place when the file's bytes cannot be shown as text; read() shows one of
    // the two and hides the other.
    m_notUTF8 = new RoleLabel(InstructionsPaneController::notUTF8Text(), Kit::TextStyle::body, ColorRole::orange);
    m_notUTF8->setObjectName(QStringLiteral("instructions.notUTF8"));
    m_notUTF8->setWordWrap(true);
    m_notUTF8->setMinimumHeight(60);
    rows->addWidget(m_notUTF8);

    auto *buttons = new QHBoxLayout;
    m_save = new QPushButton(QStringLiteral("Save"));
    m_save->setObjectName(QStringLiteral("instructions.save"));
    connect(m_save, &QPushButton::clicked, this, [this] { m_controller.save(); });
    auto *reload = new QPushButton(QStringLiteral("Reload"));
    reload->setObjectName(QStringLiteral("instructions.reload"));
    connect(reload, &QPushButton::clicked, this, [this] { m_controller.reload(); });
    buttons->addWidget(m_save);
    buttons->addWidget(reload);
    m_status = new RoleLabel(QString(), Kit::TextStyle::caption, ColorRole::green);
    m_status->setObjectName(QStringLiteral("instructions.status"));
    buttons->addWidget(m_status);
    buttons->addStretch(1);
    rows->addLayout(buttons);

    rows->addWidget(caption(InstructionsPaneController::caption()));
    auto *reveal = new QPushButton(QDir::toNativeSeparators(controller.path()));
    reveal->setObjectName(QStringLiteral("instructions.reveal"));
    reveal->setFlat(true);
    reveal->setFont(Kit::font(Kit::TextStyle::caption));
    reveal->setIcon(Kit::symbolIcon(QStringLiteral("folder"), Kit::color(ColorRole::accent, this)));
    reveal->setToolTip(QStringLiteral("Show in file manager"));
    reveal->setCursor(Qt::PointingHandCursor);
    reveal->setStyleSheet(QStringLiteral("text-align: left; border: none;"));
    connect(reveal, &QPushButton::clicked, this, [this] { m_controller.revealGlobalInstructions(); });
    rows->addWidget(reveal, 0, Qt::AlignLeft);
    finish();

    showFileText();
    connect(&controller, &InstructionsPaneController::textReplaced, this, &InstructionsPane::showFileText);
    connect(&controller, &InstructionsPaneController::changed, this, &InstructionsPane::read);
    read();
}

void InstructionsPane::showFileText()
{
    // Without the blocker, text loaded from the controller would go straight back through
    // setGlobalInstructions as if the user had typed it.
    const QSignalBlocker quiet(m_editor);
    m_editor->setPlainText(m_controller.globalInstructions());
}

void InstructionsPane::read()
{
    const bool notUTF8 = m_controller.isNotUTF8();
    m_editor->setVisible(!notUTF8);
    m_notUTF8->setVisible(notUTF8);
    m_save->setEnabled(m_controller.canSave());
    m_status->setText(m_controller.instructionsStatus());
    m_status->setVisible(!m_controller.instructionsStatus().isEmpty());
    // The question follows the controller's state: it opens when a conflict appears and closes by
    // itself if the conflict ends some other way.
    if (m_controller.changedUnderEdit())
        askAboutChange();
    else if (m_question)
        m_question->close();
}

void InstructionsPane::askAboutChange()
{
    // changed can arrive again while the question is open; this keeps a second dialog from
    // stacking on the first.
    if (m_question)
        return;
    m_question = new QMessageBox(QMessageBox::Question, InstructionsPaneController::changedTitle(),
                                 InstructionsPaneController::changedText(), QMessageBox::NoButton, window());
    m_question->setObjectName(QStringLiteral("instructions.changedAlert"));
    // Stops Qt from guessing that the message is rich text and reading parts of it as markup.
    m_question->setTextFormat(Qt::PlainText);
    m_question->setWindowModality(Qt::WindowModal);
    m_question->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *keep = m_question->addButton(InstructionsPaneController::keepEditLabel(), QMessageBox::RejectRole);
    QPushButton *take = m_question->addButton(InstructionsPaneController::takeFileLabel(), QMessageBox::AcceptRole);
    m_question->setDefaultButton(keep);
    // Escape acts as the keep button, so dismissing the question by keyboard does not discard the
    // unsaved edit.
    m_question->setEscapeButton(keep);
    connect(m_question, &QMessageBox::buttonClicked, this, [this, take](QAbstractButton *button) {
        if (button == take)
            m_controller.takeFileText();
        else
            m_controller.keepEdit();
    });
    // The dialog deletes itself after closing; clearing the pointer then avoids a dangling one and
    // lets a later conflict ask again.
    connect(m_question, &QObject::destroyed, this, [this] { m_question = nullptr; });
    // Returns at once, so read() is not held up; the answer comes later through buttonClicked.
    m_question->open();
}

} // namespace pellox
