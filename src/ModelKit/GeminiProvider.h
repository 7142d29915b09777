#pragma once

#include "ModelKit/ModelProvider.h"
#include "ModelKit/ReasoningEffort.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace pellox {

// The provider of the "gemini" back-end: Google's generative-language
// interface in its chat-completions compatibility mode.
class GeminiProvider final : public ModelProvider {
public:
    static constexpr auto defaultHost = "https://generativelanguage.googleapis.com";
    static constexpr auto endpointPath = "/v1beta/openai/chat/completions";

    GeminiProvider(QString apiKey, QString model, Capabilities capabilities, std::optional<ReasoningEffort> effort,
                   QUrl host = QUrl(QString::fromLatin1(defaultHost)));

    ProviderID id() const override { return ProviderID::gemini(); }
    Capabilities capabilities() const override { return m_capabilities; }
    const QString &model() const { return m_model; }
    std::optional<ReasoningEffort> effort() const { return m_effort; }
    const QUrl &endpoint() const { return m_endpoint; }

    EventStream<ModelEvent> stream(const ModelRequest &request) const override;

    static QByteArray makeBody(const ModelRequest &request, const QString &model, std::optional<ReasoningEffort> effort);
    // Gemini knows no "minimal": it and low go out as "low"; above high is "high".
    static QString effortText(ReasoningEffort effort);

private:
    Capabilities m_capabilities;
    QString m_model;
    QString m_apiKey;
    std::optional<ReasoningEffort> m_effort;
    QUrl m_endpoint;
};

} // namespace pellox
