#pragma once

#include "MCPKit/MCPEnv.h"

#include <QString>
#include <QStringList>
#include <variant>

namespace pellox {

// The connection state of one server, as the manager reports it and the
// settings view shows it.
struct MCPServerStatus {
    struct Connected {
        int toolCount = 0;
        friend bool operator==(const Connected &, const Connected &) = default;
    };
    struct Failed {
        QString message{};
        friend bool operator==(const Failed &, const Failed &) = default;
    };
    // Keys of required bundle settings without a value.
    struct NeedsConfig {
        QStringList keys{};
        friend bool operator==(const NeedsConfig &, const NeedsConfig &) = default;
    };
    struct NeedsRuntime {
        MCPEnv::Runtime runtime = MCPEnv::Runtime::node;
        friend bool operator==(const NeedsRuntime &, const NeedsRuntime &) = default;
    };
    struct Disabled {
        friend bool operator==(const Disabled &, const Disabled &) = default;
    };
    struct Connecting {
        friend bool operator==(const Connecting &, const Connecting &) = default;
    };

    std::variant<Connected, Failed, NeedsConfig, NeedsRuntime, Disabled, Connecting> state = Connecting{};

    friend bool operator==(const MCPServerStatus &, const MCPServerStatus &) = default;
};

} // namespace pellox
