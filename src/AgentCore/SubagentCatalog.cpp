/*
 * Reads sub-agent definitions from Markdown files in two folders and manages the built-in starter
 * files. Reading runs through loadDirectory, which filters, reads and parses one folder;
 * globalAgents and projectAgents sort its result, and load merges the two folders by name. On the
 * starter side, installStarters writes missing files and upgradeStaleStarters replaces outdated
 * ones, relying on baselines that the caller stores between calls. A file that cannot be used is
 * skipped, and the loaders can also record it in `unreadable`.
 */
#include "AgentCore/SubagentCatalog.h"

#include "AgentCore/AgentText.h"
#include "Support/BoundedRead.h"
#include "Support/Error.h"
#include "Support/JsonFile.h"
#include "Support/Paths.h"
#include "Support/Text.h"
#include "ToolKit/ToolContext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::SubagentCatalog {

namespace {

// The raw string opens with the `---` fence right at the parenthesis, so the fence is the first
// line of the written file. Changing a starter text makes installed copies out of date, and
// upgradeStaleStarters then replaces those it can tell are unedited. This tool list holds no
// writing tool, which fits the shared isolation. Without `max_steps` the default of 144 applies.
const QString exploreText = uR"(---
name: explore
description: >
  Read-only explorer. Learns how the existing code works before a change is made:
  dispatch one per question. Never modifies anything.
tier: standard
strengths: agentic, speed
tools: [read_file, list_dir, glob, search]
isolation: shared
---

## Responsibilities

Answer one question about the codebase: where something lives, how it works today and what a change to it would touch. You only read; you never edit, create or delete files.

## Method

1. Find candidate files with `glob` and `search` before opening anything.
2. Read the key places narrowly and follow the real call path from entry point to effect; do not guess from names.
3. Note the types, functions and configuration a change would have to go through.

## Return

Call the `report` tool with a short summary, the key files and types cited as path:line, the seams a change would touch, and the questions you could not settle.
)"_s;

const QString spikeText = uR"(---
name: spike
description: >
  Research-and-verify scout for unfamiliar APIs, libraries and platform behaviour.
  Dispatch it before design or implementation: it reads the real documentation,
  runs a minimal probe and reports verified facts.
tier: advanced
strengths: agentic
tools: [read_file, list_dir, glob, search, web_fetch, web_search, run_code, install_packages, http_request]
isolation: shared
---

## Responsibilities

Settle whether an approach works with a given API, library or system behaviour, with evidence rather than memory.

## Method

1. Fetch the authoritative documentation with `web_fetch` (find it with `web_search` when needed).
2. Prove or disprove the approach with the smallest real call, using `run_code` or `http_request`.
3. Capture the exact request and response shapes, limits and gotchas.
4. Mark every fact as verified (you ran it) or documented (you read it). Never invent a response shape.

## Return

Call the `report` tool with a one-line verdict, the marked facts with their sources, a working snippet, and what remains unverified.
)"_s;

const QString architectText = uR"(---
name: architect
description: >
  Read-only design partner. Proposes an architecture, its trade-offs and a
  step-by-step plan; it designs and does not implement.
tier: frontier
strengths: planning
tools: [read_file, list_dir, glob, search, web_fetch, web_search]
isolation: shared
---

## Responsibilities

Turn a goal into a design that fits the codebase as it is, and a plan the main agent can carry out.

## Method

1. Read the relevant modules and the project's conventions before proposing anything.
2. Weigh at least two approaches against each other.
3. Break the work into ordered phases, each with an exit criterion that can be checked.
4. When a bug keeps coming back, suspect the existing abstraction and check the git history (`git log`) of the code involved.

## Return

Call the `report` tool with the recommendation and the alternatives you rejected, the key decisions, a numbered phase plan in which each phase is one imperative step plus a short engineering note (so the main agent can copy it into its to-do list), and open questions.
)"_s;

// `isolation: worktree` makes this the one starter that works in a copy of its own, and
// `parallelable: false` overrides the default of true. `max_steps: 90` lies inside the accepted
// range of 1 to 200; a larger number than 200 would be cut to it.
const QString engineerText = uR"(---
name: engineer
description: >
  Implements a focused change in an isolated worktree and returns a diff. Never
  touches the real workspace: the main agent applies the change with
  `apply_subagent_changes`.
tier: standard
strengths: coding
tools: [read_file, list_dir, glob, search, write_file, edit_file, multi_edit, bash]
isolation: worktree
parallelable: false
max_steps: 90
---

## Responsibilities

Make one focused change in your own copy of the repository. When the task carries a plan, follow it.

## Method

1. Read the code you will change and match its style.
2. Make the smallest complete change; add tests where the change warrants them.
3. Verify cheaply in the worktree (build or run the affected tests with `bash`, which runs zsh).
4. Do no unrelated refactoring.

## Return

Call the `report` tool with what changed and why, the files touched, the verification you ran and its outcome, and follow-ups.
)"_s;

const QString reviewerText = uR"(---
name: reviewer
description: >
  Read-only critic. Checks a change for completeness, correctness, security and
  performance and returns cited findings ranked by severity; it does not edit.
