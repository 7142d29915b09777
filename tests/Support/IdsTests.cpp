#include "Support/Ids.h"

#include <gtest/gtest.h>

using namespace pellox;

TEST(Ids, UuidTextIsUpperCase)
{
    const QString text = Ids::newUuidText();
    EXPECT_EQ(text.size(), 36);
    EXPECT_EQ(text, text.toUpper());
    EXPECT_EQ(Ids::uuidText(*Ids::parseUuid(text.toLower())), text);
    EXPECT_FALSE(Ids::parseUuid(QStringLiteral("not-a-uuid")).has_value());
    EXPECT_FALSE(Ids::parseUuid(QString()).has_value());
    EXPECT_EQ(Ids::parseUuid(QStringLiteral("00000000-0000-0000-0000-000000000000")), QUuid());
}
