#pragma once

#include "ModelKit/ModelProvider.h"
#include "ModelKit/ReasoningEffort.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <optional>

namespace pellox {

// The provider of the "anthropic" back-end: Anthropic's messages interface.
// The system text travels outside the message list, every message is a list
// of typed content blocks, tool results ride in user messages, and the last
// two messages and the system text carry prompt-cache breakpoints.
class AnthropicProvider final : public ModelProvider {
public:
    static constexpr auto defaultHost = "https://api.anthropic.com";
    static constexpr auto endpointPath = "/v1/messages";
    static constexpr auto apiVersion = "2023-06-01";

    // Models that choose their own thinking depth from an effort; the others
    // get a fixed thinking budget from high effort up.
    static const QSet<QString> adaptiveThinkingModels;

    // `host` stands in for the vendor's address (tests, proxies); the path is fixed.
    AnthropicProvider(QString apiKey, QString model, Capabilities capabilities, std::optional<ReasoningEffort> effort,
                      QUrl host = QUrl(QString::fromLatin1(defaultHost)));

    ProviderID id() const override { return ProviderID::anthropic(); }
    Capabilities capabilities() const override { return m_capabilities; }
    const QString &model() const { return m_model; }
    std::optional<ReasoningEffort> effort() const { return m_effort; }
    const QUrl &endpoint() const { return m_endpoint; }

    // Sends the request with caching on and reads the reply as it streams:
    // text and thinking as they arrive, each tool call when its block closes,
    // usage and done at the end. The service's "error" event fails the stream
    // with ProviderError::http; a reply cut off before
    // "message_stop" fails with TransportError (connection lost).
    EventStream<ModelEvent> stream(const ModelRequest &request) const override;

    // The request body as compact JSON. Only the request's messages, tools and
    // maxTokens are read; the model is `model`.
    static QByteArray makeBody(const ModelRequest &request, const QString &model,
                               std::optional<ReasoningEffort> effort, bool enableCaching);

    struct Thinking {
        QJsonObject thinking;
        std::optional<QJsonObject> outputConfig{};
    };
    // The thinking settings for `effort` at an output limit of `maxTokens`;
    // none when the model is not to think.
    static std::optional<Thinking> thinkingBody(const QString &model, ReasoningEffort effort, qint64 maxTokens);

private:
    Capabilities m_capabilities;
    QString m_model;
    QString m_apiKey;
    std::optional<ReasoningEffort> m_effort;
    QUrl m_endpoint;
};

} // namespace pellox