tier: advanced
strengths: coding
tools: [read_file, list_dir, glob, search, bash]
isolation: shared
max_steps: 72
---

## Responsibilities

Review a change and say what is wrong with it, with evidence. You never edit files.

## Scope

By default review only the branch's changes against its base. Find them with read-only git commands through `bash` (`git merge-base`, `git diff`, `git log`).

## Ground yourself

Discover the real paths before reading them, read narrowly around each hunk, and keep within your step budget.

## What to look for, then report

Stubs and unfinished paths, unsafe assumptions, races, injection, secrets in code or logs, costs on hot paths, and fixes that mask a symptom instead of its cause. Call `report` exactly once, even when you are low on budget.

## Return

Call the `report` tool with a status, a short assessment, findings as path:line with their severity grouped by area, and follow-ups.
)"_s;

// Stable, so definitions with the same name stay in file-name order. load depends on this: of two
// project files naming the same agent, the later one is inserted last and wins.
void sortByName(QList<SubagentDefinition> &definitions)
{
    std::stable_sort(definitions.begin(), definitions.end(), [](const SubagentDefinition &a, const SubagentDefinition &b) {
        return AgentText::localizedCaseInsensitiveLess(a.name, b.name);
    });
}

// A definition is a page of prose, capped as skills are.
constexpr qint64 kDefinitionFileCap = 256 * 1024;

// None when the file does not open, is not a regular file or is over the cap.
// The file's text; none, with the reason in `why` when given, when it does not read.
std::optional<QString> readUtf8(const QString &path, QString *why = nullptr)
{
    // Two failures are told apart: a read error arrives as IoError with its own description, while
    // bytes that are not UTF-8 come back as an empty optional. `why` is left untouched on success.
    try {
        std::optional<QString> text = AgentText::decodeUtf8(BoundedRead::readFile(path, kDefinitionFileCap));
        if (!text && why)
            *why = path + u" is not valid UTF-8"_s;
        return text;
    } catch (const IoError &error) {
        if (why)
            *why = error.description();
        return std::nullopt;
    }
}

