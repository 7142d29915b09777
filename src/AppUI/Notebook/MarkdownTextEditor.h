#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace pellox {

class MarkdownEditorController;

// A plain-text editor of markdown source, shown as typed. Every change the
// user or the controller makes is written back through textEdited; a text set
// from outside keeps the caret where the selection ended (clipped to the new
// text). With a submit callback, Return submits and Shift-Return breaks the line.
// Tab types a tab, for the indentation of markdown source, unless Tab is to
// move the focus (a one-purpose field); Ctrl+Tab leaves it either way.
class MarkdownTextEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit MarkdownTextEditor(MarkdownEditorController *controller = nullptr, QWidget *parent = nullptr);

    // The document, as the binding sees it.
    QString text() const;
    // An outside change: nothing is touched when the text is already this.
    void setText(const QString &text);

    void setController(MarkdownEditorController *controller);
    MarkdownEditorController *controller() const;
    void setOnSubmit(std::function<void()> onSubmit) { m_onSubmit = std::move(onSubmit); }
    void setTabMovesFocus(bool moves) { setTabChangesFocus(moves); }
    bool tabMovesFocus() const { return tabChangesFocus(); }

Q_SIGNALS:
    void textEdited(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class MarkdownEditorController;
    void documentChanged();
    // The insertion point, in the accent colour: shown again at once after each move, then blinking.
    void restartCaret();
    QTimer *m_caretBlink = nullptr;
    bool m_caretOn = false;

    QPointer<MarkdownEditorController> m_controller;
    std::function<void()> m_onSubmit;
    bool m_settingFromOutside = false;
    bool m_controllerEditing = false;
};

} // namespace pellox
