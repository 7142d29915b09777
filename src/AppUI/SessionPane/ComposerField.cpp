#include "AppUI/SessionPane/ComposerField.h"

#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/TextStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>

using namespace Qt::StringLiterals;

namespace pellox {

using SessionPane::ComposerAction;

namespace {
constexpr int maxLines = 10;
}

ComposerField::ComposerField(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(u"composerField"_s);
    setFont(Kit::font(Kit::TextStyle::body));
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    // The card shows through. A palette role, not a style sheet: a style
    // sheet keeps the text colour it was polished with, so text typed before
    // a change of scheme stayed dark on the dark card.
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    document()->setDocumentMargin(2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Frameless in its card: the keyboard's ring goes round the card.
    if (parent)
        Kit::showsKeyboardFocusRingAround(this, parent, 14);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ComposerField::fitHeight);
    fitHeight();
}

bool ComposerField::isLongPaste(QStringView text)
{
    if (text.size() > pasteCharacterLimit)
        return true;
    qsizetype line = 0;
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            line = 0;
        else if (++line > pasteLineLimit)
            return true;
    }
    return false;
}

void ComposerField::insertFromMimeData(const QMimeData *source)
{
    if (source && source->hasText() && !source->hasUrls()) {
        const QString text = source->text();
        if (isLongPaste(text)) {
            if (onLongPaste)
                onLongPaste(text);
            return;
        }
    }
    QPlainTextEdit::insertFromMimeData(source);
}

int ComposerField::heightForLines(int lines) const
{
    const int margin = int(document()->documentMargin() * 2) + contentsMargins().top() + contentsMargins().bottom();
    // A few points beyond the lines, so one line never shows a scroll bar.
    return lines * fontMetrics().lineSpacing() + margin + 2 * frameWidth() + 6;
}

void ComposerField::fitHeight()
{
    // documentSizeChanged counts wrapped lines for a plain text layout.
    const int lines = std::clamp(int(document()->documentLayout()->documentSize().height()), 1, maxLines);
    const int height = heightForLines(lines);
    if (height != this->height()) {
        setFixedHeight(height);
        updateGeometry();
    }
}

QSize ComposerField::sizeHint() const
{
    return {QPlainTextEdit::sizeHint().width(), height()};
}

QSize ComposerField::minimumSizeHint() const
{
    return {40, heightForLines(1)};
}

bool ComposerField::event(QEvent *event)
{
    // The field takes Return (and its keys while suggestions show) before any
    // pane shortcut: the approval bar's Return is inactive while it has focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool suggestions = hasSuggestions && hasSuggestions();
        if (SessionPane::composerAction(key->key(), key->modifiers(), suggestions, m_composing)
            != ComposerAction::ignored && !(key->modifiers() & Qt::ControlModifier)) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void ComposerField::keyPressEvent(QKeyEvent *event)
{
    const bool suggestions = hasSuggestions && hasSuggestions();
    const ComposerAction action = SessionPane::composerAction(event->key(), event->modifiers(), suggestions, m_composing);
    if (action == ComposerAction::ignored) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // While composing, Return confirms the composition in the input method:
    // it neither sends nor breaks the line.
    if (action == ComposerAction::toInputMethod) {
        event->accept();
        return;
    }
    event->accept();
    if (onAction)
        onAction(action);
}

void ComposerField::inputMethodEvent(QInputMethodEvent *event)
{
    // A composition is under way while the method shows uncommitted text.
    m_composing = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

void ComposerField::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    Q_EMIT focusChanged(true);
}

void ComposerField::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    Q_EMIT focusChanged(false);
}

bool ComposerField::focusNextPrevChild(bool next)
{
    // Tab completes while suggestions show; otherwise it moves focus.
    if (hasSuggestions && hasSuggestions())
        return false;
    return QPlainTextEdit::focusNextPrevChild(next);
}

} // namespace pellox
