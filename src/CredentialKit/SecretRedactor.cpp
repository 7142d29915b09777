#include "CredentialKit/SecretRedactor.h"

#include "Support/Text.h"

#include <QSet>
#include <QStringMatcher>
#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <mutex>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

QList<SecretRedactor::Entry> entriesOf(const QList<std::pair<QString, QString>> &secrets)
{
    QList<SecretRedactor::Entry> entries;
    for (const auto &[name, value] : secrets) {
        if (Text::graphemeCount(value) >= SecretRedactor::minLength)
            entries.append({.value = value, .placeholder = u"‹"_s + name + u":redacted›"_s});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SecretRedactor::Entry &a, const SecretRedactor::Entry &b) {
                         return a.value.size() > b.value.size();
                     });
    return entries;
}

// `value` as hex digits, each letter in either case.
QString hexPattern(uint value, int digits)
{
    QString pattern;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        const uint digit = (value >> shift) & 0xF;
        if (digit < 10)
            pattern += QChar(u'0' + digit);
        else
            pattern += u'[' + QChar(u'a' + digit - 10) + QChar(u'A' + digit - 10) + u']';
    }
    return pattern;
}

bool isAsciiAlphanumeric(uint point)
{
    return (point >= u'0' && point <= u'9') || (point >= u'a' && point <= u'z') || (point >= u'A' && point <= u'Z');
}

// The narrowest wrapping of base64 that is looked for across line breaks.
constexpr qsizetype kWrappedLineMinimum = 16;

// HTML's named references of the characters a secret may hold.
QStringList htmlNames(uint point)
{
    switch (point) {
    case u'&': return {u"amp"_s, u"AMP"_s};
    case u'<': return {u"lt"_s, u"LT"_s};
    case u'>': return {u"gt"_s, u"GT"_s};
    case u'"': return {u"quot"_s, u"QUOT"_s};
    case u'\'': return {u"apos"_s};
    case u'/': return {u"sol"_s};
    case u'\\': return {u"bsol"_s};
    case u'+': return {u"plus"_s};
    case u'=': return {u"equals"_s};
    case u':': return {u"colon"_s};
    case u';': return {u"semi"_s};
    case u'.': return {u"period"_s};
    case u',': return {u"comma"_s};
    case u'_': return {u"lowbar"_s, u"UnderBar"_s};
    case u'#': return {u"num"_s};
    case u'%': return {u"percnt"_s};
    case u'!': return {u"excl"_s};
    case u'?': return {u"quest"_s};
    case u'@': return {u"commat"_s};
    case u'$': return {u"dollar"_s};
    case u'*': return {u"ast"_s, u"midast"_s};
    case u'(': return {u"lpar"_s};
    case u')': return {u"rpar"_s};
    case u'[': return {u"lsqb"_s, u"lbrack"_s};
    case u']': return {u"rsqb"_s, u"rbrack"_s};
    case u'{': return {u"lcub"_s, u"lbrace"_s};
    case u'}': return {u"rcub"_s, u"rbrace"_s};
    case u'|': return {u"verbar"_s, u"vert"_s, u"VerticalLine"_s};
    case u'^': return {u"Hat"_s};
    case u'`': return {u"grave"_s, u"DiacriticalGrave"_s};
    case u'\n': return {u"NewLine"_s};
    case u'\t': return {u"Tab"_s};
    default: return {};
    }
}

// The JSON (and C) escape of a control character, when it has a short one.
std::optional<char> shortEscape(uint point)
{
    switch (point) {
    case u'\n': return 'n';
    case u'\r': return 'r';
    case u'\t': return 't';
    case u'\b': return 'b';
    case u'\f': return 'f';
    default: return std::nullopt;
    }
}

