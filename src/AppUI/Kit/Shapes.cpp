#include "AppUI/Kit/Shapes.h"

#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>

namespace pellox::Kit {

Divider::Divider(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(1);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), color(ColorRole::separator, this));
}

void CapsuleBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintCapsule(painter, QRectF(rect()), color(ColorRole::secondary, this, 0.12));
}

FramedTextEdit::FramedTextEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(inset, inset, inset, inset);
    // The keyboard's focus ring follows the frame's corners.
    showsKeyboardFocusRingAround(this, this, radius);
}

bool FramedTextEdit::event(QEvent *event)
{
    const bool handled = QPlainTextEdit::event(event);
    // The editor's own paint is its ring around the text view, which then
    // covers the middle with its square ground: it lies inside the rounded corners.
    if (event->type() == QEvent::Paint) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color(ColorRole::secondary, this, strokeOpacity), 1));
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    return handled;
}

namespace {

// Styles its button again whenever the button's scheme changes.
class ProminentLook : public QObject
{
public:
    explicit ProminentLook(QPushButton &button) : QObject(&button), m_button(button)
    {
        button.installEventFilter(this);
        restyle();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::Show)
            restyle();
        return false;
    }

private:
    void restyle()
    {
        // The sheet gives the button a palette of its own, which would read as
        // another scheme: the scheme is the window's.
        if (m_restyling)
            return;
        const QScopedValueRollback guard(m_restyling, true);
        const QWidget *scheme = m_button.window();
        const QString sheet = QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                                             " padding: 4px 12px; }"
                                             " QPushButton:pressed { background: %3; }"
                                             " QPushButton:disabled { background: %4; }")
                                  .arg(color(ColorRole::accent, scheme).name(),
                                       color(ColorRole::white, ColorScheme::light).name(),
                                       color(ColorRole::accent, scheme).darker(115).name(),
                                       color(ColorRole::accent, scheme, 0.5).name(QColor::HexArgb));
        // Setting a sheet changes the palette again: only a new one is set.
        if (m_button.styleSheet() != sheet)
            m_button.setStyleSheet(sheet);
    }

    QPushButton &m_button;
    bool m_restyling = false;
};

} // namespace

void makeProminent(QPushButton &button)
{
    // Once per button: a second look would only style it twice.
    if (button.property("pellox.prominent").toBool())
        return;
    button.setProperty("pellox.prominent", true);
    new ProminentLook(button);
}

} // namespace pellox::Kit
