#include "ToolKit/ChangePreview.h"

#include <QString>
#include <gtest/gtest.h>

using namespace pellox;

TEST(ChangePreview, KindTextsConvertExactly)
{
    EXPECT_EQ(toString(ChangePreview::Kind::create), QStringLiteral("create"));
    EXPECT_EQ(toString(ChangePreview::Kind::modify), QStringLiteral("modify"));
    EXPECT_EQ(changeKindFromRawValue(QStringLiteral("create")), ChangePreview::Kind::create);
    EXPECT_EQ(changeKindFromRawValue(QStringLiteral("modify")), ChangePreview::Kind::modify);
    for (const QString &bad : {QStringLiteral("Create"), QStringLiteral("modify "), QString()})
        EXPECT_EQ(changeKindFromRawValue(bad), std::nullopt) << bad.toStdString();
}

TEST(ChangePreview, EmptinessAndEqualityCompareAsUnicodeText)
{
    const ChangePreview precomposed(QStringLiteral("caf\u00e9.txt"), ChangePreview::Kind::modify,
                                    QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301"));
    EXPECT_TRUE(precomposed.isEmpty());
    const ChangePreview decomposed(QStringLiteral("cafe\u0301.txt"), ChangePreview::Kind::modify,
                                   QStringLiteral("cafe\u0301"), QStringLiteral("caf\u00e9"));
    EXPECT_EQ(precomposed, decomposed);

    const ChangePreview change(QStringLiteral("a.txt"), ChangePreview::Kind::create, QString(), QStringLiteral("x"));
    EXPECT_FALSE(change.isEmpty());
    ChangePreview otherKind = change;
    otherKind.kind = ChangePreview::Kind::modify;
    EXPECT_NE(change, otherKind);
    EXPECT_FALSE(ChangePreview(QStringLiteral("a"), ChangePreview::Kind::modify, QStringLiteral("x"),
                               QStringLiteral("x\n"))
                     .isEmpty());
}
