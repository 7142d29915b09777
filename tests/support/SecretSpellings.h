#pragma once

// The spellings a program prints a secret in without meaning to reveal it,
// beyond the plain one, for tests of what is kept out of logs and reports.
#include "CredentialKit/SecretRedactor.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

namespace pellox::test {

// (what, text): percent-encoded twice, HTML references (hex, decimal,
// html.escape's), UTF-16 in either byte order as a UTF-8 reader leaves it,
// and base64 wrapped at 64 and 76 columns over the secret.
inline QList<std::pair<const char *, QString>> secretSpellings(const QString &secret)
{
    const auto spelled = [&](auto spell) {
        QString text;
        for (const QChar unit : secret)
            text += unit.unicode() < 128 && unit.isLetterOrNumber() ? QString(unit) : spell(unit.unicode());
        return text;
    };
    const auto utf16 = [&](bool bigEndian) {
        QByteArray bytes;
        for (const QChar unit : secret) {
            const char low = char(unit.unicode() & 0xFF);
            const char high = char(unit.unicode() >> 8);
            bytes += bigEndian ? QByteArray(1, high) + low : QByteArray(1, low) + high;
        }
        return QString::fromUtf8(bytes);
    };
    const auto wrapped = [&](int width, const QString &lineEnd) {
        const QString encoded = QString::fromLatin1(("0123456789" + secret.toUtf8() + "tail").toBase64());
        QString text;
        for (qsizetype at = 0; at < encoded.size(); at += width)
            text += (at ? lineEnd : QString()) + encoded.mid(at, width);
        return text;
    };
    QString escaped = secret;
    escaped.replace(u'&', QStringLiteral("&amp;")).replace(u'"', QStringLiteral("&quot;")).replace(u'\'', QStringLiteral("&#x27;"));
    return {
        {"percent-encoded twice", QString::fromLatin1(secret.toUtf8().toPercentEncoding().toPercentEncoding())},
        {"HTML hex references", spelled([](uint point) { return QStringLiteral("&#x") + QString::number(point, 16) + u';'; })},
        {"HTML decimal references", spelled([](uint point) { return QStringLiteral("&#") + QString::number(point) + u';'; })},
        {"html.escape", escaped},
        {"UTF-16LE", utf16(false)},
        {"UTF-16BE", utf16(true)},
        {"base64 wrapped at 64", wrapped(64, QStringLiteral("\n"))},
        {"base64 wrapped at 76", wrapped(76, QStringLiteral("\r\n"))},
    };
}

// Whether `text` still holds `secret` in any of those spellings, or its base64
// inside a wrapped text (line breaks and NULs taken out).
inline bool holdsSecret(const QString &text, const QString &secret)
{
    QString flat = text;
    flat.remove(QChar(0)).remove(u'\r').remove(u'\n');
    if (flat.contains(secret))
        return true;
    for (const auto &[what, spelling] : secretSpellings(secret)) {
        QString flatSpelling = spelling;
        flatSpelling.remove(QChar(0)).remove(u'\r').remove(u'\n');
        if (QString(what).startsWith(u"base64"))
            continue;
        if (flat.contains(flatSpelling))
            return true;
    }
    for (const QString &form : SecretRedactor::base64Forms(secret)) {
        if (flat.contains(form))
            return true;
    }
    return false;
}

} // namespace pellox::test