// The secret as percent-encoders (its UTF-8 bytes, once or twice over), JSON
// encoders (its UTF-16 units, "\/", "\"", "\\" and the short escapes of
// line breaks and tabs, so a key that spans lines is found in one JSON
// string) and HTML encoders (numeric references in decimal or hex, and the
// named ones) print it: encoders differ on which characters they escape, so
// each one may be escaped or not; letters and digits, which no encoder
// escapes, stand as they are.
QString escapedPattern(const QString &value)
{
    QString pattern;
    for (const uint point : value.toUcs4()) {
        const QString character = QString::fromUcs4(reinterpret_cast<const char32_t *>(&point), 1);
        if (isAsciiAlphanumeric(point)) {
            pattern += character;
            continue;
        }
        QStringList forms{QRegularExpression::escape(character)};
        QString percent;
        // "%25" is the escape of "%" itself: a value encoded twice.
        for (const char byte : character.toUtf8())
            percent += u"%(?:25)?"_s + hexPattern(uchar(byte), 2);
        forms << percent;
        QString json;
        for (const QChar unit : character)
            json += uR"(\\u)"_s + hexPattern(unit.unicode(), 4);
        forms << json;
        if (point == u'/' || point == u'"' || point == u'\\')
            forms << uR"(\\)"_s + QRegularExpression::escape(character);
        if (const auto letter = shortEscape(point))
            forms << uR"(\\)"_s + QChar::fromLatin1(*letter);
        // Numeric references may carry leading zeros; the hex digits are in either case.
        const QString hex = QString::number(point, 16);
        QString hexDigits;
        for (const QChar digit : hex)
            hexDigits += digit.isLetter() ? u'[' + digit + digit.toUpper() + u']' : QString(digit);
        forms << u"&#0*"_s + QString::number(point) + u';' << u"&#[xX]0*"_s + hexDigits + u';';
        for (const QString &name : htmlNames(point))
            forms << u'&' + name + u';';
        pattern += u"(?:"_s + forms.join(u'|') + u')';
    }
    return pattern;
}

// The secret's base64 forms as a wrapping encoder prints them: a line break
// (and the indentation of the next line) may fall between any two
// characters. Inside a JSON string the break is escaped ("\n", "\r\n") and
// so may be a slash ("\/").
QString wrappedBase64Pattern(const QStringList &forms)
{
    QStringList alternatives;
    for (const QString &form : forms) {
        QStringList characters;
        for (const QChar character : form)
            characters << (character == u'/' ? uR"(\\?/)"_s : QRegularExpression::escape(QString(character)));
        alternatives << characters.join(uR"((?:(?:\r?\n|(?:\\r)?\\n)[ \t]*)?)"_s);
    }
    return u"(?:"_s + alternatives.join(u'|') + u')';
}

// The secret's UTF-16 text (little- and big-endian) as it reads when taken
// for UTF-8: each character beside a NUL, which JSON writes "\u0000". Only
// for a secret of ASCII characters; the bytes of any other are no valid
// UTF-8 and do not survive. Empty when there is none.
QString utf16Pattern(const QString &value)
{
    static const QString nul = uR"((?:\x00|\\u0000))"_s;
    QString little;
    QString big;
    for (const QChar unit : value) {
        if (unit.unicode() >= 0x80)
            return {};
        const QString character = QRegularExpression::escape(QString(unit));
        little += character + nul;
        big += nul + character;
    }
    return u"(?:"_s + little + u'|' + big + u')';
}

// The longest run of letters and digits in the secret: every escaped form
// holds it as it stands, so a text without it needs no closer look.
QString longestLiteralRun(const QString &value)
{
    QString longest;
    QString run;
    for (const QChar unit : value) {
        if (isAsciiAlphanumeric(unit.unicode())) {
            run += unit;
            if (run.size() > longest.size())
                longest = run;
        } else {
            run.clear();
        }
    }
    return longest;
}

// Every match replaced by `placeholder` taken literally (QString::replace
// would read a backslash in it as a reference to a group).
void replaceMatches(QString &text, const QRegularExpression &pattern, const QString &placeholder)
{
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    if (!matches.hasNext())
        return;
    QString replaced;
    qsizetype from = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        replaced += QStringView(text).sliced(from, match.capturedStart() - from);
        replaced += placeholder;
        from = match.capturedEnd();
    }
    replaced += QStringView(text).sliced(from);
    text = std::move(replaced);
}

