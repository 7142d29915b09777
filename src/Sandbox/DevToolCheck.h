#pragma once

#include "Sandbox/DevToolStatus.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace pellox {

// Whether git and the GitHub client are installed and, for the client, signed
// in. Never fails: a tool that cannot be run counts as not installed, a
// sign-in check that fails or times out as signed out.
class DevToolCheck {
public:
    struct Options {
        QStringList searchPathPrefix{}; // folders searched before the application's search path
        std::chrono::milliseconds timeout{std::chrono::seconds(10)}; // per run
    };

    DevToolCheck() = default;
    explicit DevToolCheck(Options options);

    QCoro::Task<DevToolStatus> status(DevTool tool) const;
    // Both tools checked at the same time; git's status first.
    QCoro::Task<QList<DevToolStatus>> all() const;

    // The first piece of `text` (split at spaces and line feeds) that, with
    // "v", "(" and ")" stripped from its ends, starts with a digit and holds a ".".
    static std::optional<QString> firstVersion(const QString &text);

private:
    Options m_options;
};

} // namespace pellox
