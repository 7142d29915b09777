#pragma once

#include "MLXKit/GenerateParameters.h"
#include "ModelKit/ModelProvider.h"

#include <QString>

namespace pellox {

// The on-device model behind the provider contract. It speaks plain text only:
// the tools go into the instructions, the conversation becomes one transcript
// prompt, and tool calls are read from the finished reply (LocalPrompt,
// LocalToolParser). The model is loaded by MLXRuntime on the first request.
class MLXModelProvider : public ModelProvider {
public:
    MLXModelProvider(QString directory, QString displayName, int maxTokens);

    ProviderID id() const override { return m_id; }
    Capabilities capabilities() const override { return m_capabilities; }
    const QString &displayName() const { return m_displayName; }
    // The model folder.
    const QString &directory() const { return m_directory; }
    // The cap on generated tokens per request.
    int maxTokens() const { return m_maxTokens; }

    // Emits the reply's text, then its tool calls, then done ("tool_calls" or
    // "stop"), all once the reply is complete.
    EventStream<ModelEvent> stream(const ModelRequest &request) const override;

    // What a request is generated with: this provider's token cap (not the
    // request's) and the request's temperature, 0.6 when it gives none.
    GenerateParameters generateParameters(const ModelRequest &request) const;

private:
    ProviderID m_id;
    Capabilities m_capabilities;
    QString m_displayName;
    QString m_directory;
    int m_maxTokens = 0;
};

} // namespace pellox
