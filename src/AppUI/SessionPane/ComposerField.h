#pragma once

#include "AppModel/SessionPane/ComposerKeys.h"

#include <QPlainTextEdit>
#include <functional>

namespace pellox {

// The composer's text field: plain, growing from one to ten lines, its keys
// decided by `SessionPane::composerAction`. Return goes to an input method
// while one composes, so confirming a composition never sends. Frameless,
// it rings the card it is made in (`parent`) while the keyboard brought it the focus.
class ComposerField : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit ComposerField(QWidget *parent = nullptr);

    // Whether suggestions show, read at each key.
    std::function<bool()> hasSuggestions;
    // Runs an action the field does not do itself.
    std::function<void(SessionPane::ComposerAction)> onAction;
    // Takes a paste too long to go into the field (see `isLongPaste`); without
    // one, such a paste is left out.
    std::function<void(const QString &)> onLongPaste;

    // A paste the field does not take as text: its layout, and each key typed
    // after it, would hold up the window. Past either cap it becomes an
    // attachment instead.
    static constexpr qsizetype pasteCharacterLimit = 100'000;
    static constexpr qsizetype pasteLineLimit = 10'000;
    static bool isLongPaste(QStringView text);

    bool isComposing() const { return m_composing; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void focusChanged(bool focused);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    int heightForLines(int lines) const;
    void fitHeight();

    bool m_composing = false;
};

} // namespace pellox