// Every occurrence of the matcher's pattern replaced by `placeholder`; the
// text is rebuilt only when it holds one.
void replaceMatches(QString &text, const QStringMatcher &matcher, const QString &placeholder)
{
    qsizetype found = matcher.indexIn(text);
    if (found < 0)
        return;
    const qsizetype length = matcher.pattern().size();
    QString replaced;
    qsizetype from = 0;
    while (found >= 0) {
        replaced += QStringView(text).sliced(from, found - from);
        replaced += placeholder;
        from = found + length;
        found = matcher.indexIn(text, from);
    }
    replaced += QStringView(text).sliced(from);
    text = std::move(replaced);
}

bool isBase64Character(QChar character)
{
    static constexpr auto table = [] {
        std::array<bool, 128> inAlphabet{};
        for (char c = 'A'; c <= 'Z'; ++c)
            inAlphabet[size_t(c)] = true;
        for (char c = 'a'; c <= 'z'; ++c)
            inAlphabet[size_t(c)] = true;
        for (char c = '0'; c <= '9'; ++c)
            inAlphabet[size_t(c)] = true;
        for (const char c : {'+', '/', '-', '_'})
            inAlphabet[size_t(c)] = true;
        return inAlphabet;
    }();
    const char16_t unit = character.unicode();
    return unit < 128 && table[unit];
}

// Whether the text has `length` characters of either base64 alphabet in a
// row. Each window is checked from its end backwards: the first character
// outside the alphabet rules out every window that holds it, so the next
// window to check ends `length` past it, and most characters are never read.
bool hasBase64Stretch(QStringView text, qsizetype length)
{
    qsizetype start = 0; // of the window being checked
    while (start + length <= text.size()) {
        qsizetype at = start + length - 1;
        while (at >= start && isBase64Character(text[at]))
            --at;
        if (at < start)
            return true;
        start = at + 1;
    }
    return false;
}

bool isBlank(QChar character)
{
    return character == u' ' || character == u'\t';
}

// Whether the line break that starts at `breakStart` and goes on at `next`
// has base64 characters on both sides (past any indentation after it),
// `length` of them on at least one side.
bool joinsBase64(QStringView text, qsizetype breakStart, qsizetype next, qsizetype length)
{
    qsizetype before = 0;
    for (qsizetype at = breakStart; before < length && at > 0 && isBase64Character(text[at - 1]); --at)
        ++before;
    if (before == 0)
        return false;
    while (next < text.size() && isBlank(text[next]))
        ++next;
    qsizetype after = 0;
    while (after < length && next + after < text.size() && isBase64Character(text[next + after]))
        ++after;
    return after > 0 && (before >= length || after >= length);
}

// What a text holds that some spelling of a secret needs: a character that
// starts an escape ('%', a backslash, '&'), a NUL, and a line break (as it
// stands or JSON-escaped) that joins base64 characters (see joinsBase64).
struct Marks {
    bool escapes = false;
    bool nul = false; // as it stands or JSON-escaped (backslash, "u0000")
    bool wrappedBase64 = false;
};

