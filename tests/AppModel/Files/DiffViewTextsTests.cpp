/*
 * Checks the texts, colour roles and threading choice behind a diff view, mostly by running tables
 * of inputs through free functions that need no widget. The first three tests cover the header,
 * the gap rows and the line rows. The last one ties pieceCount to computesOffMain, which must
 * agree on where a text becomes too long for the GUI thread.
 */
#include "AppModel/Files/DiffViewTexts.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using namespace DiffViewTexts;
using LineDiff::Op;

TEST(DiffViewTexts, HeaderNamesTheKindAndCountsWithTheMinusSign)
{
    EXPECT_EQ(kindWord(ChangePreview::Kind::create), u"Create"_s);
    EXPECT_EQ(kindWord(ChangePreview::Kind::modify), u"Edit"_s);
    EXPECT_EQ(kindSymbol(ChangePreview::Kind::create), u"doc.badge.plus"_s);
    EXPECT_EQ(kindSymbol(ChangePreview::Kind::modify), u"pencil.line"_s);

    // Zero and negative counts both give empty text, so -1 never shows as a doubled sign.
    const struct {
        qint64 count;
        QString adds;
        QString removes;
    } counts[] = {
        {0, u""_s, u""_s},
        {1, u"+1"_s, u"\u22121"_s},
        {42, u"+42"_s, u"\u221242"_s},
        {-1, u""_s, u""_s},
    };
    for (const auto &c : counts) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(addsText(c.count), c.adds);
        EXPECT_EQ(removesText(c.count), c.removes);
    }
    EXPECT_FALSE(removesText(3).contains(u'-'));
}

TEST(DiffViewTexts, GapRowsUseTheMidlineEllipsisAndTheRightNumber)
{
    // Only 1 takes the singular; 0 is plural, and 1234 gets no thousands separator.
    const struct {
        qint64 count;
        QString text;
    } gaps[] = {
        {1, u"\u22EF 1 unchanged line"_s},
        {2, u"\u22EF 2 unchanged lines"_s},
        {0, u"\u22EF 0 unchanged lines"_s},
        {1234, u"\u22EF 1234 unchanged lines"_s},
    };
    for (const auto &g : gaps)
        EXPECT_EQ(gapText(g.count), g.text);
    // U+2026 sits on the baseline and is easily mistaken for U+22EF in an editor, so it is ruled
    // out by code point.
    EXPECT_FALSE(gapText(3).contains(QChar(0x2026)));
}

TEST(DiffViewTexts, LineRowsShowNumbersSignsAndColours)
{
    // An added or removed line uses one colour for text, sign and tint. An unchanged line has a
    // sign colour different from its text, and no tint at all, which is not the same as a tint of
    // some neutral role.
    const struct {
        Op op;
        QString sign;
        ColorRole text;
        ColorRole signColor;
        std::optional<ColorRole> tint;
    } ops[] = {
        {Op::add, u"+"_s, ColorRole::green, ColorRole::green, ColorRole::green},
        {Op::remove, u"\u2212"_s, ColorRole::red, ColorRole::red, ColorRole::red},
        {Op::same, u" "_s, ColorRole::primary, ColorRole::secondary, std::nullopt},
    };
    for (const auto &o : ops) {
        SCOPED_TRACE(o.sign.toStdString());
        EXPECT_EQ(signText(o.op), o.sign);
        EXPECT_EQ(lineRole(o.op), o.text);
        EXPECT_EQ(signRole(o.op), o.signColor);
        EXPECT_EQ(rowTint(o.op), o.tint);
    }
    // A missing number gives an empty text, whereas an empty line gives one space; a tab passes
    // through unexpanded.
    EXPECT_EQ(lineNumberText(std::nullopt), u""_s);
    EXPECT_EQ(lineNumberText(7), u"7"_s);
    EXPECT_EQ(lineText(u""_s), u" "_s);
    EXPECT_EQ(lineText(u"\tx"_s), u"\tx"_s);
}

TEST(DiffViewTexts, FiftyPiecesStayOnTheGuiThreadFiftyOneDoNot)
{
    const auto lines = [](int n, bool finalFeed) {
        QString text;
        for (int i = 0; i < n; ++i)
            text += u"line "_s + QString::number(i) + (i + 1 < n || finalFeed ? u"\n"_s : u""_s);
        return text;
    };
    // The count is the number of line feeds plus one, except that an empty text has 0 pieces. A
    // final feed therefore matters: 50 lines give 50 pieces without it and 51 with it, which
    // crosses the limit.
    const struct {
        const char *name;
        QString text;
        qsizetype pieces;
    } texts[] = {
        {"empty", u""_s, 0},
        {"one line without a feed", u"a"_s, 1},
        {"a lone line feed", u"\n"_s, 2},
        {"50 lines, no final feed", lines(50, false), 50},
        {"50 lines each ended by a feed", lines(50, true), 51},
        {"49 lines each ended by a feed", lines(49, true), 50},
        {"CR LF counts its line feed", u"a\r\nb"_s, 2},
    };
    for (const auto &t : texts) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(pieceCount(t.text), t.pieces);
        // The long text is placed on one side at a time, since either side alone must be able to
        // move the work off the GUI thread. The sides are not added up: 50 pieces before and 1
        // after make 51 together, yet the work stays on it.
        const ChangePreview asAfter(u"f"_s, ChangePreview::Kind::create, u""_s, t.text);
        const ChangePreview asBefore(u"f"_s, ChangePreview::Kind::modify, t.text, u"x"_s);
        EXPECT_EQ(computesOffMain(asAfter), t.pieces > 50);
        EXPECT_EQ(computesOffMain(asBefore), t.pieces > 50);
    }
}

} // namespace
} // namespace pellox
