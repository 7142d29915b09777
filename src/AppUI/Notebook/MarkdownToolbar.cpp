/*
 * Builds a row of small tool buttons, each of which hands the controller a markdown marker to put
 * around the selection or in front of lines. The constructor fills the row from left to right and
 * creates the caption last; buttons get no icon as they are added, only a symbol name kept for
 * later. restyle() then turns those names into icons in the colours of the current scheme, and
 * runs again at each palette change. The controller is held weakly and tested at each click, so
 * the row may outlive it.
 */
#include "AppUI/Notebook/MarkdownToolbar.h"

#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Notebook/MarkdownEditorController.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

constexpr QSize buttonSize{24, 22};
constexpr int symbolSize = 13;

const QString fence = u"```"_s;

// Taking no focus keeps the keyboard, and with it the visible selection, in the editor while a
// button is clicked; with focus on the button the user would have to click back into the text to
// go on typing.
QToolButton *plainButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(buttonSize);
    button->setIconSize({symbolSize, symbolSize});
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

MarkdownToolbar::MarkdownToolbar(MarkdownEditorController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(u"MarkdownToolbar"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(4);
    addButton(u"bold"_s, u"bold"_s, [](auto &c) { c.wrapSelection(u"**"_s, u"**"_s, u"bold"_s); });
    addButton(u"italic"_s, u"italic"_s, [](auto &c) { c.wrapSelection(u"_"_s, u"_"_s, u"italic"_s); });
    addButton(u"chevron.left.forwardslash.chevron.right"_s, u"code"_s,
              [](auto &c) { c.wrapSelection(u"`"_s, u"`"_s, u"code"_s); });
    addDivider();
    addHeadingMenu();
    addDivider();
    addButton(u"list.bullet"_s, u"bullet list"_s, [](auto &c) { c.prefixLines(u"- "_s, false); });
    addButton(u"list.number"_s, u"numbered list"_s, [](auto &c) { c.prefixLines(u"1. "_s, true); });
    addButton(u"text.quote"_s, u"quote"_s, [](auto &c) { c.prefixLines(u"> "_s, false); });
    addDivider();
    addButton(u"link"_s, u"link"_s, [](auto &c) { c.wrapSelection(u"["_s, u"](url)"_s, u"link text"_s); });
    // The line feeds belong to the markers, so that each fence stands on a line apart from the
    // wrapped code.
    addButton(u"curlybraces"_s, u"code block"_s,
              [](auto &c) { c.wrapSelection(fence + u'\n', u'\n' + fence, u"code"_s); });
    row->addStretch(1);
    m_caption = new QLabel(u"Markdown"_s, this);
    m_caption->setFont(Kit::font(Kit::TextStyle::caption2));
    row->addWidget(m_caption);
    restyle();
}

void MarkdownToolbar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void MarkdownToolbar::restyle()
{
    // The caption is the last child made, so its presence also tells that m_heading and the
    // symbols are there to be restyled.
    if (!m_caption)
        return; // still being built: the constructor restyles when it is done
    for (const auto &[button, symbol] : std::as_const(m_symbols))
        button->setIcon(Kit::symbolIcon(symbol, Kit::color(ColorRole::primary, this)));
    // The size symbol with a small chevron to its right, in a row 22 tall.
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels but drawn in logical ones: 13 + 3 + 8 gives 24 by 13,
    // which at a ratio of 2 is 48 by 26 pixels. Without the ratio set on it, the drawing below
    // would fill only a quarter.
    QPixmap label(QSize(symbolSize + 3 + 8, symbolSize) * ratio);
    label.setDevicePixelRatio(ratio);
    label.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the finished pixmap is made into an icon.
        QPainter painter(&label);
        painter.drawPixmap(QRectF(0, 0, symbolSize, symbolSize),
                           Kit::icon(u"textformat.size"_s, Kit::color(ColorRole::primary, this), symbolSize, ratio),
                           QRectF());
        painter.drawPixmap(QRectF(symbolSize + 3, (symbolSize - 8) / 2.0, 8, 8),
                           Kit::icon(u"chevron.down"_s, Kit::color(ColorRole::secondary, this), 8, ratio), QRectF());
    }
    m_heading->setIcon(QIcon(label));
    // The caption's own palette would not follow the window's: only its text colour is set.
    m_caption->setStyleSheet(u"color: %1;"_s.arg(Kit::color(ColorRole::tertiary, this).name(QColor::HexArgb)));
}

void MarkdownToolbar::addButton(const QString &symbol, const QString &help,
                                std::function<void(MarkdownEditorController &)> act)
{
    auto *button = plainButton(this);
    button->setObjectName(help);
    button->setToolTip(help);
    button->setAccessibleName(help);
    m_symbols.append({button, symbol});
    connect(button, &QToolButton::clicked, this, [this, act = std::move(act)] {
        if (m_controller)
            act(*m_controller);
    });
    layout()->addWidget(button);
}

void MarkdownToolbar::addDivider()
{
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFixedHeight(16);
    line->setForegroundRole(QPalette::Mid);
    layout()->addWidget(line);
}

void MarkdownToolbar::addHeadingMenu()
{
    auto *button = plainButton(this);
    button->setObjectName(u"Heading"_s);
    button->setToolTip(u"Heading"_s);
    button->setAccessibleName(u"Heading"_s);
    // The heading button stays out of m_symbols because its icon is composed of two symbols, which
    // restyle() draws separately.
    m_heading = button;
    button->setIconSize({symbolSize + 3 + 8, symbolSize});
    button->setFixedSize(symbolSize + 3 + 8 + 8, buttonSize.height());
    button->setPopupMode(QToolButton::InstantPopup);
    // The icon already carries a chevron, so the style's own menu arrow is hidden and takes no
    // room.
    button->setStyleSheet(u"QToolButton::menu-indicator { image: none; width: 0; }"_s);
    // A menu is a window of its own: it takes the window's scheme only so, and
    // not from the button, whose style sheet would stop the palette.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_WindowPropagation);
    menu->setObjectName(u"HeadingMenu"_s);
    for (int level = 1; level <= 3; ++level) {
        QAction *item = menu->addAction(u"H"_s + QString::number(level));
        // The level is captured by value, one per item: level 2 builds two number signs and a
        // space, "## ".
        connect(item, &QAction::triggered, this, [this, level] {
            if (m_controller)
                m_controller->prefixLines(QString(level, u'#') + u' ', false);
        });
    }
    button->setMenu(menu);
    layout()->addWidget(button);
}

} // namespace pellox
