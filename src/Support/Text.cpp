/*
 * Cuts, compares, decodes and trims text without splitting what a reader or decoder takes as one
 * unit. The grapheme functions work from a list of boundary offsets, the UTF-8 ones step over
 * continuation bytes, and the rest go by single UTF-16 units or whole clusters. The functions
 * share no mutable state; results are new strings or the unchanged input.
 */
#include "Support/Text.h"

#include <QList>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace pellox::Text {

namespace {

// Offsets (in UTF-16 units) of every grapheme boundary, including 0 and size.
QList<qsizetype> graphemeBoundaries(const QString &text)
{
    // For an "e" with a combining accent followed by "x" the list is 0, 2, 3: always one entry
    // more than there are clusters, so entry n is where the first n clusters end.
    QList<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    boundaries.append(0);
    while (finder.toNextBoundary() != -1)
        boundaries.append(finder.position());
    if (boundaries.last() != text.size())
        boundaries.append(text.size());
    return boundaries;
}

bool isContinuationByte(char byte)
{
    // Continuation bytes have the bit pattern 10xxxxxx; ASCII and lead bytes never do.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString leftGraphemes(const QString &text, qsizetype maxGraphemes)
{
    if (maxGraphemes <= 0)
        return {};
    if (text.size() <= maxGraphemes)
        return text; // fewer code units than asked: cannot have more graphemes
    const auto boundaries = graphemeBoundaries(text);
    if (boundaries.size() - 1 <= maxGraphemes)
        return text;
    // The early returns guarantee that this index lies inside the list.
    return text.left(boundaries.at(maxGraphemes));
}

QString rightGraphemes(const QString &text, qsizetype maxGraphemes)
{
    if (maxGraphemes <= 0)
        return {};
    if (text.size() <= maxGraphemes)
        return text;
    const auto boundaries = graphemeBoundaries(text);
    const qsizetype count = boundaries.size() - 1;
    if (count <= maxGraphemes)
        return text;
    // With 5 clusters and 2 wanted, the text is cut at boundary 3, where the fourth cluster
    // starts.
    return text.mid(boundaries.at(count - maxGraphemes));
}

QString nfc(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool canonicallyEqual(const QString &a, const QString &b)
{
    // Identical strings skip the cost of normalizing both sides.
    return a == b || nfc(a) == nfc(b);
}

QByteArray utf8Prefix(const QByteArray &bytes, qsizetype maxBytes)
{
    if (maxBytes <= 0)
        return {};
    if (bytes.size() <= maxBytes)
        return bytes;
    // The byte at `end` is the first one left out. For 61 C3 A9 and a limit of 2 that is A9, a
    // continuation, so the cut moves back to 1 and only 61 is kept.
    qsizetype end = maxBytes;
    // Step back over continuation bytes to the lead byte of the split character.
    while (end > 0 && isContinuationByte(bytes.at(end)))
        --end;
    return bytes.left(end);
}

QByteArray utf8Suffix(const QByteArray &bytes, qsizetype maxBytes)
{
    if (maxBytes <= 0)
        return {};
    if (bytes.size() <= maxBytes)
        return bytes;
    // The mirror case moves forward: C3 A9 61 with a limit of 2 starts at A9, skips it and keeps
    // 61. The result may be shorter than the limit, never longer.
    qsizetype start = bytes.size() - maxBytes;
    while (start < bytes.size() && isContinuationByte(bytes.at(start)))
        ++start;
    return bytes.mid(start);
}

std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold it
    // back, waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<double> parseCDouble(const QString &text)
{
    // The application's locale may use a decimal comma.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    // Must outlive the strtod_l call, since `end` points into this buffer.
    const QByteArray bytes = text.toUtf8();
    // strtod would skip leading white space. strchr also finds a leading NUL
    // (as the terminator); a later one ends strtod early, short of the end.
    if (bytes.isEmpty() || !cLocale || std::strchr(" \t\n\v\f\r", bytes.front()))
        return std::nullopt;
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

std::strong_ordering compareCodePoints(QStringView a, QStringView b)
{
    const qsizetype shorter = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < shorter; ++i) {
        const QChar x = a.at(i);
        const QChar y = b.at(i);
        if (x == y)
            continue;
        // Surrogates (U+D800…U+DFFF) stand for scalars above U+FFFF, so they
        // rank above every other code unit; two of them compare as they are.
        if (x.isSurrogate() != y.isSurrogate())
            return x.isSurrogate() ? std::strong_ordering::greater : std::strong_ordering::less;
        return x.unicode() <=> y.unicode();
    }
    // When one text is a prefix of the other, the shorter sorts first.
    return a.size() <=> b.size();
}

QString trimBlanks(const QString &text)
{
    // Line breaks belong to other categories or are control characters, so they stop the trimming.
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString trimCharacters(QStringView text, QStringView characters)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && characters.contains(text.at(start)))
        ++start;
    while (end > start && characters.contains(text.at(end - 1)))
        --end;
    return text.sliced(start, end - start).toString();
}

QString slug(const QString &text, bool (*keep)(QStringView character), QChar separator, const QString &fallback)
{
    const QString lower = text.toLower();
    QString slug;
    slug.reserve(lower.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, lower);
    qsizetype start = 0;
    // With letters kept and "-" as separator, "C++ Lib" gives "c", one "-" for both pluses and the
    // space, then "lib": "c-lib".
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QStringView character = QStringView(lower).mid(start, end - start);
        start = end;
        if (keep(character))
            slug += character;
        else if (!slug.endsWith(separator))
            slug += separator;
    }
    // A rejected cluster at the very start still adds a separator, because an empty slug does not
    // end with one; it is taken off here.
    while (slug.startsWith(separator))
        slug.remove(0, 1);
    while (slug.endsWith(separator))
        slug.chop(1);
    return slug.isEmpty() ? fallback : slug;
}

} // namespace pellox::Text