// One pass over the text, eight units at a time where the processor has
// SSE2, so that text of many short lines costs no call per line. Around
// each line break only a few characters are read, and none once a wrapped
// base64 text was seen.
Marks marksOf(QStringView text, qsizetype wrapLength)
{
    Marks marks;
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    const auto escapedNul = [&](qsizetype at) { return QStringView(text).sliced(at).startsWith(u"\\u0000"); };
    // A line feed, or a backslash before an "n" (after a backslash and an "r" or not).
    const auto joins = [&](qsizetype at) {
        if (data[at] == u'\n') {
            const qsizetype breakStart = at > 0 && data[at - 1] == u'\r' ? at - 1 : at;
            return joinsBase64(text, breakStart, at + 1, wrapLength);
        }
        const bool afterReturn = at >= 2 && data[at - 2] == u'\\' && data[at - 1] == u'r';
        return joinsBase64(text, afterReturn ? at - 2 : at, at + 2, wrapLength);
    };
    qsizetype at = 0;
#if defined(__SSE2__)
    const __m128i percent = _mm_set1_epi16(u'%');
    const __m128i ampersand = _mm_set1_epi16(u'&');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    const __m128i feed = _mm_set1_epi16(u'\n');
    const __m128i letter = _mm_set1_epi16(u'n');
    const __m128i unicode = _mm_set1_epi16(u'u');
    const __m128i zero = _mm_setzero_si128();
    __m128i escapes = zero;
    __m128i nuls = zero;
    for (; at + 9 <= size; at += 8) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at + 1));
        const __m128i slashes = _mm_cmpeq_epi16(here, backslash);
        escapes = _mm_or_si128(escapes, _mm_or_si128(slashes, _mm_or_si128(_mm_cmpeq_epi16(here, percent),
                                                                          _mm_cmpeq_epi16(here, ampersand))));
        nuls = _mm_or_si128(nuls, _mm_cmpeq_epi16(here, zero));
        if (!marks.nul) {
            const __m128i unicodeEscapes = _mm_and_si128(slashes, _mm_cmpeq_epi16(next, unicode));
            for (auto mask = unsigned(_mm_movemask_epi8(unicodeEscapes)); mask != 0 && !marks.nul;
                 mask &= mask - 1, mask &= mask - 1)
                marks.nul = escapedNul(at + std::countr_zero(mask) / 2);
        }
        if (marks.wrappedBase64)
            continue;
        const __m128i breaks
            = _mm_or_si128(_mm_cmpeq_epi16(here, feed), _mm_and_si128(slashes, _mm_cmpeq_epi16(next, letter)));
        // Two bits per unit.
        for (auto mask = unsigned(_mm_movemask_epi8(breaks)); mask != 0 && !marks.wrappedBase64;
             mask &= mask - 1, mask &= mask - 1)
            marks.wrappedBase64 = joins(at + std::countr_zero(mask) / 2);
    }
    marks.escapes = _mm_movemask_epi8(escapes) != 0;
    marks.nul = marks.nul || _mm_movemask_epi8(nuls) != 0;
#endif
    for (; at < size; ++at) {
        const char16_t unit = data[at];
        marks.escapes = marks.escapes || unit == u'%' || unit == u'\\' || unit == u'&';
        marks.nul = marks.nul || unit == 0 || (unit == u'\\' && escapedNul(at));
        const bool isBreak = unit == u'\n' || (unit == u'\\' && at + 1 < size && data[at + 1] == u'n');
        if (isBreak && !marks.wrappedBase64)
            marks.wrappedBase64 = joins(at);
    }
    return marks;
}

} // namespace

// Compiled once, by whichever thread needs it first: a compiled expression
// is only read after that, so threads can share it.
struct SecretRedactor::EscapedPattern {
    QString source;
    std::once_flag compiled;
    QRegularExpression expression;

    const QRegularExpression &get()
    {
        std::call_once(compiled, [this] {
            expression.setPattern(source);
            expression.optimize();
        });
        return expression;
    }
};

QStringList SecretRedactor::base64Forms(const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    QStringList forms;
    for (int offset = 0; offset < 3; ++offset) {
        // After `offset` bytes of other data, the characters that mix in bits of
        // those bytes, or of whatever follows the secret, vary: only the rest is fixed.
        const QByteArray encoded = (QByteArray(offset, '\0') + bytes).toBase64(QByteArray::OmitTrailingEquals);
        const qsizetype first = (8 * offset + 5) / 6;
        const qsizetype end = 8 * (offset + bytes.size()) / 6;
        if (end <= first)
            continue;
        const QString standard = QString::fromLatin1(encoded.mid(first, end - first));
        QString urlSafe = standard;
        urlSafe.replace(u'+', u'-').replace(u'/', u'_');
        for (const QString &form : {standard, urlSafe}) {
            if (!forms.contains(form))
                forms << form;
        }
    }
    return forms;
}

