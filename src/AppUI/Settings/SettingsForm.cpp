/*
 * Supplies the building blocks of the settings panes: labels and small painted widgets coloured by
 * role, helpers that build or empty rows, and the scrolling form itself. Labels store their colour
 * in the palette and renew it on palette changes, while the painted widgets look theirs up at each
 * paint. A form is filled from the top: addSection() returns the layout for a section's rows,
 * addWidget() places a widget between sections, and finish() closes the column.
 */
#include "AppUI/Settings/SettingsForm.h"

#include "AppModel/Shell/SessionRows.h"
#include "AppUI/Kit/ElidedLabel.h"
#include "AppUI/Kit/Shapes.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/ReadingOrder.h"
#include "AppUI/Kit/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

RoleLabel::RoleLabel(const QString &text, Kit::TextStyle style, ColorRole role, QWidget *parent)
    : QLabel(parent), m_role(role)
{
    // Set before the text, since QLabel's default format would show a string that looks like
    // markup as rich text.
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

// A palette change may mean a new colour scheme, so the role is resolved again after the base
// class has handled the event.
void RoleLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyRole();
}

void RoleLabel::applyRole()
{
    const QColor wanted = Kit::color(m_role, this);
    // This check ends a loop: setPalette() below raises another PaletteChange, which comes back
    // here through changeEvent(). On that second pass the colour already matches and nothing more
    // is set.
    if (palette().color(QPalette::WindowText) == wanted)
        return;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, wanted);
    setPalette(p);
}

StatusDot::StatusDot(ColorRole role, QWidget *parent) : QWidget(parent), m_role(role)
{
    setFixedSize(8, 8);
}

void StatusDot::setRole(ColorRole role)
{
    // Setting the same role again costs no repaint.
    if (m_role == role)
        return;
    m_role = role;
    update();
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Kit::color(m_role, this));
    painter.drawEllipse(rect());
}

namespace {

// Both setText() and paintEvent() build their badge here, so the size measured and the badge drawn
// share one font and one set of paddings. Measuring passes an empty tint; the real colour is
// looked up only for painting.
Kit::Badge textBadge(const QString &text, QColor tint, qreal fillOpacity, qreal verticalPadding)
{
    return {.symbol = {}, .text = text, .tint = tint, .font = Kit::font(Kit::TextStyle::caption2),
            .fillOpacity = fillOpacity, .fillBottomOpacity = {}, .horizontalPadding = 6,
            .verticalPadding = verticalPadding};
}

} // namespace

TextBadge::TextBadge(const QString &text, ColorRole tint, qreal fillOpacity, qreal verticalPadding, QWidget *parent)
    : QWidget(parent), m_tint(tint), m_fillOpacity(fillOpacity), m_verticalPadding(verticalPadding)
{
    setText(text);
}

void TextBadge::setText(const QString &text)
{
    m_text = text;
    // toSize() rounds to the nearest whole number and may cut a fraction off, so one is added each
    // way: 30.4 by 14.3 rounds to 30 by 14 and becomes 31 by 15. The size is fixed, so it must be
    // worked out again for each new text.
    setFixedSize(Kit::badgeSize(textBadge(m_text, {}, m_fillOpacity, m_verticalPadding)).toSize() + QSize(1, 1));
    update();
}

void TextBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Kit::paintBadge(painter, {0, 0}, textBadge(m_text, Kit::color(m_tint, this), m_fillOpacity, m_verticalPadding));
}

RoleLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new RoleLabel(text, Kit::TextStyle::caption, ColorRole::secondary, parent);
    label->setWordWrap(true);
    return label;
}

// A limit of zero or less is raised to 1, so at least one line can be shown.
LineLimitedCaption::LineLimitedCaption(const QString &text, int maxLines, QWidget *parent)
    : RoleLabel(text, Kit::TextStyle::caption, ColorRole::secondary, parent), m_maxLines(std::max(1, maxLines))
{
    setWordWrap(true);
}

// The one source of the line breaks, used for both measuring and painting. For an empty text or no
// width it returns a single entry holding the text as it is, so the list is never empty there and
// the height stays at one line.
QStringList LineLimitedCaption::shownLines(int width) const
{
    if (text().isEmpty() || width <= 0)
        return {text()};
    return Kit::elidedLines(text(), font(), width, m_maxLines);
}

// The margins come off the width before wrapping and go back onto the height. With line spacing
// 15, margins of 0 and a text cut to two lines, the result is 30.
int LineLimitedCaption::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int lines = int(shownLines(width - margins.left() - margins.right()).size());
    return lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize LineLimitedCaption::sizeHint() const
{
    // The base hint is measured for the whole text; its width is kept and its height cut to what
    // the shown lines need at that width.
    const QSize wrapped = RoleLabel::sizeHint();
    return {wrapped.width(), std::min(wrapped.height(), heightForWidth(wrapped.width()))};
}

QSize LineLimitedCaption::minimumSizeHint() const
{
    // Caps the base minimum at the line limit: with three lines of 15, a long text asks for no
    // more than 45.
    const QSize least = RoleLabel::minimumSizeHint();
    return {least.width(), std::min(least.height(), m_maxLines * fontMetrics().lineSpacing())};
}

