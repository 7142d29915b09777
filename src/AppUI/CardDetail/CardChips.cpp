#include "AppUI/CardDetail/CardChips.h"

#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

QFont chipFont()
{
    return Kit::font(Kit::TextStyle::caption2, QFont::Medium);
}

Kit::Badge badgeOf(const QString &text, const CapsuleChip::Look &look, const QWidget *widget)
{
    Kit::Badge badge;
    badge.symbol = look.symbol;
    badge.text = text;
    badge.tint = Kit::color(look.tint, widget);
    badge.font = chipFont();
    badge.fillOpacity = look.fillOpacity;
    badge.horizontalPadding = 7;
    badge.verticalPadding = 3;
    return badge;
}

} // namespace

CapsuleChip::CapsuleChip(const QString &text, Look look, QWidget *parent)
    : QAbstractButton(parent), m_look(std::move(look))
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    Kit::showsKeyboardFocus(this);
}

QSize CapsuleChip::sizeHint() const
{
    return Kit::badgeSize(badgeOf(text(), m_look, this)).toSize() + QSize(2, 2);
}

void CapsuleChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Kit::Badge badge = badgeOf(text(), m_look, this);
    const QRectF area = Kit::paintBadge(painter, QPointF(1, 1), badge);
    if (m_look.strokeOpacity) {
        QColor stroke = badge.tint;
        stroke.setAlphaF(*m_look.strokeOpacity);
        Kit::paintCapsule(painter, area.adjusted(0.5, 0.5, -0.5, -0.5), Qt::transparent, stroke);
    }
    Kit::paintKeyboardFocus(painter, this, QRectF(rect()), height() / 2.0);
}

namespace {

constexpr int kTagPadX = 7;
constexpr int kTagPadY = 3;
constexpr int kTagGap = 3;
constexpr int kRemoveIcon = 11;
// The button's box around its symbol, and where the symbol sits in it, as
// a borderless tool button lays them out.
constexpr int kRemoveSide = kRemoveIcon + 3;
constexpr QPoint kRemoveIconAt(2, 2);

// The chip's remove button: its symbol alone, as a borderless button draws
// it, without the style's panel (and without a style sheet to say so). Its
// look never changes with the pointer or a press, so its chip paints it
// always, and the button is never painted on its own: a sheet of many tags
// would otherwise paint one more widget per tag. It stays a real button for
// clicks and for assistive technology.
class TagRemoveButton : public QToolButton
{
public:
    explicit TagRemoveButton(QWidget *chip) : QToolButton(chip) { setUpdatesEnabled(false); }

    QSize sizeHint() const override { return {kRemoveSide, kRemoveSide}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Its symbol where it sits on its chip.
    void paintSymbol(QPainter &painter) const
    {
        if (isHidden())
            return;
        icon().paint(&painter, QRect(pos() + kRemoveIconAt, iconSize()), Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }

protected:
    // Drawn so only when the button itself is rendered (a grab of it alone).
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        icon().paint(&painter, QRect(kRemoveIconAt, iconSize()), Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }

    void changeEvent(QEvent *event) override
    {
        QToolButton::changeEvent(event);
        if (event->type() == QEvent::EnabledChange && parentWidget())
            parentWidget()->update(geometry());
    }
};

} // namespace

CardTagChip::CardTagChip(const QString &tag, ColorRole tint, QWidget *parent) : QWidget(parent), m_tag(tag), m_tint(tint)
{
    setObjectName(u"tagChip"_s);
    setFont(chipFont());
    setAccessibleName(tag);
    m_remove = new TagRemoveButton(this);
    m_remove->setObjectName(u"removeTag"_s);
    m_remove->setAutoRaise(true);
    m_remove->setFocusPolicy(Qt::NoFocus);
    m_remove->setIconSize(QSize(kRemoveIcon, kRemoveIcon));
    connect(m_remove, &QToolButton::clicked, this, [this] { Q_EMIT removeRequested(m_tag); });
    restyle();
}

int CardTagChip::textWidth() const
{
    // Measured as a label measures its text, so the chip keeps a label's width.
    if (m_textWidth < 0)
        m_textWidth = QFontMetrics(font()).boundingRect(0, 0, 2000, 2000, Qt::AlignLeft | Qt::AlignVCenter, m_tag).width();
    return m_textWidth;
}

QSize CardTagChip::sizeHint() const
{
    const int textHeight = QFontMetrics(font()).height();
    return {kTagPadX + textWidth() + kTagGap + kRemoveSide + kTagPadX,
            kTagPadY + std::max(textHeight, kRemoveSide) + kTagPadY};
}

void CardTagChip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int inner = height() - 2 * kTagPadY;
    m_remove->setGeometry(width() - kTagPadX - kRemoveSide, kTagPadY + (inner - kRemoveSide) / 2, kRemoveSide,
                          kRemoveSide);
}

void CardTagChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Kit::paintCapsule(painter, QRectF(rect()), Kit::color(m_tint, this, 0.18));
    painter.setPen(Kit::color(m_tint, this));
    painter.setFont(font());
    const QRect text(kTagPadX, kTagPadY, std::max(0, width() - 2 * kTagPadX - kTagGap - kRemoveSide),
                     height() - 2 * kTagPadY);
    m_label.set(m_tag, font());
    m_label.draw(painter, text, Qt::TextSingleLine);
    // The remove symbol as its button's own painter would draw it.
    painter.setRenderHint(QPainter::Antialiasing, false);
    static_cast<const TagRemoveButton *>(m_remove)->paintSymbol(painter);
}

