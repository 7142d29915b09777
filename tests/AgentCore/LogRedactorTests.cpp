#include "AgentCore/LogRedactor.h"
#include "CredentialKit/SecretRedactor.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::ScopedEnv;

TEST(LogRedactorTests, RedactsHeadersQueriesAndKnownSecrets)
{
    const LogRedactor redactor({u"sk-turn-key-0001"_s, u"sk-turn-key-0001-longer"_s, u"tiny"_s, {}});
    struct Case {
        QString text;
        QString redacted;
    };
    const Case cases[] = {
        {u"key sk-turn-key-0001-longer and sk-turn-key-0001"_s, u"key ‹redacted› and ‹redacted›"_s},
        {u"Authorization: Bearer abc.def"_s, u"Authorization: ‹redacted›"_s},
        {u"authorization=Basic dXNlcjpwdw=="_s, u"authorization=‹redacted›"_s},
        {uR"({"Authorization": "Bearer abc", "Accept": "x"})"_s, uR"({"Authorization": "‹redacted›", "Accept": "x"})"_s},
        {u"curl -H 'X-Api-Key: sk-ant-1' -H 'Proxy-Authorization: token t9' u"_s,
         u"curl -H 'X-Api-Key: ‹redacted›' -H 'Proxy-Authorization: ‹redacted›' u"_s},
        {uR"({"cmd":"curl -H \"x-api-key: k1\""})"_s, uR"({"cmd":"curl -H \"x-api-key: ‹redacted›\""})"_s},
        {u"GET /v1beta/models?key=AIza123&alt=sse"_s, u"GET /v1beta/models?key=‹redacted›&alt=sse"_s},
        {u"https://h.test/p?a=1&token=t0k#frag"_s, u"https://h.test/p?a=1&token=‹redacted›#frag"_s},
        {u"https://h.test/p?access_token=x&api_key=y"_s, u"https://h.test/p?access_token=‹redacted›&api_key=‹redacted›"_s},
        // Encoded forms too: percent-encoded, JSON-escaped, base64.
        {u"q=sk%2Dturn%2dkey-0001 j=\"sk\u002dturn-key-0001\" b=c2stdHVybi1rZXktMDAwMQ=="_s,
         u"q=‹redacted› j=\"‹redacted›\" b=‹redacted›Q=="_s},
        // Ordinary words are left alone, and so are secrets too short to tell from them.
        {u"the Authorization header, a monkey=1, ?keys=2, tiny"_s, u"the Authorization header, a monkey=1, ?keys=2, tiny"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(redactor.redact(c.text), c.redacted) << c.text.toStdString();
}

TEST(LogRedactorTests, TakesTheBackEndKeysFromTheEnvironment)
{
    const char *variables[] = {"OPENROUTER_API_KEY", "OPENAI_API_KEY", "ANTHROPIC_API_KEY", "GEMINI_API_KEY",
                               "AI_GATEWAY_API_KEY"};
    for (const char *variable : variables) {
        const QByteArray value = QByteArray("value-of-") + variable;
        ScopedEnv set(variable, value);
        const LogRedactor redactor;
        EXPECT_EQ(redactor.redact(u"x "_s + QString::fromUtf8(value) + u" y"_s), u"x ‹redacted› y"_s) << variable;
    }
}

// The log hides a secret in the spellings tool output is searched for too.
TEST(LogRedactorTests, HidesTheOtherSpellingsOfAKnownSecret)
{
    const QString secret = u"mcp/Token+42&x=9"_s;
    const LogRedactor redactor({secret});
    QByteArray utf16;
    for (const QChar unit : secret)
        utf16 += QByteArray{1, char(unit.unicode())} + '\0';
    const QString cases[] = {
        u"mcp%252FToken%252B42%2526x%253D9"_s,         // percent-encoded twice
        u"mcp&#x2F;Token&#43;42&amp;x&equals;9"_s,      // HTML references
        QString::fromUtf8(utf16),                       // UTF-16 read as UTF-8
        QString::fromLatin1(QByteArray("xx" + secret.toUtf8() + "yy").toBase64()).insert(8, u"\r\n"_s), // wrapped base64
    };
    for (const QString &text : cases) {
        const QString redacted = redactor.redact(u"[ "_s + text + u" ]"_s);
        EXPECT_TRUE(redacted.contains(LogRedactor::mark())) << redacted.toStdString();
        QString flat = redacted;
        flat.remove(QChar(0)).remove(u'\r').remove(u'\n');
        EXPECT_FALSE(flat.contains(u"Token"_s)) << redacted.toStdString();
        for (const QString &form : SecretRedactor::base64Forms(secret))
            EXPECT_FALSE(flat.contains(form)) << redacted.toStdString();
    }
}
