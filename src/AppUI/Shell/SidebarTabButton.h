#pragma once

#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QAbstractButton>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <optional>

namespace pellox {

// One tab of the sidebar's tab row: symbol, title, attention dot and count,
// on the accent pill while active. The Sessions tab carries its "plus" at
// the trailing end, hit-tested here.
class SidebarTabButton : public QAbstractButton
{
    Q_OBJECT
public:
    SidebarTabButton(QString title, QString symbol, QWidget *parent) : QAbstractButton(parent), m_symbol(std::move(symbol))
    {
        // Before anything that tells assistive tools of a change and so makes their interface.
        installAccessibility();
        setText(title);
        setObjectName(title + QStringLiteral("Tab"));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        Kit::showsKeyboardFocus(this);
    }

    void setState(bool active, int count, bool attention)
    {
        const bool switched = active != m_active;
        m_active = active;
        m_count = count;
        m_attention = attention;
        // Read by assistive tools; on screen it shows over the dot only (event()).
        setToolTip(attention ? QStringLiteral("A card needs your approval") : QString());
        updateGeometry();
        update();
        if (switched)
            announceChecked();
    }
    void setHasPlus(bool plus) { m_plus = plus; }
    bool hasPlus() const { return m_plus; }
    // What the "plus" does, for assistive tools that press it.
    void pressPlus() { Q_EMIT plusClicked(); }
    bool isActive() const { return m_active; }
    bool hasAttention() const { return m_attention; }
    QRect plusRect() const { return {width() - 24, (height() - 20) / 2, 20, 20}; }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(Kit::font(Kit::TextStyle::callout));
        int width = 16 + 14 + 5 + metrics.horizontalAdvance(text()) + (m_plus ? 22 : 0);
        if (m_attention)
            width += 11;
        if (m_count > 0)
            width += QFontMetrics(Kit::font(Kit::TextStyle::caption2)).horizontalAdvance(QString::number(m_count)) + 5;
        return {width, metrics.height() + 10};
    }
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

Q_SIGNALS:
    void plusClicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_plus && event->button() == Qt::LeftButton && plusRect().contains(event->position().toPoint())) {
            setDown(false);
            event->accept();
            Q_EMIT plusClicked();
            return;
        }
        QAbstractButton::mouseReleaseEvent(event);
    }

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip) {
            // Only the "plus" and the attention dot carry a help text, not the whole tab.
            const auto *help = static_cast<QHelpEvent *>(event);
            const QString tip = toolTipAt(help->pos());
            if (tip.isEmpty()) {
                QToolTip::hideText();
                event->ignore();
            } else {
                QToolTip::showText(help->globalPos(), tip, this, rect());
            }
            return true;
        }
        return QAbstractButton::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_active) {
            QLinearGradient gradient(0, 0, 0, height());
            gradient.setColorAt(0, Kit::color(ColorRole::accent, this, 0.22));
            gradient.setColorAt(1, Kit::color(ColorRole::accent, this, 0.08));
            painter.setPen(Qt::NoPen);
            painter.setBrush(gradient);
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        const ColorRole role = m_active ? ColorRole::accent : ColorRole::secondary;
        const Parts parts = layout();
        if (parts.symbol)
            painter.drawPixmap(parts.symbol->topLeft(), Kit::icon(m_symbol, role, this, parts.symbol->width()));
        painter.setFont(Kit::font(Kit::TextStyle::callout));
        painter.setPen(Kit::color(role, this));
        painter.drawText(parts.title, Qt::AlignLeft | Qt::AlignVCenter, parts.titleText);
        if (parts.dot) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Kit::color(ColorRole::orange, this));
            painter.drawEllipse(QRectF(*parts.dot).center(), 3, 3);
        }
        if (parts.count) {
            painter.setFont(Kit::font(Kit::TextStyle::caption2));
            painter.setPen(Kit::color(ColorRole::secondary, this));
            painter.drawText(*parts.count, Qt::AlignLeft | Qt::AlignVCenter, QString::number(m_count));
        }
        if (m_plus) {
            const int size = 13;
            const QRect plus = plusRect();
            painter.drawPixmap(plus.center() - QPoint(size / 2, size / 2) + QPoint(1, 1),
                               Kit::icon(QStringLiteral("plus"), role, this, size));
        }
        Kit::paintKeyboardFocus(painter, this, QRectF(rect()), 6);
    }

private:
    // Where the parts of the label lie, for the painting and the help texts.
    struct Parts {
        std::optional<QRect> symbol;
        QRect title;
        QString titleText;
        std::optional<QRect> dot;
        std::optional<QRect> count;
    };
    Parts layout() const
    {
        Parts parts;
        const int iconSize = 14;
        int x = 8;
        // A narrow sidebar gives up the symbols before it shortens a title.
        if (width() >= sizeHint().width()) {
            parts.symbol = QRect(x, (height() - iconSize) / 2, iconSize, iconSize);
            x += iconSize + 5;
        }
        const int right = width() - 8 - (m_plus ? 22 : 0);
        const QFontMetrics metrics(Kit::font(Kit::TextStyle::callout));
        const QString countText = m_count > 0 ? QString::number(m_count) : QString();
        const QFontMetrics countMetrics(Kit::font(Kit::TextStyle::caption2));
        const int countWidth = countText.isEmpty() ? 0 : countMetrics.horizontalAdvance(countText) + 5;
        const int dotWidth = m_attention ? 11 : 0;
        parts.titleText = metrics.elidedText(text(), Qt::ElideRight, qMax(0, right - x - countWidth - dotWidth));
        parts.title = QRect(x, 0, right - x, height());
        x += metrics.horizontalAdvance(parts.titleText) + 5;
        if (m_attention) {
            // The 6-point dot, with a little room around it for the pointer.
            parts.dot = QRect(x, height() / 2 - 3, 6, 6);
            x += dotWidth;
        }
        if (!countText.isEmpty())
            parts.count = QRect(x, 0, right - x, height());
        return parts;
    }

public:
    // The help text under `position`: the "plus"'s, the attention dot's, or none.
    QString toolTipAt(const QPoint &position) const
    {
        if (m_plus && plusRect().contains(position))
            return QStringLiteral("New session… (new project or an existing folder)");
        const Parts parts = layout();
        if (parts.dot && parts.dot->adjusted(-3, -4, 3, 4).contains(position))
            return QStringLiteral("A card needs your approval");
        return {};
    }

private:
    // Assistive tools read a tab: its page-tab role and whether it is the shown one.
    static void installAccessibility();
    void announceChecked();

    QString m_symbol;
    bool m_active = false;
    int m_count = 0;
    bool m_attention = false;
    bool m_plus = false;
};

} // namespace pellox
