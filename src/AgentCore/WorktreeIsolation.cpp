/*
 * Gives each run its own git worktree, remembers its folders and starting commit, and later
 * reports what changed there or removes it. makeWorkspace fills m_entries, and the other members
 * look runs up in it by id, except scanChanges, which searches by workspace folder. Paths given to
 * recordChanges and files found by scanChanges are kept apart: a scan adds nothing to the recorded
 * set. The map can change whenever a coroutine is suspended, so values needed after an await are
 * copied out of the entry first.
 */
#include "AgentCore/WorktreeIsolation.h"

#include "Orchestrator/WorktreeManager.h"
#include "Sandbox/GitRunner.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

constexpr std::chrono::seconds gitTimeout{60};

// A failed command and one that prints nothing both give an empty string, so callers cannot tell
// them apart.
QCoro::Task<QString> gitLine(QString folder, QStringList arguments)
{
    const GitRunner::Result result = co_await GitRunner(folder).capture(std::move(arguments), u"git"_s, gitTimeout);
    co_return result.succeeded() ? result.stdout.trimmed() : QString();
}

// Reads no more than the first line, capped at 4096 bytes. None means the file could not be
// opened; an empty file gives an empty array.
std::optional<QByteArray> readLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readLine(4096).trimmed();
}

// Forty hex digits is the length of a SHA-1 id, and the longer SHA-256 ids pass too. Upper-case
// digits are refused, as git writes ids in lower case.
bool isCommitID(const QByteArray &text)
{
    return text.size() >= 40
        && std::all_of(text.cbegin(), text.cend(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The commit a fresh worktree stands on, read from its git files: its HEAD
// names its new branch, whose loose ref holds the commit. Saves starting git
// once per run; none when anything is not as `git worktree add` leaves it.
std::optional<QString> headFromFiles(const QString &dir)
{
    const auto link = readLine(dir + u"/.git"_s);
    if (!link || !link->startsWith("gitdir: "))
        return std::nullopt;
    // The 8 skips "gitdir: ". An absolute path stays as it is, and a relative one is resolved
    // against the worktree.
    const QString gitDir = QDir(dir).absoluteFilePath(QFile::decodeName(link->mid(8)));
    const auto head = readLine(gitDir + u"/HEAD"_s);
    if (!head)
        return std::nullopt;
    // A detached HEAD holds the commit itself, with no ref to follow.
    if (isCommitID(*head))
        return QString::fromLatin1(*head);
    // Branch refs live in the repository's shared git folder, not in the worktree's own. With
    // "../.." in commondir, /r/.git/worktrees/x leads to /r/.git, and "ref: refs/heads/b" is then
    // read from /r/.git/refs/heads/b. A ref containing ".." is refused because it could lead out
    // of that folder.
    const auto common = readLine(gitDir + u"/commondir"_s);
    if (!head->startsWith("ref: refs/") || head->contains("..") || !common)
        return std::nullopt;
    const QString commonDir = QDir(gitDir).absoluteFilePath(QFile::decodeName(*common));
    const auto commit = readLine(commonDir + u'/' + QFile::decodeName(head->mid(5)));
    // A ref that exists only in packed-refs has no file of its own and ends here with none, which
    // leaves the caller to ask git.
    if (!commit || !isCommitID(*commit))
        return std::nullopt;
    return QString::fromLatin1(*commit);
}

} // namespace

WorktreeIsolation::WorktreeIsolation(Create create, Remove remove, ProfileBuilder profileBuilder,
                                     std::optional<QString> workspace)
    : m_create(std::move(create))
    , m_remove(std::move(remove))
    , m_profileBuilder(std::move(profileBuilder))
    , m_workspace(std::move(workspace))
{
}

QString WorktreeIsolation::worktreeName(const QString &runID)
{
    // "run 7/b" becomes "sa-run-7-b-" plus six upper-case hex digits. The random part keeps ids
    // such as "a/b" and "a-b", which read the same after replacement, from sharing a name.
    QString name = u"sa-"_s;
    for (const QChar c : runID)
        name += c.isLetterOrNumber() ? c : u'-';
    return name + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().first(6);
}

QCoro::Task<QString> WorktreeIsolation::makeWorkspace(QString runID)
{
    const QString dir = QDir::cleanPath(co_await m_create(worktreeName(runID)));
    // The workspace's place in its repository, and the commit the worktree
    // starts from: what its changes are later measured against.
    if (!m_prefix) {
        // Runs started side by side can each get here before the first answer is stored; they ask
        // the same question about the same folder. An empty answer is stored as well, so later
        // runs do not ask again.
        const QString prefix =
            m_workspace ? co_await gitLine(*m_workspace, commandLine(u"rev-parse"_s, u"--show-prefix"_s)) : QString();
        m_prefix = prefix;
    }
    const QString prefix = *m_prefix;
    std::optional<QString> head = headFromFiles(dir);
    // If git fails too, the base is an empty string, which baseCommit reports as none.
    if (!head)
        head = co_await gitLine(dir, commandLine(u"rev-parse"_s, u"HEAD"_s));
    const QString base = *head;
    // With dir /t/x and prefix "app/ui/" this is /t/x/app/ui. Cleaning drops the trailing slash,
    // and scanChanges relies on that form when it compares folders.
    const QString workspace = prefix.isEmpty() ? dir : QDir::cleanPath(dir + u'/' + prefix);
    // A checkout holds tracked files only, so a workspace subfolder without any would be absent
    // from the new worktree.
    QDir().mkpath(workspace);
    m_entries.insert(runID, Entry{.dir = dir, .workspace = workspace, .prefix = prefix, .base = base, .changed = {}});
    co_return workspace;
}

std::optional<QString> WorktreeIsolation::workspace(const QString &runID) const
{
    const auto entry = m_entries.constFind(runID);
    return entry == m_entries.constEnd() ? std::nullopt : std::optional(entry->workspace);
}

std::optional<QString> WorktreeIsolation::worktree(const QString &runID) const
{
    const auto entry = m_entries.constFind(runID);
    return entry == m_entries.constEnd() ? std::nullopt : std::optional(entry->dir);
}

std::optional<QString> WorktreeIsolation::baseCommit(const QString &runID) const
{
    const auto entry = m_entries.constFind(runID);
    if (entry == m_entries.constEnd() || entry->base.isEmpty())
        return std::nullopt;
    return entry->base;
}

std::optional<QString> WorktreeIsolation::repositoryPrefix(const QString &runID) const
{
    const auto entry = m_entries.constFind(runID);
    return entry == m_entries.constEnd() ? std::nullopt : std::optional(entry->prefix);
}

std::optional<SandboxProfile> WorktreeIsolation::sandboxProfile(const QString &runID) const
{
    const auto entry = m_entries.constFind(runID);
    if (entry == m_entries.constEnd() || !m_profileBuilder)
        return std::nullopt;
    return m_profileBuilder(entry->dir);
}

QCoro::Task<> WorktreeIsolation::recordChanges(QString runID, QStringList paths)
{
    const auto entry = m_entries.find(runID);
    if (entry == m_entries.end())
        co_return;
    for (const QString &path : paths) {
        if (!path.isEmpty())
            entry->changed.insert(path);
    }
}

QStringList WorktreeIsolation::changes(const QString &runID) const
{
    const auto entry = m_entries.constFind(runID);
    if (entry == m_entries.constEnd())
        return {};
    QStringList paths(entry->changed.cbegin(), entry->changed.cend());
    // A QSet has no defined order; sorting makes the result repeatable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

QStringList WorktreeIsolation::retainedRunIDs() const
{
    return m_entries.keys();
}

QCoro::Task<bool> WorktreeIsolation::discard(QString runID)
{
    const auto entry = m_entries.constFind(runID);
    if (entry == m_entries.constEnd())
        co_return false;
    // Copied because erasing the entry invalidates it. With the entry gone before the await, a
    // second discard of the same run returns false instead of removing the folder twice.
    const QString dir = entry->dir;
    m_entries.erase(entry);
    co_await m_remove(dir);
    co_return true;
}

QCoro::Task<> WorktreeIsolation::discardAll(Remove removing)
{
    // The map is emptied before the first await, so the loop walks a private copy and a run added
    // meanwhile stays retained.
    const QHash<QString, Entry> entries = std::exchange(m_entries, {});
    const Remove remove = removing ? std::move(removing) : m_remove;
    for (const Entry &entry : entries)
        co_await remove(entry.dir);
}

QCoro::Task<QStringList> WorktreeIsolation::scanChanges(QString folder) const
{
    const QString cleaned = QDir::cleanPath(folder);
    const auto entry = std::find_if(m_entries.cbegin(), m_entries.cend(),
                                    [&](const Entry &candidate) { return candidate.workspace == cleaned; });
    if (entry == m_entries.cend())
        co_return QStringList();
    const QString top = entry->dir;
    const QString prefix = entry->prefix;
    // Work committed since the start shows only against the base; while the
    // worktree still stands on it, git's status says everything.
    const QString base = headFromFiles(top) == entry->base ? QString() : entry->base;
    const QStringList fromTop = co_await WorktreeManager(top).changedFiles(top, base);
    // Both sides get a leading "/" so that the relative path is worked out from the text alone.
    // With prefix "app/ui/", "app/ui/a.cpp" becomes "a.cpp" and "app/x.h" becomes "../x.h".
    const QDir workspace(u"/"_s + prefix);
    QStringList paths;
    for (const QString &path : fromTop)
        paths.append(prefix.isEmpty() ? path : workspace.relativeFilePath(u"/"_s + path));
    co_return paths;
}

} // namespace pellox
