#pragma once

#include <QByteArray>
#include <QString>

#include <compare>
#include <optional>

namespace pellox::Text {

// "Characters" are grapheme clusters (an emoji sequence or a letter with its
// combining marks counts once).
qsizetype graphemeCount(const QString &text);

// The first `maxGraphemes` grapheme clusters of `text` (all of it when shorter).
QString leftGraphemes(const QString &text, qsizetype maxGraphemes);

// The last `maxGraphemes` grapheme clusters.
QString rightGraphemes(const QString &text, qsizetype maxGraphemes);

// Canonical equivalence: NFC forms compared.
QString nfc(const QString &text);
bool canonicallyEqual(const QString &a, const QString &b);

// The longest prefix / suffix of UTF-8 `bytes` of at most `maxBytes` bytes that
// does not split a multi-byte character.
QByteArray utf8Prefix(const QByteArray &bytes, qsizetype maxBytes);
QByteArray utf8Suffix(const QByteArray &bytes, qsizetype maxBytes);

// The whole text as a floating-point number in the C library's syntax and the
// C locale (sign, hexadecimal digits, exponent, "inf" and "nan" included);
// none when anything precedes or follows the number, white space too.
std::optional<double> parseCDouble(const QString &text);

// `text` without the blanks (space separators) and tabs at either end; line
// breaks stay.
QString trimBlanks(const QString &text);

// `text` without any of `characters` at either end.
QString trimCharacters(QStringView text, QStringView characters);

// `bytes` as text, or none when they are not valid UTF-8.
std::optional<QString> decodeUtf8(QByteArrayView bytes);

// Plain text order: Unicode scalar values, not UTF-16 code units (which put
// characters beyond U+FFFF before U+E000…U+FFFF) and not the locale's rules.
std::strong_ordering compareCodePoints(QStringView a, QStringView b);

// A token made from a name: `text` lower-cased and read by grapheme cluster;
// each cluster that `keep` accepts stays, every run of the others becomes one
// `separator`, with none at either end; `fallback` when nothing is left.
QString slug(const QString &text, bool (*keep)(QStringView character), QChar separator, const QString &fallback);

} // namespace pellox::Text
