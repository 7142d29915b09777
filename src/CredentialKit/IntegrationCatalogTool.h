#pragma once

#include "CredentialKit/CredentialStore.h"
#include "CredentialKit/IntegrationStore.h"
#include "ToolKit/Tool.h"

#include <QList>
#include <QString>

namespace pellox {

// `list_integrations`: what outside services the user connected, how to use
// each, and the non-secret hints the user marked as safe to show. Never shows
// a secret, a secret source, an injection rule or a variable name.
class IntegrationCatalogTool : public Tool {
public:
    IntegrationCatalogTool(IntegrationStore integrationStore, CredentialStore credentialStore)
        : m_integrationStore(std::move(integrationStore))
        , m_credentialStore(std::move(credentialStore))
    {
    }

    QString name() const override;
    QString description() const override;
    SafetyClass safetyClass() const override { return SafetyClass::auto_; }
    QString parametersJSONSchema() const override;

    // Any arguments; never fails (unreadable files list as empty).
    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

    static QString render(const QList<IntegrationInstance> &instances, const QList<Credential> &credentials);
    static QString capabilityHint(const IntegrationType &type);

private:
    IntegrationStore m_integrationStore;
    CredentialStore m_credentialStore;
};

} // namespace pellox
