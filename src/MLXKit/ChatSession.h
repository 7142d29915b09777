#pragma once

#include "MLXKit/GenerateParameters.h"
#include "MLXKit/ModelContainer.h"
#include "Support/EventStream.h"

#include <QString>
#include <memory>

namespace pellox {

// One conversation with a loaded model: system instructions, then one prompt
// as the user's message, rendered with the model's chat template. It keeps no
// state between replies; the whole prompt is processed every time.
class ChatSession {
public:
    struct Options {
        // Left out of the template when empty.
        QString instructions{};
        GenerateParameters parameters{};
        // The window the prompt must fit; 0 takes the model's own.
        int contextWindow = 0;
    };

    ChatSession(std::shared_ptr<ModelContainer> container, Options options);

    // The reply in pieces. Ends with RuntimeError when the model has no chat
    // template or the prompt does not fit its window.
    EventStream<QString> streamResponse(const QString &prompt) const;

private:
    std::shared_ptr<ModelContainer> m_container;
    Options m_options;
};

} // namespace pellox
