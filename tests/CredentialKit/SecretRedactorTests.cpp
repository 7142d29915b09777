#include "CredentialKit/SecretRedactor.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>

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

TEST(SecretRedactor, ReplacesTheFormsProgramsPrintASecretIn)
{
    const QString secret = u"sk-live/Ab+9é=xyz"_s;
    const QByteArray bytes = secret.toUtf8();
    const QString marker = u"‹k:redacted›"_s;
    const auto latin = [](const QByteArray &text) { return QString::fromLatin1(text); };
    const auto lowerHex = [](QString text) {
        static const QRegularExpression escape(u"%[0-9A-F]{2}"_s);
        for (auto matches = escape.globalMatch(text); matches.hasNext();) {
            const auto match = matches.next();
            text.replace(match.capturedStart(), 3, match.captured().toLower());
        }
        return text;
    };
    const auto base64 = [&](const QByteArray &around, QByteArray::Base64Options options) {
        return latin((around + bytes + around).toBase64(options));
    };
    const struct {
        const char *what;
        QString text;
    } cases[] = {
        {"exact", secret},
        {"percent, upper hex, '-' too", latin(bytes.toPercentEncoding("", "-"))},
        {"percent, reserved bytes lower hex", lowerHex(latin(bytes.toPercentEncoding()))},
        {"percent, '/' kept as Python's quote does", latin(bytes.toPercentEncoding("/"))},
        {"JSON with \\/", u"sk-live\\/Ab+9é=xyz"_s},
        {"JSON with \\u escapes", u"sk-live\\/Ab\\u002b9\\u00E9\\u003dxyz"_s},
        {"JSON, every character but letters and digits escaped", [&] {
             QString text;
             for (const QChar unit : secret)
                 text += unit.isLetterOrNumber() && unit.unicode() < 128
                     ? QString(unit)
                     : u"\\u"_s + QString::number(unit.unicode(), 16).rightJustified(4, u'0');
             return text;
         }()},
        {"base64", base64({}, QByteArray::Base64Encoding)},
        {"base64 after one byte", base64("a", QByteArray::Base64Encoding)},
        {"base64 after two bytes", base64("ab", QByteArray::Base64Encoding)},
        {"URL-safe base64", base64({}, QByteArray::Base64UrlEncoding)},
        {"URL-safe base64 after one byte", base64("a", QByteArray::Base64UrlEncoding)},
        {"URL-safe base64 after two bytes", base64("ab", QByteArray::Base64UrlEncoding)},
    };
    const SecretRedactor redactor({{u"k"_s, secret}});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString redacted = redactor.redact(u"before "_s + c.text + u" after"_s);
        EXPECT_TRUE(redacted.contains(marker)) << redacted.toStdString();
        // Beside the marker, at most the characters of a base64 text that mix
        // in the bytes around the secret, and its padding.
        QString rest = redacted;
        rest.remove(marker).remove(u"before "_s).remove(u" after"_s);
        EXPECT_LE(rest.size(), 10) << redacted.toStdString();
    }
    // Text without the secret in any form is left as it is, escapes and all.
    for (const QString &text : {u"100% sure, C:\\temp\\x"_s, u"sk-live/Ab+9é=xy"_s, u"c2stbGl2ZS9BYi"_s}) {
        EXPECT_EQ(redactor.redact(text), text);
    }
}

TEST(SecretRedactor, Base64FormsLeaveOutTheCharactersThatMixInOtherBytes)
{
    // Wherever the secret starts in a base64 text, one of its forms is in it.
    const QStringList forms = SecretRedactor::base64Forms(u"abcdef"_s);
    EXPECT_TRUE(forms.contains(u"YWJjZGVm"_s));
    for (const QByteArray &around : {QByteArray("x"), QByteArray("xy"), QByteArray("xyz")}) {
        const QString encoded = QString::fromLatin1((around + "abcdef" + around).toBase64());
        EXPECT_TRUE(std::any_of(forms.cbegin(), forms.cend(), [&](const QString &form) { return encoded.contains(form); }))
            << encoded.toStdString();
    }
}
