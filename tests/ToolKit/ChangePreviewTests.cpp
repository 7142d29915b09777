/*
 * Pins two exact contracts of a change preview: the text form of its kind and the way its texts
 * compare. Kinds convert both ways without tolerance, while isEmpty and equality treat canonically
 * equivalent Unicode spellings as the same text.
 */
#include "ToolKit/ChangePreview.h"

#include <QString>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

TEST(ChangePreview, KindTextsConvertExactly)
{
    EXPECT_EQ(toString(ChangePreview::Kind::create), u"create"_s);
    EXPECT_EQ(toString(ChangePreview::Kind::modify), u"modify"_s);
    EXPECT_EQ(changeKindFromRawValue(u"create"_s), ChangePreview::Kind::create);
    EXPECT_EQ(changeKindFromRawValue(u"modify"_s), ChangePreview::Kind::modify);
    // A capital letter, a trailing space and a null string each give nullopt, so the conversion
    // neither folds case nor trims.
    for (const QString &bad : {u"Create"_s, u"modify "_s, QString()})
        EXPECT_EQ(changeKindFromRawValue(bad), std::nullopt) << bad.toStdString();
}

TEST(ChangePreview, EmptinessAndEqualityCompareAsUnicodeText)
{
    // Before holds U+00E9 and after holds e plus U+0301: different code units, same text, so
    // nothing changed.
    const ChangePreview precomposed(u"caf\u00e9.txt"_s, ChangePreview::Kind::modify,
                                    u"caf\u00e9"_s, u"cafe\u0301"_s);
    EXPECT_TRUE(precomposed.isEmpty());
    const ChangePreview decomposed(u"cafe\u0301.txt"_s, ChangePreview::Kind::modify,
                                   u"cafe\u0301"_s, u"caf\u00e9"_s);
    EXPECT_EQ(precomposed, decomposed);

    const ChangePreview change(u"a.txt"_s, ChangePreview::Kind::create, QString(), u"x"_s);
    EXPECT_FALSE(change.isEmpty());
    ChangePreview otherKind = change;
    otherKind.kind = ChangePreview::Kind::modify;
    EXPECT_NE(change, otherKind);
    // A trailing newline alone counts as a change.
    EXPECT_FALSE(ChangePreview(u"a"_s, ChangePreview::Kind::modify, u"x"_s,
                               u"x\n"_s)
                     .isEmpty());
}
