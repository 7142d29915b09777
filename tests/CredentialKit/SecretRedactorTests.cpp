#include "CredentialKit/SecretRedactor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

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

namespace {

// Every character but ASCII letters and digits written by `spell`.
QString spelled(const QString &text, const std::function<QString(uint)> &spell)
{
    QString result;
    for (const uint point : text.toUcs4()) {
        const bool plain = point < 128 && QChar(point).isLetterOrNumber();
        result += plain ? QString(QChar(point)) : spell(point);
    }
    return result;
}

// The text's UTF-16 bytes as a reader that takes them for UTF-8 leaves them.
QString utf16ReadAsUtf8(const QString &text, bool bigEndian)
{
    QByteArray bytes;
    for (const QChar unit : text) {
        const char low = char(unit.unicode() & 0xFF);
        const char high = char(unit.unicode() >> 8);
        bytes += bigEndian ? QByteArray{1, high} + low : QByteArray{1, low} + high;
    }
    return QString::fromUtf8(bytes);
}

// Base64 of the bytes, broken into lines of `width` characters.
QString wrappedBase64(const QByteArray &bytes, int width, const QString &lineEnd)
{
    const QString encoded = QString::fromLatin1(bytes.toBase64());
    QStringList lines;
    for (qsizetype at = 0; at < encoded.size(); at += width)
        lines << encoded.mid(at, width);
    return lines.join(lineEnd);
}

// The text as a JSON string holds it, without the quotes.
QString inJsonString(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(2).chopped(2);
}

} // namespace

