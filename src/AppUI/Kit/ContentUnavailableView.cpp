/*
 * Shows a symbol, a title and a description in one column, held in the vertical middle by an equal
 * stretch above and below. The labels are made once and setContent only refills them. The symbol's
 * name is kept beside its label because the pixmap has to be rendered from it again when the
 * palette changes.
 */
#include "AppUI/Kit/ContentUnavailableView.h"

#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/TextStyle.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace pellox::Kit {

ContentUnavailableView::ContentUnavailableView(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(6);
    column->addStretch(1);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    column->addWidget(m_icon);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("unavailableTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setFont(Kit::font(TextStyle::title3, QFont::Bold));
    column->addWidget(m_title);
    m_description = new QLabel(this);
    m_description->setObjectName(QStringLiteral("unavailableDescription"));
    m_description->setTextFormat(Qt::PlainText);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_description->setFont(Kit::font(TextStyle::callout));
    // A palette role instead of a fixed colour: the text follows a new palette without any code
    // here.
    m_description->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_description);
    column->addStretch(1);
}

ContentUnavailableView::ContentUnavailableView(const QString &title, const QString &symbol,
                                               const QString &description, QWidget *parent)
    : ContentUnavailableView(parent)
{
    // The delegated constructor has finished by now, so the three labels that setContent fills
    // exist.
    setContent(title, symbol, description);
}

void ContentUnavailableView::setContent(const QString &title, const QString &symbol, const QString &description)
{
    m_symbol = symbol;
    m_title->setText(title);
    m_description->setText(description);
    paintSymbol();
}

QString ContentUnavailableView::title() const
{
    return m_title->text();
}

QString ContentUnavailableView::description() const
{
    return m_description->text();
}

void ContentUnavailableView::paintSymbol()
{
    // Without this, a view given content with no symbol would go on showing the one before.
    if (m_symbol.isEmpty()) {
        m_icon->clear();
        return;
    }
    m_icon->setPixmap(Kit::icon(m_symbol, ColorRole::secondary, this, 36));
}

void ContentUnavailableView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A rendered pixmap keeps the colours it was made with, unlike the text of the labels, so it
    // is made anew.
    if (event->type() == QEvent::PaletteChange)
        paintSymbol();
}

} // namespace pellox::Kit
