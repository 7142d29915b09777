/*
 * Pins how a written key combination becomes one keysym plus modifier bits, and how a long text is
 * cut into chunks without breaking a visible character. Both are plain computations on strings;
 * X11 supplies only the keysym constants.
 */
#include "ComputerKit/EventDriver.h"
#include "ComputerKit/KeyCombo.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

TEST(KeyCombo, ParsesNamesToKeysymsAndModifiers)
{
    struct Case {
        QString text;
        std::optional<KeyCombo> expected;
    };
    const quint32 ctrl = KeyCombo::control, shift = KeyCombo::shift, alt = KeyCombo::option;
    // Case and blanks around a name don't matter, and a letter gives its lower-case keysym even
    // with Shift: "Cmd+Shift+T" is XK_t plus two bits. Aliases of one modifier merge, so
    // "command+control+c" carries Ctrl once. One bad part refuses the whole text: a missing key,
    // an empty part, an unknown modifier or a key outside the tables.
    const std::vector<Case> cases = {
        // "cmd" is Ctrl here.
        {u"Cmd+Shift+T"_s, KeyCombo{XK_t, ctrl | shift}},
        {u"ctrl + a"_s, KeyCombo{XK_a, ctrl}},
        {u"command+control+c"_s, KeyCombo{XK_c, ctrl}},
        {u"opt+alt+option+f"_s, KeyCombo{XK_f, alt}},
        {u"enter"_s, KeyCombo{XK_Return, 0}},
        {u"return"_s, KeyCombo{XK_Return, 0}},
        {u"esc"_s, KeyCombo{XK_Escape, 0}},
        {u"escape"_s, KeyCombo{XK_Escape, 0}},
        {u"backspace"_s, KeyCombo{XK_BackSpace, 0}},
        {u"delete"_s, KeyCombo{XK_BackSpace, 0}},
        {u"pageup"_s, KeyCombo{XK_Prior, 0}},
        {u"pagedown"_s, KeyCombo{XK_Next, 0}},
        {u"shift+tab"_s, KeyCombo{XK_Tab, shift}},
        {u"a"_s, KeyCombo{XK_a, 0}},
        {u"ctrl+/"_s, KeyCombo{XK_slash, ctrl}},
        {u"ctrl+`"_s, KeyCombo{XK_grave, ctrl}},
        {u"ctrl+\\"_s, KeyCombo{XK_backslash, ctrl}},
        {u"shift"_s, std::nullopt},
        {u"cmd+"_s, std::nullopt},
        {u"cmd+hyper+a"_s, std::nullopt},
        {u"cmd+ +a"_s, std::nullopt},
        {u"f5"_s, std::nullopt},
        {u"cmd+plus"_s, std::nullopt},
        {u"cmd++"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"ctrl+é"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(KeyCombo::parse(c.text), c.expected);
    }
}

TEST(KeyCombo, TablesHoldTheVocabulary)
{
    // The eight names are those combined above: cmd, command, ctrl, control, shift, opt, option
    // and alt.
    EXPECT_EQ(KeyCombo::modifierFlags().size(), 8);
    EXPECT_EQ(KeyCombo::specialKeyCodes().size(), 16);
    EXPECT_EQ(KeyCombo::characterKeyCodes().size(), 47);
    // Each table entry must also be reachable through parse() by itself, giving its keysym and no
    // modifier.
    for (auto it = KeyCombo::characterKeyCodes().cbegin(); it != KeyCombo::characterKeyCodes().cend(); ++it)
        EXPECT_EQ(KeyCombo::parse(it.key()), (KeyCombo{it.value(), 0})) << it.key().toStdString();
}

TEST(EventDriverChunks, NeverSplitsACharacter)
{
    const QString ascii(45, u'x');
    const QStringList pieces = EventDriver::chunks(ascii, 20);
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_EQ(pieces.at(0).size(), 20);
    EXPECT_EQ(pieces.at(1).size(), 20);
    EXPECT_EQ(pieces.at(2).size(), 5);

    // 19 units then an emoji of two: the emoji starts the next chunk.
    const QString emoji = QString(19, u'a') + u"\U0001F600"_s + u"b"_s;
    EXPECT_EQ(EventDriver::chunks(emoji, 20), (QStringList{QString(19, u'a'), u"\U0001F600b"_s}));
    // A cluster longer than the limit is a chunk of its own.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"_s;
    // The family is four emoji of two units and three joiners, 11 units against a limit of 4. The
    // pending "ab" is closed before it, and "c" starts afresh after it.
    EXPECT_EQ(EventDriver::chunks(u"ab"_s + family + u"c"_s, 4), (QStringList{u"ab"_s, family, u"c"_s}));
    // Empty text gives no chunk at all, not one empty chunk.
    EXPECT_TRUE(EventDriver::chunks(QString(), 20).isEmpty());
}

} // namespace
