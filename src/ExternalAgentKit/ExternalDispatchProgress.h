#pragma once

#include "ExternalAgentKit/ExternalAgentID.h"
#include "ExternalAgentKit/ExternalAgentResult.h"

#include <QString>
#include <QStringList>
#include <variant>

namespace pellox {

// Progress of one dispatch_external run, for the application's sub-agent lane.
struct ExternalDispatchProgress {
    struct Started {
        QString runID{};
        ExternalAgentID agent = ExternalAgentID::codex;
        QString task{};
        bool operator==(const Started &) const = default;
    };
    // One line: the activity kind, ": " and the start of its text.
    struct Activity {
        QString runID{};
        QString line{};
        bool operator==(const Activity &) const = default;
    };
    struct Finished {
        QString runID{};
        ExternalAgentID agent = ExternalAgentID::codex;
        ExternalAgentResult result{};
        QStringList filesChanged{};
        bool operator==(const Finished &) const = default;
    };

    std::variant<Started, Activity, Finished> value{Started{}};

    bool operator==(const ExternalDispatchProgress &) const = default;
};

} // namespace pellox
