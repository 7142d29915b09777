#include "CredentialKit/SecretRedactor.h"

#include "Support/Text.h"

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

} // namespace

SecretRedactor::SecretRedactor(const QMap<QString, QString> &secrets)
{
    QList<std::pair<QString, QString>> pairs;
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it)
        pairs.append({it.key(), it.value()});
    m_entries = entriesOf(pairs);
}

SecretRedactor SecretRedactor::fromPairs(const QList<std::pair<QString, QString>> &secrets)
{
    SecretRedactor redactor;
    redactor.m_entries = entriesOf(secrets);
    return redactor;
}

QString SecretRedactor::redact(const QString &text) const
{
    QString result = text;
    for (const Entry &entry : m_entries) {
        // Only a text that holds the secret is rebuilt.
        if (result.contains(entry.value))
            result.replace(entry.value, entry.placeholder);
    }
    return result;
}

} // namespace pellox