TEST(SecretRedactor, ReplacesTheSpellingsOfEncodersAndMarkup)
{
    const QString key = u"sk-live/Ab+9&x'y=01"_s;
    const QString pem = u"-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7\n"
                        u"VJTUt9Us8cKjMzEfYyjiWA4R4/M2bS1GB4t7NXp98C3SC6dVMvDuictGeurT8jNbvJZHtCSuYEvu\n"
                        u"-----END PRIVATE KEY-----\n"_s;
    const auto twice = [](const QString &text, const QByteArray &kept) {
        return QString::fromLatin1(text.toUtf8().toPercentEncoding(kept).toPercentEncoding(kept));
    };
    const auto hexReference = [](uint point) { return u"&#x"_s + QString::number(point, 16).toUpper() + u';'; };
    const struct {
        const char *what;
        QString secret;
        QString text;
    } cases[] = {
        {"percent-encoded twice", key, twice(key, {})},
        {"percent-encoded twice, lower hex", key, [&] {
             QString text = twice(key, {});
             for (qsizetype at = text.indexOf(u'%'); at >= 0; at = text.indexOf(u'%', at + 1))
                 text.replace(at + 1, 2, text.mid(at + 1, 2).toLower());
             return text;
         }()},
        {"percent-encoded twice, '/' kept", key, twice(key, "/")},
        {"HTML as Python's html.escape writes it", key, u"sk-live/Ab+9&amp;x&#x27;y=01"_s},
        {"HTML, hex references", key, spelled(key, hexReference)},
        {"HTML, hex references in lower case with zeros", key,
         spelled(key, [](uint point) { return u"&#x00"_s + QString::number(point, 16) + u';'; })},
        {"HTML, decimal references", key, spelled(key, [](uint point) { return u"&#"_s + QString::number(point) + u';'; })},
        {"HTML, named references", key, u"sk-live&sol;Ab&plus;9&amp;x&apos;y&equals;01"_s},
        {"UTF-16, little-endian", key, utf16ReadAsUtf8(key, false)},
        {"UTF-16, big-endian", key, utf16ReadAsUtf8(key, true)},
        {"a key of several lines in a JSON string", pem,
         inJsonString(pem)},
        {"a key of several lines JSON-escaped with \\u", pem,
         spelled(pem, [](uint point) { return u"\\u"_s + QString::number(point, 16).rightJustified(4, u'0'); })},
        {"a key of several lines, HTML-escaped", pem, spelled(pem, hexReference)},
        {"a key of several lines in base64 wrapped at 64", pem, wrappedBase64(pem.toUtf8(), 64, u"\n"_s)},
        {"a key of several lines in base64 wrapped at 76 with CR LF", pem, wrappedBase64(pem.toUtf8(), 76, u"\r\n"_s)},
        // Those spellings again, inside a JSON string (a stored record, a log line).
        {"UTF-16 in a JSON string", key, inJsonString(utf16ReadAsUtf8(key, false))},
        {"wrapped base64 in a JSON string", pem, inJsonString(wrappedBase64(pem.toUtf8(), 64, u"\n"_s))},
        {"wrapped base64 with slashes escaped", pem, wrappedBase64(pem.toUtf8(), 64, u"\\r\\n"_s).replace(u"/"_s, u"\\/"_s)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const SecretRedactor redactor({{u"k"_s, c.secret}});
        const QString redacted = redactor.redact(u"before "_s + c.text + u" after"_s);
        EXPECT_TRUE(redacted.startsWith(u"before ‹k:redacted›"_s)) << redacted.toStdString();
        // At most a base64 text's last character, which mixes in the bytes
        // after the secret, and its padding stay beside the marker.
        QString rest = redacted.mid(19);
        rest.remove(u" after"_s).remove(u'\r').remove(u'\n').remove(u"\\r"_s).remove(u"\\n"_s);
        EXPECT_LE(rest.size(), 3) << redacted.toStdString();
    }
    // UTF-16 text is replaced where it stands, among the rest of that text.
    const SecretRedactor redactor({{u"k"_s, key}});
    for (const bool bigEndian : {false, true}) {
        QString redacted = redactor.redact(utf16ReadAsUtf8(u"before "_s + key + u" after"_s, bigEndian));
        EXPECT_EQ(redacted.remove(QChar(0)), u"before ‹k:redacted› after"_s);
    }
    // Nothing that merely looks like these spellings is touched.
    for (const QString &text : {u"fish &amp; chips &#x2F; &#43; 100%2525"_s, utf16ReadAsUtf8(u"sk-live/Ab+9&x'y=0"_s, false),
                                wrappedBase64(QByteArray(300, 'k'), 64, u"\n"_s)}) {
        EXPECT_EQ(redactor.redact(text), text);
    }
}

// Wherever a wrapping encoder breaks the line, inside the secret's base64 or
// beside it, no form of it is left when the line breaks are taken out.
TEST(SecretRedactor, WrappedBase64IsFoundWhereverTheLinesBreak)
{
    const QString key = u"sk-live/Ab+9&x'y=01"_s;
    const SecretRedactor redactor({{u"k"_s, key}});
    const QStringList forms = SecretRedactor::base64Forms(key);
    for (const int width : {64, 76}) {
        for (const QString &lineEnd : {u"\n"_s, u"\r\n"_s}) {
            for (int offset = 0; offset <= 80; ++offset) {
                const QByteArray bytes = QByteArray(offset, 'x') + key.toUtf8() + QByteArray(40, 'y');
                QString redacted = redactor.redact(wrappedBase64(bytes, width, lineEnd));
                EXPECT_TRUE(redacted.contains(u"‹k:redacted›"_s)) << width << " " << offset;
                redacted.remove(u'\r').remove(u'\n');
                for (const QString &form : forms)
                    EXPECT_FALSE(redacted.contains(form)) << width << " " << offset << ": " << redacted.toStdString();
            }
        }
    }
}

// The text is read eight characters at a time where it can be: a spelling
// is found at any place, up to the text's very end.
TEST(SecretRedactor, SpellingsAreFoundAtAnyPlaceInTheText)
{
    const QString key = u"sk-live/Ab+9&x'y=01"_s;
    const SecretRedactor redactor({{u"k"_s, key}});
    const QString spellings[] = {
        inJsonString(utf16ReadAsUtf8(key, true)),
        utf16ReadAsUtf8(key, false),
        inJsonString(wrappedBase64(QByteArray("0123456789") + key.toUtf8(), 16, u"\n"_s)),
        wrappedBase64(QByteArray("0123456789") + key.toUtf8(), 16, u"\r\n"_s),
    };
    for (const QString &spelling : spellings) {
        for (int lead = 0; lead <= 17; ++lead) {
            const QString redacted = redactor.redact(QString(lead, u'.') + spelling);
            EXPECT_TRUE(redacted.contains(u"‹k:redacted›"_s)) << lead << ": " << redacted.toStdString();
        }
    }
}