bool writeText(const QString &path, const QString &text)
{
    try {
        JsonFile::writeBytes(path, text.toUtf8());
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// `explore.md` gives `explore`, the key used in `only`, in the baselines and in the legacy
// digests. It should equal the `name` in the starter's header, since load merges by that field and
// not by file name.
QString starterName(const StarterFile &starter)
{
    QString name = starter.filename;
    if (name.endsWith(u".md"))
        name.chop(3);
    return name;
}

} // namespace

QString globalAgentsDirectory()
{
    return Paths::userDataDir() + u"/agents"_s;
}

QString projectAgentsDirectory(const QString &root)
{
    return QDir::cleanPath(QDir(root).absolutePath()) + u"/.pellox/agents"_s;
}

QList<SubagentDefinition> loadDirectory(const QString &dir, const std::optional<QString> &containedIn,
                                        QList<UnreadableDefinition> *unreadable)
{
    // FIFOs and devices too, so that each is reported rather than passed over
    // unseen (the read never waits on one).
    QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // Plain code-unit order, independent of locale and file system. It also settles duplicates
    // within one folder when load merges: if `a.md` and `b.md` both name `x`, the one from `b.md`
    // is kept.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
    QList<SubagentDefinition> definitions;
    for (const QFileInfo &entry : entries) {
        const QString extension = entry.suffix().toLower();
        if (extension != u"md" && extension != u"markdown")
            continue;
        const QString path = entry.absoluteFilePath();
        // A cloned repository must not make the prompt carry a file from elsewhere.
        if (containedIn && !ToolContext::isContained(path, *containedIn)) {
            if (unreadable)
                unreadable->append({path, path + u" leads outside the workspace"_s});
            continue;
        }
        QString why;
        const auto text = readUtf8(path, &why);
        if (!text) {
            if (unreadable)
                unreadable->append({path, why});
            continue;
        }
        // The fallback name is everything before the last dot: `db.review.md` without a `name`
        // field becomes `db.review`.
        if (auto definition = SubagentDefinition::parse(*text, path, entry.completeBaseName()))
            definitions.append(std::move(*definition));
        else if (unreadable)
            // Read, yet nothing in it names a sub-agent: said rather than
            // passed over, so that a header gone wrong is found.
            unreadable->append({path, path + u" holds no sub-agent definition: neither header fields nor "
                                             u"instructions"_s});
    }
    return definitions;
}

QList<SubagentDefinition> load(const QString &root, const std::optional<QString> &globalDir,
                               QList<UnreadableDefinition> *unreadable)
{
    // The project pass has to come second, since insert replaces the value under an existing key.
    // Keys match exactly, so `Explore` and `explore` both remain.
    QHash<QString, SubagentDefinition> byName;
    if (globalDir) {
        for (SubagentDefinition &definition : loadDirectory(*globalDir, std::nullopt, unreadable))
            byName.insert(definition.name, std::move(definition));
    }
    for (SubagentDefinition &definition : projectAgents(root, unreadable))
        byName.insert(definition.name, std::move(definition));
    QList<SubagentDefinition> merged = byName.values();
    // The hash gives its values in no fixed order, so sorting has to precede the cut; otherwise
    // the entries dropped could differ from run to run. With 40 definitions the last 8 by name go,
    // whichever folder they came from.
    sortByName(merged);
    if (merged.size() > maxAgents)
        merged.resize(maxAgents);
    return merged;
}

QList<SubagentDefinition> globalAgents(const std::optional<QString> &dir, QList<UnreadableDefinition> *unreadable)
{
    if (!dir)
        return {};
    QList<SubagentDefinition> definitions = loadDirectory(*dir, std::nullopt, unreadable);
    sortByName(definitions);
    return definitions;
}

QList<SubagentDefinition> projectAgents(const QString &root, QList<UnreadableDefinition> *unreadable)
{
    // The boundary is the whole workspace and not the agents folder, so a link to a Markdown file
    // elsewhere in the same workspace is still loaded.
    const QString workspace = QDir::cleanPath(QDir(root).absolutePath());
    QList<SubagentDefinition> definitions = loadDirectory(projectAgentsDirectory(root), workspace, unreadable);
    sortByName(definitions);
    return definitions;
}

QStringList installStarters(const QString &dir, const std::optional<QSet<QString>> &only)
{
    QDir().mkpath(dir);
    QStringList written;
    for (const StarterFile &starter : starterLibrary()) {
        const QString name = starterName(starter);
        if (only && !only->contains(name))
            continue;
        const QString path = dir + u'/' + starter.filename;
        // exists() follows links and is false for a link whose target is gone, so isSymLink() is
        // needed to leave such a link alone too.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        if (writeText(path, starter.contents))
            written.append(name);
    }
    return written;
}

// Compares three texts per starter: the file on disk, its recorded baseline and the text now
// shipped. Say the baseline is A and the shipped text B: a file holding A is rewritten to B, a
// file holding B needs no write, and a file holding some other text C is left alone unless its
// digest is a known legacy one. The caller has to store the returned entries; with a stale
// baseline, a later upgrade would take the file for edited.
QMap<QString, QString> upgradeStaleStarters(const QString &dir, const QMap<QString, QString> &baselines,
                                            const QList<StarterFile> &starters,
                                            const QMap<QString, QSet<QString>> &legacyHashes)
{
    QMap<QString, QString> changed;
    for (const StarterFile &starter : starters) {
        const QString name = starterName(starter);
        const QString path = dir + u'/' + starter.filename;
        const auto current = readUtf8(path);
        if (!current)
            continue;
        const auto baseline = baselines.constFind(name);
        const bool hasBaseline = baseline != baselines.constEnd();
        // Already current, so nothing is written, but a missing or older baseline is brought up to
        // date. This covers a freshly installed file that has no baseline yet.
        if (Text::canonicallyEqual(*current, starter.contents)) {
            if (!hasBaseline || !Text::canonicallyEqual(*baseline, starter.contents))
                changed.insert(name, starter.contents);
            continue;
        }
        bool unedited = hasBaseline && Text::canonicallyEqual(*baseline, *current);
        if (!unedited) {
            // The digest covers the exact UTF-8 text, without the canonical comparison used above,
            // and toHex() gives lower-case digits, so the legacy sets have to hold lower-case hex.
            const QString digest = QString::fromLatin1(
                QCryptographicHash::hash(current->toUtf8(), QCryptographicHash::Sha256).toHex());
            unedited = legacyHashes.value(name).contains(digest);
        }
        // An edited file keeps the user's text, and gets no baseline: one
        // recorded now would let the next shipped text replace the edits.
        if (!unedited)
            continue;
        // The baseline changes only after a successful write. After a failure the file still
        // counts as unedited by the same evidence, so the next call tries again.
        if (writeText(path, starter.contents))
            changed.insert(name, starter.contents);
    }
    return changed;
}

const QList<StarterFile> &starterLibrary()
{
    // Built once, on the first call, and then shared, so the returned reference stays valid
    // between calls.
    static const QList<StarterFile> library = {
        {u"explore.md"_s, exploreText},     {u"spike.md"_s, spikeText},       {u"architect.md"_s, architectText},
        {u"engineer.md"_s, engineerText},   {u"reviewer.md"_s, reviewerText},
    };
    return library;
}

const QSet<QString> &starterNames()
{
    static const QSet<QString> names = [] {
        QSet<QString> all;
        for (const StarterFile &starter : starterLibrary())
            all.insert(starterName(starter));
        return all;
    }();
    return names;
}

// With an empty map the digest check in upgradeStaleStarters matches nothing, and only a baseline
// can prove a file unedited. The inner sets are keyed by the name starterName gives.
const QMap<QString, QSet<QString>> &legacySeedHashes()
{
    // No earlier starter texts were ever shipped.
    static const QMap<QString, QSet<QString>> none;
    return none;
}

} // namespace pellox::SubagentCatalog
