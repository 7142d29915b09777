#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace pellox {

class MarkdownEditorController;

// A row of markdown formatting buttons acting on a controller's editor:
// bold, italic, code, a heading menu, lists, quote, link and code block.
// Without an editor behind the controller the buttons do nothing.
class MarkdownToolbar : public QWidget
{
    Q_OBJECT

public:
    explicit MarkdownToolbar(MarkdownEditorController *controller, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    // The symbols in the colours of the window's scheme.
    void restyle();
    void addButton(const QString &symbol, const QString &help, std::function<void(MarkdownEditorController &)> act);
    void addDivider();
    void addHeadingMenu();

    QPointer<MarkdownEditorController> m_controller;
    QList<std::pair<QToolButton *, QString>> m_symbols;
    QToolButton *m_heading = nullptr;
    QLabel *m_caption = nullptr;
};

} // namespace pellox
