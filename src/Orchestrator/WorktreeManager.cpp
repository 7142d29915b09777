#include "Orchestrator/WorktreeManager.h"

#include "Support/JsonFile.h"
#include "Support/OneShot.h"
#include "Support/Paths.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

const QString kWorktreesFolder = u".pellox/worktrees"_s;
const QString kBranchPrefix = u"pellox/"_s;
const QString kWipMessage = u"pellox: WIP (session closed)"_s;

// `git worktree add` reads the administrative folder of every worktree of its
// repository, and one that another add is still writing is not whole yet: two
// adds at once in one repository can fail ("failed to read
// .git/worktrees/<name>/commondir"), and a sub-agent would then lose its
// worktree. Adds in one repository take turns: each waits for the one before.
struct AddTurn {
    OneShot<bool> done;
    quint64 ticket = 0;
};

QHash<QByteArray, AddTurn> &addTurns()
{
    static QHash<QByteArray, AddTurn> turns;
    return turns;
}

QString errorDescription(WorktreeManager::WorktreeError::Kind kind, const QString &payload)
{
    switch (kind) {
    case WorktreeManager::WorktreeError::Kind::notARepo:
        return u"not a git repo: "_s + payload;
    case WorktreeManager::WorktreeError::Kind::git:
        return u"git: "_s + payload;
    case WorktreeManager::WorktreeError::Kind::invalidName:
        break;
    }
    return u"invalid worktree name: \""_s + payload + u'"';
}

// One path of a status line from `pos`: a C-quoted name (git quotes names
// with spaces, quotes, control or non-ASCII bytes) or a plain one, which ends
// at " -> " or at the end. None for a quoted name without its closing quote.
std::optional<QString> readPath(QStringView text, qsizetype &pos)
{
    if (pos >= text.size())
        return QString();
    if (text[pos] != u'"') {
        const qsizetype arrow = text.indexOf(u" -> ", pos);
        const qsizetype end = arrow < 0 ? text.size() : arrow;
        const QString path = text.mid(pos, end - pos).toString();
        pos = end;
        return path;
    }
    QByteArray bytes;
    qsizetype plainStart = pos + 1; // plain text is copied a run at a time, so surrogate pairs stay whole
    const auto flushPlain = [&](qsizetype upTo) { bytes += text.mid(plainStart, upTo - plainStart).toUtf8(); };
    const auto isOctal = [](QChar c) { return c >= u'0' && c <= u'7'; };
    for (qsizetype i = pos + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"') {
            flushPlain(i);
            pos = i + 1;
            return QString::fromUtf8(bytes);
        }
        if (c != u'\\')
            continue;
        flushPlain(i);
        if (++i >= text.size())
            return std::nullopt;
        const QChar e = text[i];
        if (i + 2 < text.size() && isOctal(e) && isOctal(text[i + 1]) && isOctal(text[i + 2])) {
            bytes += char(((e.unicode() - u'0') << 6) | ((text[i + 1].unicode() - u'0') << 3) | (text[i + 2].unicode() - u'0'));
            i += 2;
        } else {
            switch (e.unicode()) {
            case u'a': bytes += '\a'; break;
            case u'b': bytes += '\b'; break;
            case u't': bytes += '\t'; break;
            case u'n': bytes += '\n'; break;
            case u'v': bytes += '\v'; break;
            case u'f': bytes += '\f'; break;
            case u'r': bytes += '\r'; break;
            default: bytes += text.mid(i, 1).toUtf8(); break;
            }
        }
        plainStart = i + 1;
    }
    return std::nullopt;
}

// The exclude line for the worktrees folder of the folder `prefix` (git's
// `--show-prefix`: "" at the top, else ending in "/"), anchored at the top of
// each work tree, with git's pattern characters taken literally.
QByteArray worktreesExcludeLine(const QString &prefix)
{
    QByteArray line = "/";
    for (const char c : (prefix + kWorktreesFolder).toUtf8()) {
        if (c == '\\' || c == '*' || c == '?' || c == '[')
            line += '\\';
        line += c;
    }
    return line + '/';
}

} // namespace

WorktreeManager::WorktreeError::WorktreeError(Kind kind, QString payload)
    : Error(errorDescription(kind, payload))
    , m_kind(kind)
    , m_payload(std::move(payload))
{
}

WorktreeManager::WorktreeManager(QString repo, QStringList searchPathPrefix, QString recordsDirectory)
    : m_repo(QDir::cleanPath(repo))
    , m_searchPathPrefix(std::move(searchPathPrefix))
    , m_records(std::move(recordsDirectory))
{
}

GitRunner WorktreeManager::runner(QString folder) const
{
    return GitRunner(std::move(folder), {.searchPathPrefix = m_searchPathPrefix});
}

QCoro::Task<QString> WorktreeManager::git(QStringList arguments) const
{
    try {
        co_return co_await runner(m_repo).run(std::move(arguments), u"git"_s, kTimeout);
    } catch (const GitRunner::RunError &error) {
        throw WorktreeError(WorktreeError::Kind::git, error.description());
    }
}

