#include "AppUI/Sidebar/GradientEmptyState.h"

#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Shell/AppIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace pellox {

namespace {

constexpr int badgeSide = 72;
constexpr int gap = 14;

} // namespace

GradientEmptyState::GradientEmptyState(QString icon, QString title, QString message, QList<ColorRole> colors,
                                       bool useAppLogo, QWidget *parent)
    : QWidget(parent), m_icon(std::move(icon)), m_title(std::move(title)), m_message(std::move(message)),
      m_colors(std::move(colors)), m_useAppLogo(useAppLogo)
{
    setObjectName(QStringLiteral("GradientEmptyState"));
    setAccessibleName(m_title);
    setAccessibleDescription(m_message);
}

QSize GradientEmptyState::sizeHint() const
{
    const QFontMetrics title(Kit::font(Kit::TextStyle::title3, QFont::DemiBold));
    const QFontMetrics message(Kit::font(Kit::TextStyle::callout));
    return {qMax(title.horizontalAdvance(m_title), message.horizontalAdvance(m_message)) + 40,
            badgeSide + gap + title.height() + 6 + message.height() * 2 + 40};
}

void GradientEmptyState::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont titleFont = Kit::font(Kit::TextStyle::title3, QFont::DemiBold);
    const QFont messageFont = Kit::font(Kit::TextStyle::callout);
    const int width = qMin(this->width() - 40, 420);
    const QRect messageBounds = QFontMetrics(messageFont).boundingRect(QRect(0, 0, width, 1000),
                                                                       Qt::AlignHCenter | Qt::TextWordWrap, m_message);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int total = badgeSide + gap + titleHeight + 6 + messageBounds.height();
    int y = (height() - total) / 2;
    const QRectF badge((this->width() - badgeSide) / 2.0, y, badgeSide, badgeSide);

    QLinearGradient gradient(badge.topLeft(), badge.bottomRight());
    const QColor first = Kit::color(m_colors.value(0, ColorRole::accent), this);
    const QColor second = Kit::color(m_colors.value(1, m_colors.value(0, ColorRole::accent)), this);
    gradient.setColorAt(0, first);
    gradient.setColorAt(1, second);
    QPainterPath shape;
    shape.addRoundedRect(badge, 18, 18);
    if (m_useAppLogo) {
        if (const std::optional<QImage> logo = AppIcon::image()) {
            painter.setClipPath(shape);
            painter.drawImage(badge, *logo);
            painter.setClipping(false);
        } else {
            painter.fillPath(shape, gradient);
        }
    } else {
        QColor wash0 = first, wash1 = second;
        wash0.setAlphaF(0.18);
        wash1.setAlphaF(0.18);
        QLinearGradient wash(badge.topLeft(), badge.bottomRight());
        wash.setColorAt(0, wash0);
        wash.setColorAt(1, wash1);
        painter.fillPath(shape, wash);
        const int side = badgeSide / 2;
        painter.drawPixmap(QRectF(badge.center().x() - side / 2.0, badge.center().y() - side / 2.0, side, side),
                           Kit::icon(m_icon, first, side, devicePixelRatioF()), QRectF());
    }
    y += badgeSide + gap;
    painter.setFont(titleFont);
    painter.setPen(Kit::color(ColorRole::primary, this));
    painter.drawText(QRect(0, y, this->width(), titleHeight), Qt::AlignHCenter | Qt::AlignVCenter, m_title);
    y += titleHeight + 6;
    painter.setFont(messageFont);
    painter.setPen(Kit::color(ColorRole::secondary, this));
    painter.drawText(QRect((this->width() - width) / 2, y, width, messageBounds.height()),
                     Qt::AlignHCenter | Qt::TextWordWrap, m_message);
}

} // namespace pellox