// Replaces QLabel's own drawing, which knows no line limit. The lines are wrapped to the contents
// width, the same width heightForWidth() wraps to, so they fit the height it reported. The pen
// takes the palette colour that applyRole() keeps up to date.
void LineLimitedCaption::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    const int lineHeight = fontMetrics().lineSpacing();
    int y = area.top();
    for (const QString &line : shownLines(area.width())) {
        painter.drawText(QRect(area.left(), y, area.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

QWidget *unreadableFileRow(const QString &name, const QString &reason, const QString &objectName, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(objectName);
    const SessionRows::Dot dot = SessionRows::unreadableDot(reason);
    row->setToolTip(dot.help);
    row->setAccessibleName(name + u", "_s + dot.help);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // Aligned to the top, so the dot stays beside the name when a long reason wraps over several
    // lines.
    line->addWidget(new StatusDot(dot.tint.role), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    auto *title = new RoleLabel(name, Kit::TextStyle::body, ColorRole::primary);
    title->setObjectName(objectName + u".name"_s);
    QFont medium = title->font();
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    column->addWidget(title);
    auto *state = new RoleLabel(QString::fromUtf8(SessionRows::unreadableCaption), Kit::TextStyle::caption,
                                ColorRole::red);
    state->setObjectName(objectName + u".state"_s);
    column->addWidget(state);
    RoleLabel *why = caption(reason);
    why->setObjectName(objectName + u".reason"_s);
    // Lets the user select the reason with the mouse and copy it.
    why->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(why);
    line->addLayout(column, 1);
    return row;
}

void clearRows(QLayout *layout)
{
    // takeAt() passes ownership of the item to this loop and returns null once the layout is
    // empty. The layout itself stays and can be filled again.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        if (QLayout *inner = item->layout())
            clearRows(inner);
        // Deleting the item does not delete its widget, which is why the widget is dealt with
        // above. For a nested layout the item is the layout itself, so it has to be emptied first.
        delete item;
    }
}

SectionBox::SectionBox(QWidget *parent) : QFrame(parent) {}

void SectionBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Kit::paintPanel(painter, rect(), Kit::color(ColorRole::primary, this, 0.03), 7,
                    Kit::color(ColorRole::separator, this));
}

namespace {

// The form's column lays its rows out at the height they need at its width,
// even while the content is shorter. Showing a row lays out every layout
// above it at once, within the content's old height, and the scroll area
// grows the content to what the rows need only a turn later: until then the
// rows would be squeezed over each other. Rows past the bottom wait, whole,
// for the scroll range instead.
class SettingsFormColumn : public QVBoxLayout
{
public:
    using QVBoxLayout::QVBoxLayout;

    void setGeometry(const QRect &rect) override
    {
        QRect whole = rect;
        // Only ever makes the rectangle taller. If the rows need 420 at this width, a height of
        // 300 becomes 420, while 600 stays 600 and the closing stretch takes up the rest.
        if (hasHeightForWidth())
            whole.setHeight(std::max(rect.height(), heightForWidth(rect.width())));
        QVBoxLayout::setGeometry(whole);
    }
};

} // namespace

SettingsForm::SettingsForm(QWidget *parent) : QScrollArea(parent)
{
    // Its rows are the stops, and the form scrolls to the one that has the focus.
    setFocusPolicy(Qt::NoFocus);
    // The content follows the viewport's width, and with no horizontal scroll bar the rows have to
    // wrap to fit it.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    m_column = new SettingsFormColumn(content);
    m_column->setContentsMargins(20, 16, 20, 20);
    m_column->setSpacing(6);
    setWidget(content);
    Kit::keepsFocusInSight(this);
    viewport()->setAutoFillBackground(false);
}

QVBoxLayout *SettingsForm::addSection(const QString &title, const QString &objectName)
{
    // Nothing is added above the first entry. Later sections get 12 on top of the column's spacing
    // of 6, and a widget placed by addWidget() counts as an entry too.
    if (m_column->count() > 0)
        m_column->addSpacing(12);
    // An untitled section is a bare box.
    if (!title.isEmpty())
        m_column->addWidget(new RoleLabel(title, Kit::TextStyle::headline, ColorRole::primary));
    auto *box = new SectionBox;
    if (!objectName.isEmpty())
        box->setObjectName(objectName);
    // The layout belongs to the box, so the pointer returned is good only as long as the box
    // lives.
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(6);
    m_column->addWidget(box);
    return rows;
}

void SettingsForm::addWidget(QWidget *widget)
{
    m_column->addWidget(widget);
}

// Adds a stretch that takes the spare height, keeping the sections packed at the top of a tall
// window. Call it once and last: anything added later would land below the stretch.
void SettingsForm::finish()
{
    m_column->addStretch(1);
}

// `owner` serves only to look up the folder icon; it does not become the parent. The widget is
// returned without one, so the caller has to place it in a layout or give it a parent. The heading
// starts empty for the caller to fill in, and the rows have a layout of their own, so they can be
// cleared and rebuilt without touching the divider or the heading.
ProjectSection projectSection(QWidget *owner, int rowSpacing)
{
    auto *widget = new QWidget;
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 2, 0, 0);
    column->addWidget(new Kit::Divider(widget));
    auto *heading = new QHBoxLayout;
    heading->setSpacing(5);
    auto *folder = new QLabel;
    folder->setPixmap(Kit::icon(QStringLiteral("folder.fill"), ColorRole::secondary, owner, 11));
    heading->addWidget(folder);
    auto *title = new RoleLabel(QString(), Kit::TextStyle::caption, ColorRole::secondary);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    heading->addWidget(title, 1);
    column->addLayout(heading);
    auto *rows = new QVBoxLayout;
    rows->setSpacing(rowSpacing);
    column->addLayout(rows);
    return {widget, title, rows};
}

} // namespace pellox
