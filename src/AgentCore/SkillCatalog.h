#pragma once

#include "AgentCore/SkillDefinition.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// Finds skill files in the per-user folder and the workspace's folder. Holds
// no state: every call reads the folders afresh, on the caller's thread.
//
// A skills folder holds Markdown files ("md", "markdown") directly (category
// "General") and in category folders one level down (category from the
// folder's name); deeper folders and hidden entries are not read.
namespace pellox::SkillCatalog {

inline constexpr int maxSkills = 48;
// Larger files are skipped with a note rather than read whole.
inline constexpr qint64 maxSkillFileBytes = 256 * 1024;

struct SkillGroup {
    QString category{};
    QList<SkillDefinition> skills{};
    friend bool operator==(const SkillGroup &, const SkillGroup &) = default;
};

// A skill file that was found but not read, and why ("not valid UTF-8").
struct UnreadableSkill {
    QString path{};
    QString reason{};
    friend bool operator==(const UnreadableSkill &, const UnreadableSkill &) = default;
};

// Skills read, and one note per file that was skipped for its size, its
// encoding, its kind or a link leading out of the workspace (for the user; a
// missing or empty file is skipped silently), with each such file again in
// `unreadable` for a list to show.
struct Scan {
    QList<SkillDefinition> skills{};
    QStringList notes{};
    QList<UnreadableSkill> unreadable{};
};

// `$XDG_DATA_HOME/pellox/skills`.
QString globalSkillsDirectory();
// `<root>/.pellox/skills`.
QString projectSkillsDirectory(const QString &root);

// The workspace's skills: the global folder's, replaced by the project
// folder's of the same name (compared exactly), sorted by name for people,
// the first `maxSkills` kept.
QList<SkillDefinition> load(const QString &root, const std::optional<QString> &globalDir);
Scan scan(const QString &root, const std::optional<QString> &globalDir);

// One folder's skills sorted by name, unmerged and uncapped.
QList<SkillDefinition> globalSkills(const std::optional<QString> &dir);
QList<SkillDefinition> projectSkills(const QString &root);

// One skills folder in reading order: the top-level files by name, then each
// category folder's files, folders by name. For the user's own folder: links
// are followed.
Scan loadDirectory(const QString &dir);

// "Data Science" gives "data-science".
QString categoryFolder(const QString &category);
// "data-science" and "data_science" give "Data Science".
QString categoryDisplayName(const QString &folderName);

// Groups by exact category: the known categories in their fixed order, then
// the others by lower-cased name, "General" last.
QList<SkillGroup> grouped(const QList<SkillDefinition> &skills);

// ---- Starter skills and their updates ----

// A skill shipped with the application, written into the global folder as an
// ordinary skill file.
struct Starter {
    QString category{};
    QString filename{};
    QString contents{}; // the whole file, header and body
    // The file name without ".md".
    QString name() const;
    friend bool operator==(const Starter &, const Starter &) = default;
};

// The 17 starters in their fixed order (installation and update checks walk it).
const QList<Starter> &starterLibrary();

// Writes the starters (all, or those named in `only`; an empty set writes
// none) that have nothing at their place in `dir` yet, creating category
// folders; never overwrites. Returns the names written, in library order.
QStringList installStarters(const QString &dir, const std::optional<QSet<QString>> &only = std::nullopt);

// A newer shipped text for a starter the user has a copy of.
struct SkillUpdate {
    QString name{};
    QString category{};
    QString filename{};
    QString base{};   // the text the user's copy started from
    QString theirs{}; // the user's file now
    QString ours{};   // the new shipped text

    // The user edited the file since it was seeded.
    bool userModified() const { return theirs != base; }
    // `dir`/<category folder>/<filename>.
    QString fileURL(const QString &dir) const;
    friend bool operator==(const SkillUpdate &, const SkillUpdate &) = default;
};

// One update, in the starters' order, per starter whose seeded text (from
// `seedState`, name to text) differs from its shipped text and whose file in
// `dir` reads as UTF-8. Never fails.
QList<SkillUpdate> pendingUpdates(const QList<Starter> &starters, const QHash<QString, QString> &seedState,
                                  const QString &dir);

} // namespace pellox::SkillCatalog
