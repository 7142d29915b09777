#include "CredentialKit/SecretRedactor.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using pellox::SecretRedactor;

TEST(SecretRedactor, ReplacesEachKnownSecretByItsMarker)
{
    const struct {
        const char *what;
        QMap<QString, QString> secrets;
        QString text;
        QString redacted;
    } cases[] = {
        {"no secrets", {}, u"plain text"_s, u"plain text"_s},
        {"too short to redact", {{u"pin"_s, u"12345"_s}}, u"code 12345 here"_s, u"code 12345 here"_s},
        {"exactly six characters", {{u"pin"_s, u"123456"_s}}, u"code 123456 here"_s, u"code ‹pin:redacted› here"_s},
        {"every occurrence", {{u"crm"_s, u"sk-abcdef"_s}}, u"sk-abcdef,sk-abcdef;sk-abcdef"_s,
         u"‹crm:redacted›,‹crm:redacted›;‹crm:redacted›"_s},
        {"longest first when one contains another", {{u"short"_s, u"abcdef"_s}, {u"long"_s, u"abcdefgh"_s}},
         u"xabcdefghy abcdef"_s, u"x‹long:redacted›y ‹short:redacted›"_s},
        {"case matters", {{u"k"_s, u"SECRETKEY"_s}}, u"secretkey SECRETKEY"_s, u"secretkey ‹k:redacted›"_s},
        {"one value under two names", {{u"first"_s, u"shared-value"_s}, {u"second"_s, u"shared-value"_s}},
         u"=shared-value="_s, u"=‹first:redacted›="_s},
        {"empty text", {{u"k"_s, u"sk-abcdef"_s}}, QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const SecretRedactor redactor(c.secrets);
        EXPECT_EQ(redactor.redact(c.text), c.redacted);
    }
}

TEST(SecretRedactor, SecretsShorterThanTheMinimumAreLeftOut)
{
    EXPECT_TRUE(SecretRedactor().isEmpty());
    // Six code points but five user-perceived characters (an e with a combining accent).
    EXPECT_TRUE(SecretRedactor({{u"a"_s, u"abcd"_s}, {u"b"_s, u"abcde\u0301"_s}}).isEmpty());
    EXPECT_FALSE(SecretRedactor({{u"c"_s, u"abcdef"_s}}).isEmpty());
}
