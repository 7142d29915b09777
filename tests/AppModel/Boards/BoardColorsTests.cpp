// Label colours and board colour texts, with the worked values of the palette.
#include "AppModel/Boards/BoardColors.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

// Checks two conversions from text to colour: a label's text to one of a fixed set of colour
// roles, and a board's stored hex text to a colour or to nothing. Both are plain function calls
// without shared state, so each row stands alone, and a failed row prints its text.
TEST(BoardColors, LabelColourFollowsTheTextsHash)
{
    const struct {
        QString name;
        ColorRole color;
    } cases[] = {
        {u""_s, ColorRole::indigo},
        {u"a"_s, ColorRole::teal},
        {u"ab"_s, ColorRole::teal},
        {u"bug"_s, ColorRole::green},
        {u"design"_s, ColorRole::blue},
        // Wraps to a negative hash: the remainder's magnitude, not its floor or low bits.
        {u"infrastructure"_s, ColorRole::purple},
        // Two regional-indicator scalars, not four UTF-16 units.
        {u"\U0001F1E9\U0001F1EA"_s, ColorRole::teal},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tagColor(c.name), c.color) << c.name.toStdString();
}

TEST(BoardColors, LongLabelsStayInThePalette)
{
    QString name;
    // The text grows by one letter per round up to 300, so the hash overflows again and again, and
    // each result must still be one of the eight roles.
    for (int i = 0; i < 300; ++i) {
        name += QChar(u'a' + i % 26);
        const ColorRole color = tagColor(name);
        EXPECT_TRUE(color == ColorRole::indigo || color == ColorRole::teal || color == ColorRole::orange
                    || color == ColorRole::pink || color == ColorRole::green || color == ColorRole::purple
                    || color == ColorRole::blue || color == ColorRole::red);
    }
}

TEST(BoardColors, BoardHexReadsSixDigitsOrGivesTheAccent)
{
    const QColor violet = QColor::fromRgb(0x7c, 0x5c, 0xff);
    // One leading "#" is optional. Outer spaces, tabs and no-break spaces are trimmed, but a line
    // break is not. A sign takes up one of the six characters: "+12345" reads as 0x012345, giving
    // channels 01, 23 and 45, and "-00000" is zero, while "-00001" is negative and gives no
    // colour.
    const struct {
        QString text;
        std::optional<QColor> color;
    } cases[] = {
        {u"#7C5CFF"_s, violet},
        {u"7c5cff"_s, violet},
        {u" #7C5CFF "_s, violet},
        {u"\t#7C5CFF\u00a0"_s, violet},
        {u"#000000"_s, QColor::fromRgb(0, 0, 0)},
        {u"-00000"_s, QColor::fromRgb(0, 0, 0)},
        {u"+12345"_s, QColor::fromRgb(0x01, 0x23, 0x45)},
        {u"-00001"_s, std::nullopt},
        {u"#7C5CF"_s, std::nullopt},
        {u"#7C5CFFA"_s, std::nullopt},
        {u"#7C 5CF"_s, std::nullopt},
        {u"#7C5CFG"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"#7C5CFF\n"_s, std::nullopt},
        {u"##7C5CFF"_s, std::nullopt},
        {u"++1234"_s, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(colorFromBoardHex(c.text), c.color) << c.text.toStdString();
}