void SecretRedactor::setEntries(QList<Entry> entries)
{
    m_entries = std::move(entries);
    m_forms.clear();
    m_shortestBase64 = std::numeric_limits<qsizetype>::max();
    for (const Entry &entry : std::as_const(m_entries)) {
        auto escaped = std::make_shared<EscapedPattern>();
        escaped->source = escapedPattern(entry.value);
        Forms forms{.escaped = std::move(escaped), .literalRun = longestLiteralRun(entry.value)};
        const QStringList base64 = base64Forms(entry.value);
        for (const QString &form : base64) {
            forms.base64.append(QStringMatcher(form));
            m_shortestBase64 = std::min(m_shortestBase64, form.size());
        }
        if (!base64.isEmpty()) {
            forms.wrappedBase64 = std::make_shared<EscapedPattern>();
            forms.wrappedBase64->source = wrappedBase64Pattern(base64);
        }
        if (const QString utf16 = utf16Pattern(entry.value); !utf16.isEmpty()) {
            forms.utf16 = std::make_shared<EscapedPattern>();
            forms.utf16->source = utf16;
        }
        m_forms.append(std::move(forms));
    }
}

SecretRedactor::SecretRedactor(const QMap<QString, QString> &secrets)
{
    QList<std::pair<QString, QString>> pairs;
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it)
        pairs.append({it.key(), it.value()});
    setEntries(entriesOf(pairs));
}

SecretRedactor SecretRedactor::fromPairs(const QList<std::pair<QString, QString>> &secrets)
{
    SecretRedactor redactor;
    redactor.setEntries(entriesOf(secrets));
    return redactor;
}

SecretRedactor SecretRedactor::withPlaceholder(const QStringList &values, const QString &placeholder)
{
    QList<std::pair<QString, QString>> pairs;
    QSet<QString> seen;
    for (const QString &value : values) {
        if (!seen.contains(value)) {
            seen.insert(value);
            pairs.append({QString(), value});
        }
    }
    QList<Entry> entries = entriesOf(pairs);
    for (Entry &entry : entries)
        entry.placeholder = placeholder;
    SecretRedactor redactor;
    redactor.setEntries(std::move(entries));
    return redactor;
}

QString SecretRedactor::redact(const QString &text) const
{
    if (m_entries.isEmpty())
        return text;
    // The escaped forms need a '%', a backslash or an '&' somewhere, a base64
    // form a long enough stretch of base64 characters (or, wrapped, a line
    // break between base64 characters), a UTF-16 form a NUL (or its escape):
    // most text has none of these, and then one plain search per secret does.
    // A form broken once has half of it or more on one side of the break; one
    // broken more often has whole lines of it, 16 or more characters wide.
    const Marks marks
        = marksOf(text, std::clamp<qsizetype>(m_shortestBase64 / 2 + m_shortestBase64 % 2, 1, kWrappedLineMinimum));
    const bool mayHoldEscapes = marks.escapes;
    const bool mayHoldBase64 = hasBase64Stretch(text, m_shortestBase64);
    const bool mayHoldWrapped = marks.wrappedBase64;
    const bool mayHoldUtf16 = marks.nul;
    QString result = text;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries.at(i);
        const Forms &forms = m_forms.at(i);
        // The escaped pattern covers the plain form too, but is slower than a
        // literal search: it runs only where an escaped form can be.
        if (mayHoldEscapes && result.contains(forms.literalRun))
            replaceMatches(result, forms.escaped->get(), entry.placeholder);
        else if (result.contains(entry.value))
            result.replace(entry.value, entry.placeholder);
        if (mayHoldBase64) {
            for (const QStringMatcher &form : forms.base64)
                replaceMatches(result, form, entry.placeholder);
        }
        if (mayHoldWrapped && forms.wrappedBase64)
            replaceMatches(result, forms.wrappedBase64->get(), entry.placeholder);
        if (mayHoldUtf16 && forms.utf16)
            replaceMatches(result, forms.utf16->get(), entry.placeholder);
    }
    return result;
}

} // namespace pellox