void CardTagChip::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
    else if (event->type() == QEvent::FontChange)
        m_textWidth = -1;
}

void CardTagChip::restyle()
{
    m_remove->setIcon(Kit::symbolIcon(u"xmark.circle.fill"_s, Kit::color(ColorRole::secondary, this)));
    update();
}

namespace {

// A plain button's symbol and text in the secondary colour of the scheme it
// is shown in.
void restylePlain(QToolButton *button, const QString &symbol)
{
    const QColor secondary = Kit::color(ColorRole::secondary, button);
    button->setIcon(Kit::symbolIcon(symbol, secondary));
    // The palette, not a style sheet: a style sheet sets the palette,
    // which would bring this here again.
    if (button->palette().color(QPalette::ButtonText) == secondary)
        return;
    QPalette p = button->palette();
    p.setColor(QPalette::ButtonText, secondary);
    button->setPalette(p);
}

void setUpPlain(QToolButton *button, const QString &objectName, const QString &text)
{
    button->setObjectName(objectName);
    button->setText(text);
    button->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Kit::font(Kit::TextStyle::caption2));
    button->setIconSize(QSize(11, 11));
    Kit::showsKeyboardFocusRing(button, 4);
}

class SheetButton : public QToolButton
{
public:
    SheetButton(const QString &symbol, QWidget *parent) : QToolButton(parent), m_symbol(symbol)
    {
        restylePlain(this, m_symbol);
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QToolButton::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            restylePlain(this, m_symbol);
    }

private:
    QString m_symbol;
};

} // namespace

QToolButton *sheetPlainButton(const QString &objectName, const QString &symbol, const QString &text,
                              QWidget *parent)
{
    auto *button = new SheetButton(symbol, parent);
    setUpPlain(button, objectName, text);
    return button;
}

ChipButton::ChipButton(const QString &objectName, const QString &symbol, QWidget *chip)
    : QToolButton(chip), m_symbol(symbol)
{
    restylePlain(this, m_symbol);
    setUpPlain(this, objectName, QString());
    // At rest from the start: its chip paints it.
    setUpdatesEnabled(false);
}

void ChipButton::paintAtRest(QPainter &painter) const
{
    if (updatesEnabled() || isHidden())
        return;
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // What the button's own painter starts with.
    painter.save();
    painter.translate(pos());
    painter.setClipRect(rect(), Qt::IntersectClip);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform, false);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.setBrush(Qt::NoBrush);
    style()->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, this);
    painter.restore();
}

bool ChipButton::event(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Enter)
        m_hovered = true;
    else if (type == QEvent::Leave)
        m_hovered = false;
    const bool handled = QToolButton::event(event);
    switch (type) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::EnabledChange:
        settle();
        break;
    case QEvent::PaletteChange:
        restylePlain(this, m_symbol);
        break;
    default:
        break;
    }
    return handled;
}

void ChipButton::settle()
{
    // Hovered, pressed or focused, the style draws it otherwise (a raised
    // panel, a sunken symbol, a ring): then it paints itself.
    const bool resting = !m_hovered && !isDown() && !hasFocus();
    if (resting == !updatesEnabled())
        return;
    setUpdatesEnabled(!resting);
    if (resting && parentWidget())
        parentWidget()->update(geometry());
}

} // namespace pellox
