#include "CredentialKit/SecretRedactor.h"

#include "Support/Text.h"

#include <QSet>
#include <QStringMatcher>
#include <algorithm>
#include <array>
#include <limits>
#include <mutex>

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

// The secret as percent-encoders (its UTF-8 bytes) and JSON encoders (its
// UTF-16 units, and "\/", "\"", "\\") print it: encoders differ on which
// characters they escape, so each one may be escaped or not; letters and
// digits, which no encoder escapes, stand as they are.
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
        for (const char byte : character.toUtf8())
            percent += u'%' + hexPattern(uchar(byte), 2);
        forms << percent;
        QString json;
        for (const QChar unit : character)
            json += uR"(\\u)"_s + hexPattern(unit.unicode(), 4);
        forms << json;
        if (point == u'/' || point == u'"' || point == u'\\')
            forms << uR"(\\)"_s + QRegularExpression::escape(character);
        pattern += u"(?:"_s + forms.join(u'|') + u')';
    }
    return pattern;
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
        Forms forms{.escaped = std::move(escaped), .literalRun = longestLiteralRun(entry.value), .base64 = {}};
        for (const QString &form : base64Forms(entry.value)) {
            forms.base64.append(QStringMatcher(form));
            m_shortestBase64 = std::min(m_shortestBase64, form.size());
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
    // The escaped forms need a '%' or a backslash somewhere, a base64 form a
    // long enough stretch of base64 characters: most text has neither, and
    // then one plain search per secret does.
    const bool mayHoldEscapes = text.contains(u'%') || text.contains(u'\\');
    const bool mayHoldBase64 = hasBase64Stretch(text, m_shortestBase64);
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
        if (!mayHoldBase64)
            continue;
        for (const QStringMatcher &form : forms.base64)
            replaceMatches(result, form, entry.placeholder);
    }
    return result;
}

} // namespace pellox
