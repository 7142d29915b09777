#pragma once

#include "CredentialKit/CredentialClient.h"
#include "ToolKit/DecodeArgs.h"
#include "ToolKit/Tool.h"

#include <QMap>
#include <QString>
#include <optional>

namespace pellox {

// `http_request`: the model names a stored credential (or an HTTP-API
// integration) and a path; the client adds the secret, redacts it from the
// reply and cuts long bodies, so the model never handles the secret. Works
// outside the workspace and the sandbox: the context is not used.
class HTTPRequestTool : public Tool {
public:
    struct Args {
        QString credential{};
        std::optional<QString> endpoint{};
        std::optional<QString> method{};
        QString path{};
        std::optional<QMap<QString, QString>> query{};
        std::optional<QMap<QString, QString>> headers{};
        std::optional<QString> body{};
        static Args decode(const ArgReader &in);
    };

    explicit HTTPRequestTool(CredentialClient client) : m_client(std::move(client)) {}

    QString name() const override;
    QString description() const override;
    SafetyClass safetyClass() const override { return SafetyClass::gated; }
    QString parametersJSONSchema() const override;

    // Never throws: bad arguments and every failure of the client are error results.
    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;
    std::optional<QString> approvalSummary(const QString &argumentsJSON) const override;

private:
    CredentialClient m_client;
};

} // namespace pellox
