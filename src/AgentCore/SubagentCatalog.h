#pragma once

#include "AgentCore/SubagentDefinition.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <optional>

// Finds sub-agent definition files in the per-user folder and the workspace's
// folder, and ships the starter agents. Holds no state: every call reads the
// folders afresh, on the caller's thread, and never fails.
namespace pellox::SubagentCatalog {

inline constexpr int maxAgents = 32;

struct StarterFile {
    QString filename{};
    QString contents{};
    friend bool operator==(const StarterFile &, const StarterFile &) = default;
};

// A definition file that was found but not read, and why: the reason names
// the file ("<path> is not valid UTF-8").
struct UnreadableDefinition {
    QString path{};
    QString reason{};
    friend bool operator==(const UnreadableDefinition &, const UnreadableDefinition &) = default;
};

// `$XDG_DATA_HOME/pellox/agents`; not created here.
QString globalAgentsDirectory();
// `<root>/.pellox/agents`.
QString projectAgentsDirectory(const QString &root);

// The global folder's definitions, replaced by the project folder's of the
// same name (compared exactly), sorted by name for people, the first
// `maxAgents` kept; the files of both folders that do not read go to
// `unreadable` when given, as loadDirectory finds them.
QList<SubagentDefinition> load(const QString &root, const std::optional<QString> &globalDir,
                               QList<UnreadableDefinition> *unreadable = nullptr);
// One folder's definitions sorted by name, unmerged and uncapped; the files
// that do not read go to `unreadable` when given.
QList<SubagentDefinition> globalAgents(const std::optional<QString> &dir,
                                       QList<UnreadableDefinition> *unreadable = nullptr);
QList<SubagentDefinition> projectAgents(const QString &root, QList<UnreadableDefinition> *unreadable = nullptr);
// One folder's Markdown files ("md", "markdown", any case) in the order of
// their names; hidden entries and sub-folders are not read. With
// `containedIn`, a file whose real location is not inside that folder (a
// link to somewhere else) is skipped. A file that does not read (not valid
// UTF-8, over 256 KB, a FIFO or a device, a link leading out) or reads as no
// definition (neither header fields nor instructions) is skipped and, when
// `unreadable` is given, recorded there.
QList<SubagentDefinition> loadDirectory(const QString &dir, const std::optional<QString> &containedIn = std::nullopt,
                                        QList<UnreadableDefinition> *unreadable = nullptr);

// Writes the starters missing from `dir` (all, or those named in `only`),
// never replacing a file; the names written, in library order.
QStringList installStarters(const QString &dir, const std::optional<QSet<QString>> &only = std::nullopt);

// Rewrites the starter files that are unedited (equal to their baseline, or
// to an earlier shipped text by digest) and out of date; returns the
// baselines to change. Edited and missing files are left alone.
QMap<QString, QString> upgradeStaleStarters(const QString &dir, const QMap<QString, QString> &baselines,
                                            const QList<StarterFile> &starters,
                                            const QMap<QString, QSet<QString>> &legacyHashes);

// explore, spike, architect, engineer, reviewer: in that order.
const QList<StarterFile> &starterLibrary();
const QSet<QString> &starterNames();
// Digests of earlier shipped starter texts, by starter name.
const QMap<QString, QSet<QString>> &legacySeedHashes();

} // namespace pellox::SubagentCatalog
