#include "CredentialKit/SecretRedactor.h"

#include "Support/Text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

SecretRedactor::SecretRedactor(const QMap<QString, QString> &secrets)
{
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) {
        if (Text::graphemeCount(it.value()) >= minLength)
            m_entries.append({.value = it.value(), .placeholder = u"‹"_s + it.key() + u":redacted›"_s});
    }
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry &a, const Entry &b) { return a.value.size() > b.value.size(); });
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
