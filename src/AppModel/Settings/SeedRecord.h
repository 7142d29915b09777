#pragma once

#include <QHash>
#include <QString>
#include <optional>

// The one reader of the two starter seed records ("agent-seed-state.json",
// "skill-seed-state.json"): a JSON object mapping a starter's name to the
// whole text last seeded or accepted for it.
namespace pellox::SeedRecord {

// The most a record is read up to: the whole texts of every starter, each
// within its own file's cap, fit many times over.
inline constexpr qint64 kReadCap = 8 * 1024 * 1024;

struct Read {
    QHash<QString, QString> baselines;
    // Why the file at the record's name cannot be read as one, when it
    // cannot: it is then kept as it is, and nothing is seeded from it or
    // saved over it.
    std::optional<QString> unreadable;
};

// A missing file, or an empty one (it holds nothing to lose), reads as an
// empty record. Never waits on what is not a regular file.
Read read(const QString &path);

// Replaces the record at `path` with `baselines`, written whole and atomically
// as one compact JSON object, its folder made if need be. Never fails: a
// record that cannot be written, or that is there and cannot be read (it may
// hold what a repair would give back), is left in place, and the reason logged
// after `notWritten` ("the … record was not written").
void save(const QString &path, const QHash<QString, QString> &baselines, const QString &notWritten);

} // namespace pellox::SeedRecord
