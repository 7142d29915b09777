#include "AgentCore/LogRedactor.h"

#include "CredentialKit/SecretRedactor.h"
#include "ModelKit/Backend.h"
#include "ModelKit/EnvironmentKeys.h"

#include <QMap>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// A header name with its separator and any opening quote (plain or escaped
// inside JSON text), then the value: an optional scheme word and the credential.
const QRegularExpression &headerValue()
{
    static const QRegularExpression pattern(
        uR"((\b(?:authorization|x-api-key)\\?["']?\s*[:=]\s*(?:\\?["'])?)(?:(?:bearer|basic|token|digest)\s+)?[^\s"'\\,;&}<>]+)"_s,
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &queryValue()
{
    static const QRegularExpression pattern(uR"(([?&](?:key|token|api_?key|access_token)=)[^&#\s"'\\<>]+)"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

LogRedactor::LogRedactor(const QStringList &secrets)
{
    QMap<QString, QString> named;
    const auto add = [&](const QString &value) {
        if (!value.isEmpty())
            named.insert(u"s"_s + QString::number(named.size()), value);
    };
    for (const QString &secret : secrets)
        add(secret);
    // The keys main() took out of the environment, and any still in it (a
    // process that did not take them).
    for (const Backend backend : allBackends()) {
        add(EnvironmentKeys::key(backend).value_or(QString()));
        add(qEnvironmentVariable(envVar(backend).toUtf8().constData()));
    }
    // SecretRedactor orders them longest first and leaves out values too
    // short to tell from ordinary text.
    const SecretRedactor ordered(named);
    for (const SecretRedactor::Entry &entry : ordered.entries()) {
        if (!m_secrets.contains(entry.value))
            m_secrets.append(entry.value);
    }
    // Their encoded forms too, as everywhere else secrets are hidden.
    m_redactor = std::make_shared<const SecretRedactor>(SecretRedactor::withPlaceholder(m_secrets, mark()));
}

QString LogRedactor::redact(QString text) const
{
    text = m_redactor->redact(text);
    text.replace(headerValue(), u"\\1"_s + mark());
    text.replace(queryValue(), u"\\1"_s + mark());
    return text;
}

const QString &LogRedactor::mark()
{
    static const QString text = u"‹redacted›"_s;
    return text;
}

} // namespace pellox
