#include "AppUI/Settings/SettingsForm.h"

#include "AppUI/Kit/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace pellox {

RoleLabel::RoleLabel(const QString &text, Kit::TextStyle style, ColorRole role, QWidget *parent)
    : QLabel(parent), m_role(role)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(Kit::font(style));
    applyRole();
}

void RoleLabel::setRole(ColorRole role)
{
    m_role = role;
    applyRole();
}

void RoleLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyRole();
}

void RoleLabel::applyRole()
{
    const QColor wanted = Kit::color(m_role, this);
    if (palette().color(QPalette::WindowText) == wanted)
        return;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, wanted);
    setPalette(p);
}

RoleLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new RoleLabel(text, Kit::TextStyle::caption, ColorRole::secondary, parent);
    label->setWordWrap(true);
    return label;
}

SectionBox::SectionBox(QWidget *parent) : QFrame(parent) {}

void SectionBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Kit::color(ColorRole::separator, this), 1));
    painter.setBrush(Kit::color(ColorRole::primary, this, 0.03));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
}

SettingsForm::SettingsForm(QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(20, 16, 20, 20);
    m_column->setSpacing(6);
    setWidget(content);
    viewport()->setAutoFillBackground(false);
}

QVBoxLayout *SettingsForm::addSection(const QString &title, const QString &objectName)
{
    if (m_column->count() > 0)
        m_column->addSpacing(12);
    auto *heading = new RoleLabel(title, Kit::TextStyle::headline, ColorRole::primary);
    m_column->addWidget(heading);
    auto *box = new SectionBox;
    if (!objectName.isEmpty())
        box->setObjectName(objectName);
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(6);
    m_column->addWidget(box);
    return rows;
}

void SettingsForm::finish()
{
    m_column->addStretch(1);
}

} // namespace pellox
