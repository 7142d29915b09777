/*
 * Shows the messages of a feedback model as a column of small cards and keeps the two in step.
 * Whenever the model reports a change, read() drops the cards whose message is gone, makes cards
 * for new messages, puts them in the model's order and has place() size and centre the stack
 * again. A close button changes nothing here itself: it only asks the model to dismiss its
 * message.
 */
#include "AppUI/Boards/BoardFeedbackToasts.h"

#include "AppModel/Boards/BoardFeedback.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

ColorRole roleOf(MessageType type)
{
    switch (type) {
    case MessageType::success:
        return ColorRole::green;
    case MessageType::warning:
        return ColorRole::orange;
    case MessageType::error:
        return ColorRole::red;
    case MessageType::info:
        break;
    }
    return ColorRole::accent;
}

// One message: a rounded card outlined in its kind's colour, a dot of that
// colour, the text, and for a lasting message its close button.
class Toast : public QWidget
{
public:
    Toast(const FeedbackMessage &message, QWidget *parent) : QWidget(parent), m_role(roleOf(message.type))
    {
        setObjectName(u"toast"_s);
        auto *row = new QHBoxLayout(this);
        // The 26 on the left keeps the text clear of the dot, which is painted and not laid out,
        // with its centre at x 14.
        row->setContentsMargins(26, 8, message.expires ? 14 : 6, 8);
        row->setSpacing(6);
        // One line, shortened when long; the whole text is its tooltip.
        auto *text = new QLabel(this);
        text->setObjectName(u"toastText"_s);
        text->setTextFormat(Qt::PlainText);
        text->setFont(Kit::font(Kit::TextStyle::callout));
        // simplified() turns line breaks into spaces, which keeps the label to one line. The
        // comparison below is with the raw text, so a message that only lost its line breaks gets
        // the tooltip too.
        const QString shown = QFontMetrics(text->font()).elidedText(message.text.simplified(), Qt::ElideRight, 420);
        text->setText(shown);
        if (shown != message.text)
            text->setToolTip(message.text);
        row->addWidget(text, 1);
        if (!message.expires) {
            close = new QToolButton(this);
            close->setObjectName(u"toastClose"_s);
            close->setAutoRaise(true);
            close->setToolTip(u"Dismiss"_s);
            close->setIconSize(QSize(12, 12));
            close->setStyleSheet(u"QToolButton { border: none; background: transparent; padding: 2px; }"_s);
            row->addWidget(close, 0, Qt::AlignVCenter);
        }
    }

    // Stays null for a message that expires; read() connects a dismissal only when it is set.
    QToolButton *close = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        Kit::paintCard(painter, card, Kit::color(ColorRole::textBackground, this), 10,
                       Kit::color(m_role, this, 0.55));
        Kit::paintDot(painter, QPointF(14, card.center().y()), 8, Kit::color(m_role, this));
    }

private:
    ColorRole m_role;
};

} // namespace

BoardFeedbackToasts::BoardFeedbackToasts(BoardFeedback &feedback, QWidget *parent)
    : QWidget(parent), m_feedback(feedback)
{
    setObjectName(u"BoardFeedbackToasts"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(6);
    m_stack->setSizeConstraint(QLayout::SetFixedSize);
    connect(&m_feedback, &BoardFeedback::messagesChanged, this, &BoardFeedbackToasts::read);
    // Messages may already be waiting before the first change is reported.
    read();
}

void BoardFeedbackToasts::read()
{
    QList<QUuid> shown;
    for (const FeedbackMessage &message : m_feedback.messages())
        shown << message.id;
    // Stale toasts go first, so that a toast's place in the layout can be compared with its
    // message's place in the list.
    for (auto it = m_toasts.begin(); it != m_toasts.end();) {
        if (!shown.contains(it.key())) {
            delete it.value();
            it = m_toasts.erase(it);
        } else {
            ++it;
        }
    }
    int index = 0;
    for (const FeedbackMessage &message : m_feedback.messages()) {
        QWidget *widget = m_toasts.value(message.id);
        if (!widget) {
            auto *toast = new Toast(message, this);
            if (toast->close) {
                m_symbols.set(toast->close, u"xmark"_s, ColorRole::secondary, this);
                connect(toast->close, &QToolButton::clicked, this,
                        [this, id = message.id] { m_feedback.dismiss(id); });
            }
            widget = toast;
            m_toasts.insert(message.id, widget);
        }
        // A new toast is not in the layout yet, so indexOf() gives -1 and it is inserted; one
        // already in place is left alone. With A, B, C shown and A gone, B is at 0 and C at 1, and
        // neither is moved.
        if (m_stack->indexOf(widget) != index) {
            m_stack->removeWidget(widget);
            m_stack->insertWidget(index, widget, 0, Qt::AlignHCenter);
        }
        // A hidden widget takes no room in a layout, and place() measures the stack just below.
        widget->show();
        ++index;
    }
    setVisible(!m_toasts.isEmpty());
    place();
}

void BoardFeedbackToasts::place(int bottomInset)
{
    QWidget *host = parentWidget();
    if (!host)
        return;
    // The size must be settled before it is used. In a host of 1000 by 700, a stack of 300 by 80
    // with an inset of 24 goes to x 350, y 596.
    adjustSize();
    move((host->width() - width()) / 2, host->height() - height() - bottomInset);
    raise();
}

void BoardFeedbackToasts::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Only the close icons need renewing: the cards look their colours up at each paint.
    if (event->type() == QEvent::PaletteChange)
        m_symbols.refresh(this);
}

} // namespace pellox
