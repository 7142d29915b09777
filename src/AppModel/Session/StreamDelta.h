#pragma once

#include <QString>

namespace pellox {

// A piece of streamed text waiting to be flushed into the transcript.
struct StreamDelta {
    enum class Kind { assistant, reasoning };

    Kind kind = Kind::assistant;
    QString text{};

    static StreamDelta assistant(QString text) { return {Kind::assistant, std::move(text)}; }
    static StreamDelta reasoning(QString text) { return {Kind::reasoning, std::move(text)}; }
};

} // namespace pellox
