// The wrapping layout of chips: where each item goes for a width, and the
// height a width needs.
#include "AppUI/Kit/FlowLayout.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace pellox;
using Kit::FlowLayout;

namespace {

// A chip of a fixed ideal size.
class Chip : public QWidget
{
public:
    // The parent owns the chip, so the tests create chips with new and never delete them.
    explicit Chip(QSize size, QWidget *parent)
        : QWidget(parent)
        , m_size(size)
    {
    }
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

// One layout to check. Origins are counted from the layout's own top left corner, one for each
// chip in the order added, and the size is what the layout should need.
struct FlowCase {
    const char *name;
    int spacing;
    int lineSpacing;
    QList<QSize> chips;
    std::optional<int> width; // none: unbounded
    QList<QPoint> origins;
    QSize size;
};

} // namespace

TEST(FlowLayout, PlacesAndMeasuresItsItemsAsTheWidthAllows)
{
    // Worked through for width 90 and spacing 4: 40 + 4 + 40 = 84 fits, a third chip would end at
    // 128 and wraps. The first line is as tall as its tallest chip, 20, so the second starts at 20
    // + 4 = 24 and the whole is 24 + 12 = 36 high.
    const QList<FlowCase> cases = {
        {"no items in a width", 6, 6, {}, 120, {}, {120, 0}},
        {"no items and no width", 6, 6, {}, std::nullopt, {}, {0, 0}},
        {"no width: one line, one spacing per item, the last one's included", 6, 6,
         {{40, 20}, {50, 20}, {60, 20}}, std::nullopt, {{0, 0}, {46, 0}, {102, 0}}, {168, 20}},
        {"a line exactly as wide as the width still fits", 6, 6,
         {{40, 20}, {50, 20}}, 96, {{0, 0}, {46, 0}}, {96, 20}},
        {"one point less wraps", 6, 6,
         {{40, 20}, {50, 20}}, 95, {{0, 0}, {0, 26}}, {95, 46}},
        {"an item wider than the width sits alone at full width, the next starts a line", 4, 4,
         {{30, 10}, {200, 10}, {30, 10}}, 100, {{0, 0}, {0, 14}, {0, 28}}, {100, 38}},
        {"a first item wider than the width does not wrap before itself", 4, 4,
         {{200, 10}, {30, 10}}, 100, {{0, 0}, {0, 14}}, {100, 24}},
        {"width 0: every item after the first starts a line", 6, 2,
         {{10, 10}, {10, 10}, {10, 10}}, 0, {{0, 0}, {0, 12}, {0, 24}}, {0, 34}},
        {"the next line starts the tallest item plus the line spacing below", 4, 4,
         {{40, 10}, {40, 20}, {40, 12}}, 90, {{0, 0}, {44, 0}, {0, 24}}, {90, 36}},
        {"a shorter item shares the line's top edge", 4, 5,
         {{20, 30}, {20, 8}, {100, 8}}, 60, {{0, 0}, {24, 0}, {0, 35}}, {60, 43}},
        {"spacing and line spacing apart", 10, 3,
         {{20, 10}, {20, 10}, {20, 10}}, 60, {{0, 0}, {30, 0}, {0, 13}}, {60, 23}},
    };
    for (const FlowCase &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto *layout = new FlowLayout(c.spacing, c.lineSpacing, &host);
        QList<Chip *> chips;
        for (const QSize &size : c.chips) {
            chips.append(new Chip(size, &host));
            layout->addWidget(chips.last());
        }
        // With no width there is no rectangle to place the chips in, so the size hint alone is
        // compared: 40 + 6 + 50 + 6 + 60 + 6 = 168 for the three chips.
        if (!c.width) {
            EXPECT_EQ(layout->sizeHint(), c.size);
            continue;
        }
        EXPECT_TRUE(layout->hasHeightForWidth());
        EXPECT_EQ(layout->heightForWidth(*c.width), c.size.height());
        // Placed against the granted rectangle, wherever it lies.
        const QPoint corner(7, 5);
        // Called directly, so neither a shown window nor an event loop is needed. Chips keep their
        // own size: the one 200 wide in a width of 100 reaches past the right edge.
        layout->setGeometry(QRect(corner, QSize(*c.width, c.size.height())));
        for (qsizetype i = 0; i < chips.size(); ++i)
            EXPECT_EQ(chips.at(i)->geometry(), QRect(corner + c.origins.at(i), c.chips.at(i))) << "item " << i;
    }
}

// The hidden chip must give up its spacing as well as its width: 40 + 6 + 60 + 6 = 112, again with
// one spacing after the last item.
TEST(FlowLayout, AHiddenItemTakesNoPlace)
{
    QWidget host;
    auto *layout = new FlowLayout(6, 6, &host);
    auto *first = new Chip({40, 20}, &host);
    auto *hidden = new Chip({50, 20}, &host);
    auto *last = new Chip({60, 20}, &host);
    for (QWidget *chip : {static_cast<QWidget *>(first), static_cast<QWidget *>(hidden), static_cast<QWidget *>(last)})
        layout->addWidget(chip);
    // None of the three is on screen, as the host is never shown. Only the one hidden explicitly
    // is left out.
    hidden->hide();
    EXPECT_EQ(layout->sizeHint(), QSize(112, 20));
    // Exactly 40 + 6 + 60: a single point more taken for the hidden chip would push the last one
    // to a second line.
    layout->setGeometry(QRect(0, 0, 106, 20));
    EXPECT_EQ(last->geometry(), QRect(46, 0, 60, 20));
}

TEST(FlowLayout, AWindowTakesTheHeightItsWidthNeeds)
{
    QWidget window;
    auto *layout = new FlowLayout(6, 6, &window);
    for (int i = 0; i < 5; ++i)
        layout->addWidget(new Chip({40, 20}, &window));
    // The height asked for is far below what three lines need, so the result cannot come from a
    // window that happened to be tall enough.
    window.resize(95, 10);
    window.show();
    // Lays the items out now instead of waiting for the event loop to deliver the request.
    layout->activate();
    // 40 + 6 + 40 = 86 fits in 95; five chips make three lines.
    EXPECT_EQ(window.heightForWidth(95), 20 * 3 + 6 * 2);
    // The fifth chip is alone on the third line, two lines and two gaps down: 2 * (20 + 6) = 52.
    EXPECT_EQ(layout->itemAt(4)->geometry().topLeft(), QPoint(0, 52));
}
