// Everything the kit draws, in one window per scheme, saved for a person to
// look at: build/dev/screenshots/kit-light.png and kit-dark.png.
#include "AppUI/Kit/FlowLayout.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/Pulse.h"
#include "AppUI/Kit/Spinner.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include "support/Deadlines.h"
#include "support/app/Screenshots.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// Every symbol of the map with its name, in columns.
class IconGrid : public QWidget
{
public:
    using QWidget::QWidget;
    // Public, as the test below takes the window's width from the columns and their width: 4 * 240
    // = 960, plus 20.
    static constexpr int columns = 4;
    static constexpr int cellWidth = 240;
    static constexpr int cellHeight = 24;

    QSize sizeHint() const override
    {
        // Rounded up, so that a last row that is not full gets its height: 9 names in 4 columns
        // give (9 + 3) / 4 = 3 rows.
        const int rows = int((Kit::symbolNames().size() + columns - 1) / columns);
        return {columns * cellWidth, rows * cellHeight};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(Kit::font(Kit::TextStyle::caption));
        painter.setPen(Kit::color(ColorRole::secondary, this));
        const QStringList names = Kit::symbolNames();
        for (qsizetype i = 0; i < names.size(); ++i) {
            // Filled row by row: item 5 is in column 1 of row 1, with its corner at (240, 24).
            const QRect cell(int(i % columns) * cellWidth, int(i / columns) * cellHeight, cellWidth, cellHeight);
            // An icon of 18 is centred in the cell's 24 by the 3 above it. The name starts at 26,
            // which is 6 past the icon's right edge.
            painter.drawPixmap(cell.left() + 2, cell.top() + 3, Kit::icon(names.at(i), ColorRole::primary, this, 18));
            painter.drawText(cell.adjusted(26, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, names.at(i));
        }
    }
};

// A role's colour as a swatch with its name, laid out by a FlowLayout. The
// name is written in the role's colour where that reads on the window, else in
// the primary colour (backgrounds, fills, white in a light window).
class RoleChip : public QWidget
{
public:
    RoleChip(ColorRole role, QWidget *parent)
        : QWidget(parent)
        , m_role(role)
    {
        // Set on the widget and not only on the painter, so that the size hint measures with the
        // very font the name is painted in.
        setFont(Kit::font(Kit::TextStyle::callout));
    }
    QSize sizeHint() const override
    {
        // The 36 holds the swatch and the gaps around it. With a font 16 high the chip is 24 high,
        // the swatch 14 wide and the name starts at 26, which leaves 10 after it.
        return {fontMetrics().horizontalAdvance(toString(m_role)) + 36, fontMetrics().height() + 8};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor tint = Kit::color(m_role, this);
        const QColor window = Kit::color(ColorRole::windowBackground, this);
        // The contrast is asked for only when the colour is opaque: a translucent one looks
        // different on each background, so its own value does not tell how it reads.
        const bool readable = tint.alpha() == 255 && Kit::contrastRatio(tint, window) >= 3;
        Kit::paintCapsule(painter, rect(), Kit::color(readable ? m_role : ColorRole::secondary, this, 0.12),
                          Kit::color(ColorRole::separator, this));
        const qreal side = height() - 10;
        // A card whose corner radius is half its side comes out as a circle. Its outline keeps a
        // colour close to the chip's background visible.
        Kit::paintCard(painter, QRectF(6, 5, side, side), tint, side / 2, Kit::color(ColorRole::tertiary, this));
        painter.setPen(readable ? tint : Kit::color(ColorRole::primary, this));
        painter.drawText(rect().adjusted(int(side) + 12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, toString(m_role));
    }

private:
    ColorRole m_role;
};

// Capsule, badges, dots, cards and a pulsing symbol.
class Shapes : public QWidget
{
public:
    // The pulse gets this widget as its parent and is started at once. With animations off it
    // stays at full opacity, so the saved picture does not depend on the moment it is taken.
    explicit Shapes(QWidget *parent)
        : QWidget(parent)
        , m_pulse(new Kit::Pulse(this))
    {
        m_pulse->setRunning(true);
    }
    // Room for the furthest things painted: the second card ends at 870 across and 62 down.
    QSize sizeHint() const override { return {880, 64}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Colours are looked up at each painting and for this widget, so a scheme applied after
        // construction still takes effect.
        const auto c = [this](ColorRole role, qreal opacity = 1.0) { return Kit::color(role, this, opacity); };
        Kit::paintCapsule(painter, QRectF(0, 8, 110, 24), c(ColorRole::accent, 0.18));
        painter.setPen(c(ColorRole::accent));
        painter.setFont(Kit::font(Kit::TextStyle::callout, QFont::DemiBold));
        painter.drawText(QRectF(0, 8, 110, 24), Qt::AlignCenter, u"Capsule"_s);
        Kit::paintCapsule(painter, QRectF(120, 8, 110, 24), c(ColorRole::secondary, 0.12), c(ColorRole::separator));

        // Badges are as wide as their content, so each starts 8 past the right edge of the
        // rectangle the one before returned. The order of these calls is the order on screen.
        qreal x = 244;
        const QFont caption = Kit::font(Kit::TextStyle::caption2, QFont::DemiBold);
        x = Kit::paintBadge(painter, {x, 10}, {u"arrow.triangle.branch"_s, u"worktree"_s, c(ColorRole::purple), caption})
                .right() + 8;
        x = Kit::paintBadge(painter, {x, 10}, {u"cube.fill"_s, u"3"_s, c(ColorRole::purple), caption}).right() + 8;
        x = Kit::paintBadge(painter, {x, 10}, {u"folder"_s, u"pellox"_s, c(ColorRole::secondary),
                                               Kit::font(Kit::TextStyle::caption2), 0.10, 7, 3, 4})
                .right() + 8;
        x = Kit::paintBadge(painter, {x, 10}, {u"no.such.symbol"_s, u"fallback"_s, c(ColorRole::red), caption})
                .right() + 14;

        // At a height of 20, the middle of the capsules, which reach from 8 to 32.
        for (const ColorRole role : {ColorRole::green, ColorRole::orange, ColorRole::red, ColorRole::gray}) {
            Kit::paintDot(painter, {x + 4, 20}, 8, c(role));
            x += 16;
        }
        x += 8;
        // Opacity belongs to the painter and would fade all that follows, so it is set for the one
        // symbol and put back to 1 before the cards are drawn.
        painter.setOpacity(m_pulse->opacity());
        painter.drawPixmap(QPointF(x, 12), Kit::icon(u"circle.hexagongrid.fill"_s, ColorRole::indigo, this, 16));
        painter.setOpacity(1.0);

        Kit::paintCard(painter, QRectF(0, 40, 430, 22), c(ColorRole::orange, 0.15), 8);
        Kit::paintCard(painter, QRectF(440, 40, 430, 22), c(ColorRole::textBackground), 8, c(ColorRole::separator));
        painter.setFont(Kit::font(Kit::TextStyle::caption));
        painter.setPen(c(ColorRole::primary));
        painter.drawText(QRectF(10, 40, 420, 22), Qt::AlignVCenter, u"Rounded card, orange at 15 %"_s);
        painter.drawText(QRectF(450, 40, 420, 22), Qt::AlignVCenter, u"Rounded card with a separator outline"_s);
    }

private:
    Kit::Pulse *m_pulse;
};

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Kit::font(Kit::TextStyle::headline));
    return label;
}

