#pragma once

#include <QString>

namespace pellox {

// One row of the composer's command menu; rows are identified by name.
struct SlashCommand {
    QString name{};    // without the leading "/"
    QString argHint{}; // empty when the command takes no argument
    QString summary{}; // one line of help

    const QString &id() const { return name; }
};

} // namespace pellox
