#include "AppUI/Notebook/MarkdownTextEditor.h"

#include "AppUI/Kit/Theme.h"
#include "AppUI/Notebook/MarkdownEditorController.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleHints>
#include <QScopedValueRollback>
#include <QTextBlock>

namespace pellox {

MarkdownTextEditor::MarkdownTextEditor(MarkdownEditorController *controller, QWidget *parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("MarkdownTextEditor"));
    // Plain text only: pasted rich text arrives as its plain string.
    setTabMovesFocus(false);
    document()->setDocumentMargin(0);
    setViewportMargins(4, 6, 4, 6);
    setFrameShape(QFrame::NoFrame);
    // No background of its own: the parent's shows through.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    setController(controller);
    connect(this, &QPlainTextEdit::textChanged, this, &MarkdownTextEditor::documentChanged);
    // The text view draws its own insertion point with a black pen whatever
    // the palette says: it draws none here, and this one follows the scheme.
    setCursorWidth(0);
    m_caretBlink = new QTimer(this);
    connect(m_caretBlink, &QTimer::timeout, this, [this] {
        m_caretOn = !m_caretOn;
        viewport()->update(cursorRect().adjusted(-1, -1, 2, 1));
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &MarkdownTextEditor::restartCaret);
}

void MarkdownTextEditor::restartCaret()
{
    const bool shown = hasFocus() && !isReadOnly();
    m_caretOn = shown;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (shown && flash > 0)
        m_caretBlink->start(flash / 2);
    else
        m_caretBlink->stop();
    viewport()->update();
}

void MarkdownTextEditor::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    if (!m_caretOn || !hasFocus() || isReadOnly())
        return;
    const QRect caret = cursorRect();
    QPainter painter(viewport());
    painter.fillRect(QRect(caret.left(), caret.top(), 1, caret.height()), Kit::color(ColorRole::accent, this));
}

void MarkdownTextEditor::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    restartCaret();
}

void MarkdownTextEditor::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    restartCaret();
}

QString MarkdownTextEditor::text() const
{
    // The raw text keeps no-break spaces, which toPlainText turns into spaces.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, u'\n');
    return raw;
}

void MarkdownTextEditor::setText(const QString &text)
{
    if (text == this->text())
        return;
    const QTextCursor old = textCursor();
    const int end = old.selectionEnd();
    {
        const QScopedValueRollback guard(m_settingFromOutside, true);
        setPlainText(text);
    }
    QTextCursor caret = textCursor();
    caret.setPosition(qMin<int>(end, document()->characterCount() - 1));
    setTextCursor(caret);
}

MarkdownEditorController *MarkdownTextEditor::controller() const
{
    return m_controller;
}

void MarkdownTextEditor::setController(MarkdownEditorController *controller)
{
    m_controller = controller;
    if (controller)
        controller->textView = this;
}

void MarkdownTextEditor::documentChanged()
{
    if (m_settingFromOutside)
        return;
    Q_EMIT textEdited(text());
    // The controller calls its own callback once its edit is complete.
    if (!m_controllerEditing && m_controller && m_controller->onTextChanged)
        m_controller->onTextChanged();
}

void MarkdownTextEditor::keyPressEvent(QKeyEvent *event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && m_onSubmit && !(event->modifiers() & Qt::ShiftModifier)) {
        event->accept();
        m_onSubmit();
        return;
    }
    // Shift-Return would insert a line separator; the binding wants a line feed.
    if (isReturn && (event->modifiers() & Qt::ShiftModifier)) {
        event->accept();
        textCursor().insertText(QStringLiteral("\n"));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

} // namespace pellox