// Builds the window without showing or sizing it, as the caller does both after applying a scheme.
// The pointer owns the window, and through it the widgets, each of which has the window or one of
// its children as parent.
std::unique_ptr<QWidget> gallery()
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(u"Kit"_s);
    // The test reads the background back from a pixel near the corner, which the column's margin
    // keeps clear of widgets.
    window->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(window.get());
    column->setSpacing(8);

    column->addWidget(heading(u"Text styles"_s, window.get()));
    const QList<std::pair<Kit::TextStyle, QString>> styles = {
        {Kit::TextStyle::title2, u"Title 2"_s},       {Kit::TextStyle::title3, u"Title 3"_s},
        {Kit::TextStyle::headline, u"Headline"_s},    {Kit::TextStyle::body, u"Body"_s},
        {Kit::TextStyle::callout, u"Callout"_s},      {Kit::TextStyle::subheadline, u"Subheadline"_s},
        {Kit::TextStyle::footnote, u"Footnote"_s},    {Kit::TextStyle::caption, u"Caption"_s},
        {Kit::TextStyle::caption2, u"Caption 2"_s},
    };
    auto *texts = new QWidget(window.get());
    // The height of a wrapped block depends on its width. That passes up through the column, which
    // is why the test asks the window for its height at a given width.
    auto *textFlow = new Kit::FlowLayout(18, 4, texts);
    for (const auto &[style, name] : styles) {
        auto *label = new QLabel(name + u" — the quick brown fox"_s, texts);
        label->setFont(Kit::font(style));
        textFlow->addWidget(label);
    }
    column->addWidget(texts);

    column->addWidget(heading(u"Colour roles"_s, window.get()));
    auto *roles = new QWidget(window.get());
    auto *roleFlow = new Kit::FlowLayout(6, 6, roles);
    // Goes through the enumeration itself, so a role added later shows up here without a change.
    for (const ColorRole role : RawValue::all<ColorRole>())
        roleFlow->addWidget(new RoleChip(role, roles));
    column->addWidget(roles);

    column->addWidget(heading(u"Shapes"_s, window.get()));
    column->addWidget(new Shapes(window.get()));

    column->addWidget(heading(u"Controls"_s, window.get()));
    // Made without a parent: adding it to the column below hands it over. Its widgets are children
    // of the window already.
    auto *controls = new QHBoxLayout;
    auto *button = new QPushButton(Kit::symbolIcon(u"plus"_s, Kit::color(ColorRole::accent, ColorScheme::light)),
                                   u"New Session…"_s, window.get());
    controls->addWidget(button);
    auto *disabled = new QPushButton(u"Disabled"_s, window.get());
    disabled->setEnabled(false);
    controls->addWidget(disabled);
    auto *field = new QLineEdit(window.get());
    field->setPlaceholderText(u"Search sessions"_s);
    controls->addWidget(field);
    auto *check = new QCheckBox(u"Show menu bar icon"_s, window.get());
    check->setChecked(true);
    controls->addWidget(check);
    controls->addWidget(new Kit::Spinner(window.get()));
    controls->addWidget(new Kit::Spinner(window.get(), 20, ColorRole::accent));
    // Takes the width left over, so that the controls before it are not spread across the row.
    controls->addStretch();
    column->addLayout(controls);

    column->addWidget(heading(u"Symbols"_s, window.get()));
    column->addWidget(new IconGrid(window.get()));
    return window;
}

} // namespace

