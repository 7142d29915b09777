#pragma once

#include "AppModel/Settings/SeedRecord.h"

#include <QHash>
#include <QString>

// The record of the starter skills' texts last seeded or accepted,
// "skill-seed-state.json" beside the per-user skills folder: a JSON object
// mapping a starter's name to its whole text.
namespace pellox::SkillSeedState {

QString path();

// The whole map, or why the file at its name cannot be read as one.
SeedRecord::Read read();

// The whole map; a missing or unreadable file (or one whose values are not
// all text) reads as an empty map.
QHash<QString, QString> load();

// Writes the whole map as compact JSON, atomically, creating the folder;
// every failure is logged and ignored (the previous file stays). A file
// that cannot be read is never replaced.
void save(const QHash<QString, QString> &seeds);

} // namespace pellox::SkillSeedState
