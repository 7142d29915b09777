#pragma once

#include "ComputerKit/ShortcutRisk.h"

#include <QSet>
#include <QString>
#include <optional>

// Flags Shortcut names that name something risky (a door, a payment, a message).
namespace pellox::ShortcutRiskHeuristic {

const QSet<QString> &sensitiveWords();

// `sensitive` when a whole word of the name is one of the sensitive words;
// none otherwise (the heuristic never clears a name).
std::optional<ShortcutRisk> classify(const QString &name);

} // namespace pellox::ShortcutRiskHeuristic
