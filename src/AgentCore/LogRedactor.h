#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace pellox {

class SecretRedactor;

// Keeps secrets out of the activity log: every occurrence of a known secret
// (the texts given, and the back-end keys the application was started with,
// in the encoded forms SecretRedactor also finds),
// the values of Authorization and x-api-key headers, and key and token query
// values become "‹redacted›". Immutable once built.
class LogRedactor {
public:
    explicit LogRedactor(const QStringList &secrets = {});

    QString redact(QString text) const;
    // The secret values it replaces, longest first.
    const QStringList &secrets() const { return m_secrets; }

    static const QString &mark();

private:
    QStringList m_secrets;
    std::shared_ptr<const SecretRedactor> m_redactor; // shared: copies keep one set of patterns
};

} // namespace pellox
