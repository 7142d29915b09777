/*
 * Checks that UUIDs are written in upper case, parsed in either case and refused when malformed.
 */
#include "Support/Ids.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

TEST(Ids, UuidTextIsUpperCase)
{
    const QString text = Ids::newUuidText();
    EXPECT_EQ(text.size(), 36);
    EXPECT_EQ(text, text.toUpper());
    EXPECT_EQ(Ids::uuidText(*Ids::parseUuid(text.toLower())), text);
    EXPECT_FALSE(Ids::parseUuid(u"not-a-uuid"_s).has_value());
    EXPECT_FALSE(Ids::parseUuid(QString()).has_value());
    // The nil UUID is a value, not a failed parse.
    EXPECT_EQ(Ids::parseUuid(u"00000000-0000-0000-0000-000000000000"_s), QUuid());
}
