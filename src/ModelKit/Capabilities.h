#pragma once

#include <QJsonObject>

namespace pellox {

// What the model behind a provider accepts.
struct Capabilities {
    // Takes tool definitions and answers with structured tool calls.
    bool toolCalling = false;
    // Takes the images of a message.
    bool vision = false;
    // The context window in tokens.
    int contextWindow = 0;

    // All three keys always written and all three required on reading.
    QJsonObject toJson() const;
    static Capabilities fromJson(const QJsonObject &object);

    friend bool operator==(const Capabilities &, const Capabilities &) = default;
};

} // namespace pellox