QCoro::Task<> WorktreeManager::ensureRepo() const
{
    const QString answer = (co_await git(commandLine(u"rev-parse"_s, u"--is-inside-work-tree"_s))).trimmed();
    if (answer != u"true")
        throw WorktreeError(WorktreeError::Kind::notARepo, m_repo);
}

bool WorktreeManager::isPlainName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'.') || name.startsWith(u'-'))
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

Worktree WorktreeManager::worktreeNamed(const QString &name) const
{
    return Worktree{
        .name = name,
        .path = m_repo + u'/' + kWorktreesFolder + u'/' + name,
        .branch = kBranchPrefix + name,
        .base = {},
    };
}

bool WorktreeManager::owns(const Worktree &worktree) const
{
    if (!isPlainName(worktree.name))
        return false;
    const Worktree expected = worktreeNamed(worktree.name);
    return QDir::cleanPath(worktree.path) == expected.path && worktree.branch == expected.branch;
}

QCoro::Task<Worktree> WorktreeManager::create(QString name) const
{
    Worktree worktree = worktreeNamed(name);
    if (!isPlainName(name) || !co_await runner(m_repo).isBranchName(worktree.branch))
        throw WorktreeError(WorktreeError::Kind::invalidName, name);

    const QString folder = m_repo + u'/' + kWorktreesFolder;
    if (!QDir().mkpath(folder))
        throw IoError(u"cannot create the folder "_s + folder);
    // A link planted in place of ".pellox" or its "worktrees" would send the
    // checkout elsewhere.
    const auto realRepo = Paths::realPath(QFile::encodeName(m_repo));
    const auto realFolder = Paths::realPath(QFile::encodeName(folder));
    if (!realRepo || !realFolder || *realFolder != *realRepo + '/' + QFile::encodeName(kWorktreesFolder))
        throw IoError(u"the folder "_s + folder + u" is not a plain folder of the repository"_s);

    const GitRunner::Result head = co_await runner(m_repo).capture(
        commandLine(u"rev-parse"_s, u"--abbrev-ref"_s, u"HEAD"_s), u"git"_s, kTimeout);
    const QString base = head.succeeded() ? head.stdout.trimmed() : QString();
    worktree.base = base == u"HEAD" ? QString() : base;

    // This add's turn: the next add of this repository waits for `finished`,
    // which answers when this coroutine ends, however it ends.
    static quint64 lastTicket = 0;
    const quint64 ticket = ++lastTicket;
    auto [done, finished] = OneShot<bool>::create(true);
    std::optional<OneShot<bool>> previous;
    if (const auto turn = addTurns().find(*realRepo); turn != addTurns().end())
        previous = turn->done;
    addTurns().insert(*realRepo, AddTurn{.done = std::move(done), .ticket = ticket});
    const auto leave = qScopeGuard([repo = *realRepo, ticket] {
        if (const auto turn = addTurns().find(repo); turn != addTurns().end() && turn->ticket == ticket)
            addTurns().erase(turn);
    });
    if (previous)
        co_await *previous;

    co_await excludeWorktreesFolder();
    co_await git(commandLine(u"worktree"_s, u"add"_s, u"-b"_s, worktree.branch, worktree.path, u"HEAD"_s));
    try {
        m_records.record(worktree.path);
    } catch (const Error &) {
        // Unrecorded, it is never taken for an orphan: kept rather than lost.
    }
    co_return worktree;
}

QCoro::Task<> WorktreeManager::excludeWorktreesFolder() const
{
    // Printed in the order asked; the prefix line is empty at the top.
    const QStringList answer = (co_await git(commandLine(u"rev-parse"_s, u"--git-common-dir"_s, u"--show-prefix"_s))).split(u'\n');
    if (answer.isEmpty() || answer.first().isEmpty())
        throw WorktreeError(WorktreeError::Kind::git, u"no common git folder for "_s + m_repo);
    const QString path = QDir(m_repo).absoluteFilePath(answer.first()) + u"/info/exclude"_s;
    const QByteArray line = worktreesExcludeLine(answer.value(1));

    QByteArray text;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw IoError(u"cannot read "_s + path + u": "_s + file.errorString());
        text = file.readAll();
        file.close();
    }
    for (const QByteArray &existing : text.split('\n')) {
        if (existing.trimmed() == line)
            co_return;
    }
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    JsonFile::writeBytes(path, text + line + '\n');
}

QCoro::Task<> WorktreeManager::remove(Worktree worktree, BranchOnRemoval branch) const
{
    if (!owns(worktree))
        co_return;
    const GitRunner git = runner(m_repo);
    m_records.forget(worktree.path);
    co_await git.capture(commandLine(u"worktree"_s, u"remove"_s, u"--force"_s, worktree.path), u"git"_s, kTimeout);
    if (branch == BranchOnRemoval::remove)
        co_await git.capture(commandLine(u"branch"_s, u"-D"_s, worktree.branch), u"git"_s, kTimeout);
}