// Fails when no picture can be taken or the background is wrong. How the rest looks is left to the
// person who opens the pictures.
TEST(KitGallery, ShowsEverythingTheKitDrawsInLightAndDark)
{
    for (const auto &[scheme, name] : {std::pair{ColorScheme::light, u"kit-light"_s}, {ColorScheme::dark, u"kit-dark"_s}}) {
        // A new window for each scheme, so nothing remembered from the light one can show in the
        // dark one.
        const auto window = gallery();
        Kit::applyScheme(window.get(), scheme);
        // The width is settled first and the height asked for it, since chips and texts wrap. The
        // 20 beyond the icon grid leaves room for the column's margins.
        window->resize(IconGrid::columns * IconGrid::cellWidth + 20, window->heightForWidth(IconGrid::columns * IconGrid::cellWidth + 20));
        window->show();
        // Ends the test when the window never appears, as a picture of it would prove nothing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), test::scaledMs(5000)));
        const QString path = test::saveScreenshot(*window, name);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_GT(QFileInfo(path).size(), 0);
        // The window's background is the scheme's.
        const QImage shot = window->grab().toImage();
        EXPECT_EQ(QColor(shot.pixel(2, 2)), Kit::color(ColorRole::windowBackground, scheme));
    }
}

TEST(KitGallery, SpinnersAndPulsesStayStillWithAnimationsOff)
{
    // The rest assumes that the tests run with animations off. Were they on, the first checks
    // below would fail for a reason that has nothing to do with the widgets.
    ASSERT_FALSE(Kit::animationsEnabled());
    QWidget window;
    auto *spinner = new Kit::Spinner(&window);
    // Declared after the window and so destroyed before it: the window must not be left to delete
    // a child that lives on the stack.
    Kit::Pulse pulse(&window);
    // Asking for a run while animations are off is allowed and leaves the pulse still, at full
    // opacity.
    pulse.setRunning(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, test::scaledMs(5000)));
    EXPECT_FALSE(spinner->isSpinning());
    EXPECT_FALSE(pulse.isRunning());
    EXPECT_EQ(pulse.opacity(), 1.0);

    // The switch holds for the whole kit, not for one widget. The spinner is then shown anew and
    // the pulse asked again, so that both start under the new setting.
    Kit::setAnimationsEnabled(true);
    spinner->hide();
    spinner->show();
    pulse.setRunning(true);
    EXPECT_TRUE(spinner->isSpinning());
    EXPECT_TRUE(pulse.isRunning());
    // Each is stopped by its own means while animations are still on, so the checks that follow do
    // not hang on the switch alone. Turning it off again leaves the setting as the test found it.
    spinner->hide();
    pulse.setRunning(false);
    Kit::setAnimationsEnabled(false);
    EXPECT_FALSE(spinner->isSpinning());
    EXPECT_FALSE(pulse.isRunning());
    // However far the pulse had faded, stopping it brings back full opacity, so a symbol is not
    // left half visible.
    EXPECT_EQ(pulse.opacity(), 1.0);
}
