/*
 * Paints the whole placeholder in one pass: the glow first, then picture, title and message
 * stacked as one block around the middle of the padded area. The artwork is read through logo()
 * when showsLogo() or a paint first asks for it, and the symbol takes its place when there is
 * none. A copy of the logo scaled for the current pixel ratio is kept between paints. setLogo()
 * swaps the artwork and drops that copy, so the two stay in step.
 */
#include "AppUI/Sidebar/GradientEmptyState.h"

#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Shell/AppIcon.h"

#include <QPainter>
#include <QRadialGradient>

namespace pellox {

namespace {

constexpr int symbolSide = 40;
constexpr int logoSide = 48;
constexpr int gap = 12;
constexpr int padding = 28;
constexpr qreal glowRadius = 240;

} // namespace

GradientEmptyState::GradientEmptyState(QString icon, QString title, QString message, QList<ColorRole> colors,
                                       bool useAppLogo, QWidget *parent)
    : QWidget(parent), m_icon(std::move(icon)), m_title(std::move(title)), m_message(std::move(message)),
      m_colors(std::move(colors)), m_useAppLogo(useAppLogo)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

const std::optional<QImage> &GradientEmptyState::logo() const
{
    // The flag records the attempt, not its success: an empty result is kept too, so the read is
    // not tried again at the next paint.
    if (!m_logoRead) {
        m_logoRead = true;
        if (m_useAppLogo)
            m_logo = AppIcon::image(256);
    }
    return m_logo;
}

void GradientEmptyState::setLogo(std::optional<QImage> logo)
{
    m_logoRead = true;
    m_logo = std::move(logo);
    m_scaledLogo = QImage();
    // No real pixel ratio is zero, so the next paint with a logo has to rescale it.
    m_scaledLogoRatio = 0;
    update();
}

QSize GradientEmptyState::sizeHint() const
{
    return {320, 240};
}

void GradientEmptyState::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = QRectF(rect()).adjusted(padding, padding, -padding, -padding);

    const QColor first = Kit::color(m_colors.isEmpty() ? ColorRole::accent : m_colors.first(), this);
    QRadialGradient glow(QRectF(rect()).center(), glowRadius);
    QColor centre = first;
    centre.setAlphaF(0.06);
    // The same colour at zero opacity, so the glow fades out without shifting its hue.
    QColor edge = first;
    edge.setAlphaF(0);
    glow.setColorAt(0, centre);
    glow.setColorAt(1, edge);
    painter.fillRect(rect(), glow);

    const QFont titleFont = Kit::font(Kit::TextStyle::title3, QFont::DemiBold);
    const QFont messageFont = Kit::font(Kit::TextStyle::callout);
    const QFontMetrics titleMetrics(titleFont);
    const int textWidth = int(std::min<qreal>(area.width(), 420));
    // The tall rectangle leaves the wrapped message free to grow downwards. Width, font and flags
    // must match the drawing call at the end, or the block is centred by a wrong height.
    const QRect messageBounds =
        QFontMetrics(messageFont).boundingRect(QRect(0, 0, textWidth, 10000), Qt::AlignHCenter | Qt::TextWordWrap,
                                               m_message);
    const std::optional<QImage> &logo = this->logo();
    const int picture = logo ? logoSide : symbolSide;
    // With a symbol, a title 20 high and a message 16 high this gives 40 + 12 + 20 + 4 + 16 = 92;
    // in a pane 240 high the block then starts at 120 - 46 = 74.
    const int height = picture + gap + titleMetrics.height() + 4 + messageBounds.height();
    int y = int(area.center().y() - height / 2.0);
    const int centreX = int(area.center().x());

    const QRect pictureRect(centreX - picture / 2, y, picture, picture);
    if (logo) {
        const qreal dpr = devicePixelRatioF();
        if (m_scaledLogoRatio != dpr) {
            // Scaled in device pixels, 96 by 96 at ratio 2, then drawn into the 48-point
            // rectangle, so it stays sharp.
            m_scaledLogo = logo->scaled(QSize(picture, picture) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            m_scaledLogoRatio = dpr;
        }
        painter.drawImage(pictureRect, m_scaledLogo);
    } else {
        // The symbol as a mask, filled with the gradient from top-leading to bottom-trailing.
        const qreal dpr = devicePixelRatioF();
        QPixmap mask = Kit::icon(m_icon, Qt::black, picture, dpr);
        QPixmap filled(mask.size());
        filled.setDevicePixelRatio(dpr);
        filled.fill(Qt::transparent);
        QPainter fill(&filled);
        QLinearGradient gradient(0, 0, picture, picture);
        const QList<ColorRole> colors = m_colors.isEmpty() ? QList<ColorRole>{ColorRole::accent} : m_colors;
        // Stops are spread evenly, so three colours land at 0, 0.5 and 1. A single colour is
        // handled apart because the division would be by zero.
        for (int i = 0; i < colors.size(); ++i)
            gradient.setColorAt(colors.size() == 1 ? 0 : qreal(i) / (colors.size() - 1), Kit::color(colors[i], this));
        fill.fillRect(QRectF(0, 0, picture, picture), gradient);
        // Keeps the gradient only where the mask is opaque; the mask's black never shows, just its
        // alpha counts.
        fill.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        fill.drawPixmap(0, 0, mask);
        fill.end();
        painter.drawPixmap(pictureRect.topLeft(), filled);
    }
    y += picture + gap;
    painter.setFont(titleFont);
    painter.setPen(Kit::color(ColorRole::primary, this));
    painter.drawText(QRect(int(area.left()), y, int(area.width()), titleMetrics.height()), Qt::AlignHCenter, m_title);
    y += titleMetrics.height() + 4;
    painter.setFont(messageFont);
    painter.setPen(Kit::color(ColorRole::secondary, this));
    painter.drawText(QRect(centreX - textWidth / 2, y, textWidth, messageBounds.height()),
                     Qt::AlignHCenter | Qt::TextWordWrap, m_message);
}

} // namespace pellox
