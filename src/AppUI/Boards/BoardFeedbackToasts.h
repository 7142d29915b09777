#pragma once

#include "AppUI/Boards/SchemeSymbols.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

class QVBoxLayout;

namespace pellox {

class BoardFeedback;

// The board canvas's feedback messages, oldest on top, as a stack of toasts
// over the canvas's bottom edge. A message that lasts until dismissed carries
// a close button; the others go by themselves. Clicks outside the toasts
// reach the board below: the stack is only as big as its toasts.
class BoardFeedbackToasts : public QWidget
{
    Q_OBJECT
public:
    BoardFeedbackToasts(BoardFeedback &feedback, QWidget *parent);

    // The toast of a message, while it is shown.
    QWidget *toast(const QUuid &messageID) const { return m_toasts.value(messageID); }
    // Sits centred on the parent's bottom edge, above `bottomInset`.
    void place(int bottomInset = 24);

protected:
    void changeEvent(QEvent *event) override;

private:
    void read();

    BoardFeedback &m_feedback;
    QVBoxLayout *m_stack = nullptr;
    QHash<QUuid, QWidget *> m_toasts;
    SchemeSymbols m_symbols;
};

} // namespace pellox
