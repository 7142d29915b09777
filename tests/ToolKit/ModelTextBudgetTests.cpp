/*
 * Checks how a long text is cut to a byte limit: a head and a tail survive around a marker that
 * states how much was dropped. Limits are counted in UTF-8 bytes while QString counts UTF-16
 * units, so the first test uses ASCII text, where both agree, and the second uses multi-byte
 * characters.
 */
#include "ToolKit/ModelTextBudget.h"

#include <gtest/gtest.h>

using namespace pellox;

namespace {

TEST(ModelTextBudget, KeepsHeadAndTailAroundTheMarker)
{
    QString text;
    for (int i = 0; i < 10000; ++i)
        text += QStringLiteral("line-%1\n").arg(i, 4, 10, QLatin1Char('0')); // 10 bytes each
    ASSERT_EQ(text.toUtf8().size(), 100000);

    const QString capped = ModelTextBudget::cap(text, 60000);
    const QByteArray bytes = capped.toUtf8();
    EXPECT_LE(bytes.size(), 60000);
    const QString marker = QStringLiteral(
        "\n\n… [output truncated to fit the context window — omitted 40000 of 100000 bytes; narrow the command "
        "(add a path/limit, grep, or head/tail) to see more] …\n\n");
    const qsizetype markerAt = capped.indexOf(marker);
    ASSERT_GE(markerAt, 0);
    // The marker counts against the limit. It must be measured in bytes here, since each "…" takes
    // three, while the offsets into the QString below use its size in UTF-16 units.
    const qsizetype room = 60000 - marker.toUtf8().size();
    const QString head = capped.left(markerAt);
    const QString tail = capped.mid(markerAt + marker.size());
    EXPECT_EQ(head.size(), room * 7 / 10);
    // The tail takes what the rounded-down 70% leaves, so no byte of the room is lost.
    EXPECT_EQ(tail.size(), room - room * 7 / 10);
    EXPECT_TRUE(text.startsWith(head));
    EXPECT_TRUE(text.endsWith(tail));

    EXPECT_EQ(ModelTextBudget::cap(text, 100000), text);
}

TEST(ModelTextBudget, CutsOnlyBetweenCharacters)
{
    // é takes two bytes, so a limit of 1 would split it and yields an empty string instead.
    const QString eb = QString::fromUtf8("éb");
    const QString be = QString::fromUtf8("bé");
    EXPECT_EQ(ModelTextBudget::utf8Prefix(eb, 2), QString::fromUtf8("é"));
    EXPECT_EQ(ModelTextBudget::utf8Prefix(eb, 1), QString());
    EXPECT_EQ(ModelTextBudget::utf8Prefix(eb, 3), eb);
    EXPECT_EQ(ModelTextBudget::utf8Suffix(be, 1), QString());
    EXPECT_EQ(ModelTextBudget::utf8Suffix(be, 2), QString::fromUtf8("é"));

    // A capped text of multi-byte characters never holds a broken character.
    const QString emoji = QString::fromUtf8("😀").repeated(30000); // 4 bytes each
    const QString capped = ModelTextBudget::cap(emoji, 20001);
    EXPECT_LE(capped.toUtf8().size(), 20001);
    EXPECT_FALSE(capped.contains(QChar::ReplacementCharacter));
    // Half a surrogate pair would not survive the round trip through UTF-8.
    EXPECT_EQ(QString::fromUtf8(capped.toUtf8()), capped);
}

} // namespace
