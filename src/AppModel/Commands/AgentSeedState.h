#pragma once

#include "AppModel/Settings/SeedRecord.h"

#include <QHash>
#include <QString>

// What the starter-agent seeding last installed: each starter's name mapped
// to the full text it wrote, so that an upgrade can tell an untouched
// starter from one the user edited.
namespace pellox::AgentSeedState {

// "agent-seed-state.json" in the per-user data folder.
QString url();

// The record at `url()`, or why the file there cannot be read as one.
SeedRecord::Read read();

// Replaces the record with `baselines`, written whole and atomically as one
// compact JSON object (its keys in no particular order). Never fails: a
// record that cannot be written, or that is there and cannot be read, is
// left in place (and the reason logged).
void save(const QHash<QString, QString> &baselines);

} // namespace pellox::AgentSeedState
