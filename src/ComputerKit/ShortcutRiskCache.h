#pragma once

#include "ComputerKit/ShortcutRisk.h"

#include <QHash>
#include <QString>
#include <mutex>
#include <optional>

namespace pellox {

// Verdicts on Shortcut names recorded so far (by the on-device classifier),
// shared across threads for the life of the process and never stored. Names
// are compared trimmed and lower-cased.
class ShortcutRiskCache {
public:
    std::optional<ShortcutRisk> risk(const QString &name) const;
    // Records the verdict, replacing any earlier one for the same name.
    void record(const QString &name, ShortcutRisk risk);

    static QString normalised(const QString &name);

private:
    mutable std::mutex m_lock;
    QHash<QString, ShortcutRisk> m_verdicts;
};

} // namespace pellox
