#include "CredentialKit/SecretRedactor.h"

#include "Support/Text.h"

#include <QSet>
#include <algorithm>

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

// Each character of the secret as it stands, percent-encoded (its UTF-8
// bytes) or JSON-escaped (its UTF-16 units, and "\/", "\"", "\\"): encoders
// differ on which characters they escape, so each one may be either.
QString escapedPattern(const QString &value)
{
    QString pattern;
    for (const uint point : value.toUcs4()) {
        const QString character = QString::fromUcs4(reinterpret_cast<const char32_t *>(&point), 1);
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

} // namespace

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
    for (const Entry &entry : std::as_const(m_entries)) {
        Forms forms{QRegularExpression(escapedPattern(entry.value)), base64Forms(entry.value)};
        // Compiled now: matching never changes it, so threads can share it.
        forms.escaped.optimize();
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
    // The escaped forms need a '%' or a '\' somewhere; most text has neither,
    // and then plain searches do.
    const bool mayHoldEscapes = text.contains(u'%') || text.contains(u'\\');
    QString result = text;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries.at(i);
        const Forms &forms = m_forms.at(i);
        // Only a text that holds a form is rebuilt.
        if (mayHoldEscapes)
            replaceMatches(result, forms.escaped, entry.placeholder);
        else if (result.contains(entry.value))
            result.replace(entry.value, entry.placeholder);
        for (const QString &form : forms.base64) {
            if (result.contains(form))
                result.replace(form, entry.placeholder);
        }
    }
    return result;
}

} // namespace pellox