QCoro::Task<bool> WorktreeManager::isDirty(Worktree worktree) const
{
    const GitRunner::Result status = co_await runner(m_repo).capture(
        commandLine(u"-C"_s, worktree.path, u"status"_s, u"--porcelain"_s), u"git"_s, kTimeout);
    co_return status.succeeded() && !status.stdout.trimmed().isEmpty();
}

QCoro::Task<WorktreeManager::RemovalOutcome> WorktreeManager::removePreservingWork(Worktree worktree) const
{
    if (!owns(worktree))
        co_return KeptWorktree{worktree.path};
    const GitRunner git = runner(m_repo);
    if (co_await isDirty(worktree)) {
        co_await git.capture(commandLine(u"-C"_s, worktree.path, u"add"_s, u"-A"_s), u"git"_s, kTimeout);
        const GitRunner::Result commit = co_await git.capture(
            commandLine(u"-C"_s, worktree.path, u"commit"_s, u"-m"_s, kWipMessage), u"git"_s, kTimeout);
        if (!commit.succeeded())
            co_return KeptWorktree{worktree.path};
    }
    m_records.forget(worktree.path);
    co_await git.capture(commandLine(u"worktree"_s, u"remove"_s, u"--force"_s, worktree.path), u"git"_s, kTimeout);
    const GitRunner::Result deleted = co_await git.capture(commandLine(u"branch"_s, u"-d"_s, worktree.branch), u"git"_s, kTimeout);
    if (!deleted.succeeded())
        co_return KeptBranch{worktree.branch};
    co_return RemovedClean{};
}

QCoro::Task<bool> WorktreeManager::hasUnmergedWork(Worktree worktree) const
{
    if (co_await isDirty(worktree))
        co_return true;
    const GitRunner::Result count = co_await runner(m_repo).capture(
        commandLine(u"rev-list"_s, u"--count"_s, u"HEAD.."_s + worktree.branch), u"git"_s, kTimeout);
    if (!count.succeeded())
        co_return false;
    bool ok = false;
    const qlonglong commits = count.stdout.trimmed().toLongLong(&ok, 10);
    co_return ok && commits > 0;
}

QCoro::Task<QStringList> WorktreeManager::changedFiles(QString folder, QString base) const
{
    const GitRunner git = runner(folder);
    const GitRunner::Result status = co_await git.capture(
        commandLine(u"status"_s, u"--porcelain"_s, u"-uall"_s), u"git"_s, kTimeout);
    if (!status.succeeded() || status.outputTooLarge)
        co_return QStringList();
    QStringList paths = changedPaths(status.stdout);
    if (!base.isEmpty()) {
        // NUL-separated, so names come out as they are, unquoted.
        const GitRunner::Result diff = co_await git.capture(
            commandLine(u"diff"_s, u"--name-only"_s, u"--no-renames"_s, u"-z"_s, base, u"--"_s), u"git"_s, kTimeout);
        if (!diff.succeeded() || diff.outputTooLarge)
            co_return QStringList();
        paths += diff.stdout.split(QChar(0), Qt::SkipEmptyParts);
    }
    paths.removeDuplicates();
    co_return paths;
}

QStringList WorktreeManager::changedPaths(const QString &porcelain)
{
    QStringList paths;
    const QStringList lines = porcelain.split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (line.size() <= 3)
            continue;
        const QStringView rest = QStringView(line).mid(3);
        qsizetype pos = 0;
        std::optional<QString> path = readPath(rest, pos);
        if (path && rest.mid(pos).startsWith(u" -> ")) {
            pos += 4;
            path = readPath(rest, pos);
        }
        if (!path) {
            // Not git's quoting after all: keep the text after the arrow as it stands.
            const qsizetype arrow = rest.indexOf(u" -> ");
            path = (arrow < 0 ? rest : rest.mid(arrow + 4)).toString();
        }
        if (!path->isEmpty())
            paths << *path;
    }
    return paths;
}

QStringList WorktreeManager::listedPaths(const QString &porcelain)
{
    QStringList paths;
    for (const QString &line : porcelain.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u"worktree "))
            paths << line.mid(9);
    }
    return paths;
}

QCoro::Task<QStringList> WorktreeManager::list() const
{
    co_return listedPaths(co_await git(commandLine(u"worktree"_s, u"list"_s, u"--porcelain"_s)));
}

QCoro::Task<std::optional<QStringList>> WorktreeManager::listIfRepository() const
{
    // Asked of every session's folder at start, most of which may be no
    // repository: a failure here is an answer, not an error to unwind.
    const GitRunner::Result result =
        co_await runner(m_repo).capture(commandLine(u"worktree"_s, u"list"_s, u"--porcelain"_s), u"git"_s, kTimeout);
    if (!result.succeeded() || result.outputTooLarge)
        co_return std::nullopt;
    co_return listedPaths(result.stdout);
}

QCoro::Task<> WorktreeManager::prune() const
{
    co_await runner(m_repo).capture(commandLine(u"worktree"_s, u"prune"_s), u"git"_s, kTimeout);
}

} // namespace pellox
