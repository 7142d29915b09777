#include "AppUI/Sidebar/GradientEmptyState.h"

#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Shell/AppIcon.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {
constexpr int kDisc = 64;
}

GradientEmptyState::GradientEmptyState(const QString &icon, const QString &title, const QString &message,
                                       QList<QColor> colors, bool useAppLogo, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_colors(std::move(colors)), m_useAppLogo(useAppLogo)
{
    setObjectName(u"GradientEmptyState"_s);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(10);
    stack->addStretch(1);
    m_disc = new QWidget(this);
    m_disc->setFixedSize(kDisc, kDisc);
    stack->addWidget(m_disc, 0, Qt::AlignHCenter);
    m_title = new QLabel(title, this);
    m_title->setObjectName(u"emptyTitle"_s);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Kit::font(Kit::TextStyle::title3, QFont::DemiBold));
    m_title->setAlignment(Qt::AlignCenter);
    stack->addWidget(m_title);
    m_message = new QLabel(message, this);
    m_message->setObjectName(u"emptyMessage"_s);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setFont(Kit::font(Kit::TextStyle::callout));
    m_message->setStyleSheet(u"color: %1;"_s.arg(Kit::color(ColorRole::secondary, this).name(QColor::HexArgb)));
    stack->addWidget(m_message);
    stack->addStretch(1);
}

QString GradientEmptyState::title() const
{
    return m_title->text();
}

QString GradientEmptyState::message() const
{
    return m_message->text();
}

void GradientEmptyState::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = QRectF(m_disc->geometry());
    QLinearGradient gradient(disc.topLeft(), disc.bottomRight());
    for (qsizetype i = 0; i < m_colors.size(); ++i) {
        QColor c = m_colors.at(i);
        c.setAlphaF(0.85);
        gradient.setColorAt(m_colors.size() == 1 ? 0 : qreal(i) / (m_colors.size() - 1), c);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(disc);
    const int size = 30;
    const QPixmap symbol = m_useAppLogo ? AppIcon::icon().pixmap(QSize(size, size), devicePixelRatioF())
                                        : Kit::icon(m_icon, QColor(Qt::white), size, devicePixelRatioF());
    painter.drawPixmap(QPointF(disc.center().x() - size / 2.0, disc.center().y() - size / 2.0), symbol);
}

} // namespace pellox
