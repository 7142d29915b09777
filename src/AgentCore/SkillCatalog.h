#pragma once

#include "AgentCore/SkillDefinition.h"

#include <QList>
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

// Skills read, and one note per file that was skipped for its size or its
// encoding (for the user; a missing or empty file is skipped silently).
struct Scan {
    QList<SkillDefinition> skills{};
    QStringList notes{};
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
// category folder's files, folders by name.
Scan loadDirectory(const QString &dir);

// "Data Science" gives "data-science".
QString categoryFolder(const QString &category);
// "data-science" and "data_science" give "Data Science".
QString categoryDisplayName(const QString &folderName);

// Groups by exact category: the known categories in their fixed order, then
// the others by lower-cased name, "General" last.
QList<SkillGroup> grouped(const QList<SkillDefinition> &skills);

} // namespace pellox::SkillCatalog
