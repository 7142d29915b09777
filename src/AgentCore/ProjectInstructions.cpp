/*
 * Gathers the CLAUDE.md and AGENTS.md files that apply to a workspace and turns them into a prompt
 * section under fixed size caps. load() drives the work: it collects folders above and below the
 * workspace, finds and sorts the files in them, then reads them until a cap is met. Everything
 * works on standardized path text, so comparisons with the root, the home folder and already seen
 * files hold only for paths that went through standardized(). Notes on cuts and skips collect in
 * one list, which systemPromptBlock() shows to the agent and warningSummary() to the user.
 */
#include "AgentCore/ProjectInstructions.h"

#include "AgentCore/AgentText.h"
#include "Support/BeneathRoot.h"
#include "Support/JsonFile.h"
#include "Support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <deque>
#include <memory>
#include <system_error>

#include <dirent.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

QString standardized(const QString &path)
{
    // Works on the text alone: symbolic links stay unresolved and the path need not exist. A
    // relative path is taken from the current directory.
    return QDir::cleanPath(QDir(path).absolutePath());
}

bool exists(const QString &path)
{
    // stat follows links, so a link whose target is gone counts as absent.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isFolder(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder holding `path` (a standardized absolute path); "/" for "/".
QString parentOf(const QString &path)
{
    // "/a/b" gives "/a"; "/a" has its only slash at 0 and gives "/". Because "/" is its own
    // parent, upward walks can detect the top.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? u"/"_s : path.first(slash);
}

QStringList components(const QString &path)
{
    return path.split(u'/', Qt::SkipEmptyParts);
}

struct Entry {
    QString path;
    QString displayPath;
    // The folder the file is opened beneath (none for the user's global file),
    // so that a link leading out of the workspace or repository is never read.
    std::shared_ptr<const BeneathRoot> beneath{};
};

// The kept text of one file, or none (with `detail` set when the user should know why).
struct ReadOutcome {
    // Empty with no details means an unreadable or blank file, which is passed over silently.
    std::optional<QString> text;
    QStringList details;
};

bool openInstructionFile(const Entry &entry, QFile &file)
{
    // Without a containing folder, which is the global file's case, the path is opened directly
    // and links are followed.
    if (!entry.beneath) {
        file.setFileName(entry.path);
        return file.open(QIODevice::ReadOnly);
    }
    try {
        // openForReading gets the path relative to the folder it is confined to. release() gives
        // up ownership of the descriptor, and AutoCloseHandle makes the QFile close it.
        FileDescriptor descriptor = entry.beneath->openForReading(
            QFile::encodeName(ProjectInstructions::relativePath(entry.path, entry.beneath->folder())));
        return file.open(descriptor.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    } catch (const std::system_error &) {
        return false;
    }
}

// The folder opened for containment, or none when it cannot be opened.
std::shared_ptr<const BeneathRoot> openBeneath(const QString &folder)
{
    try {
        return std::make_shared<const BeneathRoot>(folder);
    } catch (const std::system_error &) {
        // load() then leaves out the files that would have been opened beneath this folder.
        return nullptr;
    }
}

ReadOutcome readInstructionFile(const Entry &entry)
{
    QFile file;
    if (!openInstructionFile(entry, file))
        return {};
    const qint64 size = file.size();
    // A few bytes past the cap tell a cut file from a whole one and let the
    // check of its encoding see the character the cut falls in.
    const QByteArray bytes = file.read(ProjectInstructions::maxFileBytes + 4);
    // The cap is 24576 bytes and up to 24580 are read: a file of exactly 24576 is whole, one of
    // 24577 is cut. In the cut case the decoder is told the text may end inside a character.
    const bool cut = bytes.size() > ProjectInstructions::maxFileBytes;
    const auto decoded =
        AgentText::decodeUtf8(bytes, cut ? AgentText::Ending::cutAtEnd : AgentText::Ending::complete);
    if (!decoded)
        return {.text = std::nullopt, .details = {entry.displayPath + u" is not valid UTF-8 — skipped"_s}};
    if (AgentText::isBlank(*decoded))
        return {};
    if (!cut)
        return {.text = *decoded, .details = {}};
    // The cap counts raw bytes, so a leading byte order mark uses three of them before it is
    // removed.
    QByteArrayView kept = QByteArrayView(bytes).first(ProjectInstructions::maxFileBytes);
    if (kept.startsWith("\xEF\xBB\xBF"))
        kept = kept.sliced(3);
    // A file of 30000 bytes is reported as 29 KB, since the division rounds down. Taking the
    // larger number covers a file whose reported size is smaller than what was read from it.
    return {
        .text = QString::fromUtf8(kept) + u"\n… (file truncated)"_s,
        .details = {entry.displayPath + u" is "_s + QString::number(std::max(size, qint64(bytes.size())) / 1024)
                    + u" KB — only the first 24 KB is visible"_s},
    };
}

} // namespace

const QStringList &ProjectInstructions::fileNames()
{
    // This order does not reach the prompt: load() sorts by path, which puts AGENTS.md before
    // CLAUDE.md within one folder.
    static const QStringList names = {u"CLAUDE.md"_s, u"AGENTS.md"_s};
    return names;
}

const QStringList &ProjectInstructions::skipDirectories()
{
    // Names are compared exactly, including case. descendantDirectories() passes over dot names
    // before it looks here, so for that scan only the names without a leading dot matter.
    static const QStringList names = {
        u".git"_s,   u"node_modules"_s, u".build"_s,  u".swiftpm"_s,    u"dist"_s,   u"build"_s,   u"out"_s,
        u".venv"_s,  u"venv"_s,         u"env"_s,     u"__pycache__"_s, u".next"_s,  u".nuxt"_s,   u"target"_s,
        u".gradle"_s, u"Pods"_s,        u"vendor"_s,  u".cache"_s,      u"DerivedData"_s, u"coverage"_s,
    };
    return names;
}

QString ProjectInstructions::globalInstructionsPath()
{
    return Paths::userDataDir() + u"/AGENTS.md"_s;
}

// Needs a standardized absolute root, because the walk compares folders as text. It first climbs
// to find the repository root, then builds the list between the two.
QStringList ProjectInstructions::ancestorDirectories(const QString &root)
{
    const QString home = standardized(QDir::homePath());
    std::optional<QString> repositoryRoot;
    QString folder = root;
    while (true) {
        // Mere existence is enough, so a .git file counts as well as a folder. The test comes
        // before the home check, so a home folder that is itself a repository is still recognized.
        if (exists(folder + (folder.endsWith(u'/') ? u".git"_s : u"/.git"_s))) {
            repositoryRoot = folder;
            break;
        }
        if (folder == home)
            break;
        const QString parent = parentOf(folder);
        if (parent == folder)
            break;
        folder = parent;
    }
    if (!repositoryRoot || *repositoryRoot == root)
        return {};
    QStringList ancestors;
    // Prepending while climbing puts the outermost folder first. For root /r/a/b with /r/.git the
    // result is /r, /r/a; the root itself is added by load().
    for (QString up = parentOf(root);; up = parentOf(up)) {
        ancestors.prepend(up);
        if (up == *repositoryRoot || up == u"/")
            break;
    }
    return ancestors;
}

// Walks breadth-first with a queue of folder and depth, the root having depth 0. Paths stay as raw
// bytes in the queue, so the system calls get the names just as readdir gave them.
ProjectInstructions::DescendantScan ProjectInstructions::descendantDirectories(const QString &root, ScanLimits limits)
{
    DescendantScan scan;
    const QSet<QString> skipped(skipDirectories().cbegin(), skipDirectories().cend());
    std::deque<std::pair<QByteArray, int>> queue;
    queue.emplace_back(QFile::encodeName(root), 0);
    int listed = 0;
    qint64 entries = 0;
    while (!queue.empty()) {
        auto [folder, depth] = std::move(queue.front());
        queue.pop_front();
        // Folders at depths 0 to 5 are listed. A folder is recorded when its parent is listed, so
        // one at depth 6 can be in the result although its own content is not looked at.
        if (depth > maxDescendantDepth)
            continue;
        // Tested only when another folder is waiting, so a tree that has exactly limits.folders
        // folders to list ends without a stop. If both bounds are reached, the message names the
        // folders.
        if (listed >= limits.folders || entries >= limits.entries) {
            const QLocale english(QLocale::English);
            scan.stoppedEarly = true;
            scan.stopDetail = u"the search for instruction files stopped after "_s
                + (listed >= limits.folders ? english.toString(limits.folders) + u" folders"_s
                                            : english.toString(limits.entries) + u" entries"_s)
                + u" — deeper files were not looked for"_s;
            break;
        }
        DIR *dir = ::opendir(folder.constData());
        // A folder that cannot be opened is skipped and does not count towards the folder bound.
        if (!dir)
            continue;
        ++listed;
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (name[0] == '.')
                continue; // hidden, "." and ".."
            // Files count as well as folders, but hidden entries do not, as they were passed over
            // above. The break leaves only this listing, so closedir still runs.
            if (++entries > limits.entries)
                break;
            const QByteArray child = folder + '/' + name;
            // The type from readdir spares a system call per entry; only file systems that do not
            // report it need the lstat. A symbolic link has a type of its own and so is not a
            // directory here.
            bool directory = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat info {};
                // lstat: a symbolic link is never followed, so a link cycle ends here.
                directory = ::lstat(child.constData(), &info) == 0 && S_ISDIR(info.st_mode);
            }
            if (!directory)
                continue;
            const QString decodedName = QFile::decodeName(name);
            if (skipped.contains(decodedName))
                continue;
            scan.folders.append(QFile::decodeName(child));
            queue.emplace_back(child, depth + 1);
        }
        ::closedir(dir);
    }
    return scan;
}

// Drops the leading parts both paths share, then climbs out of what is left of the base. From base
// /r/a/b, /r/AGENTS.md becomes ../../AGENTS.md.
QString ProjectInstructions::relativePath(const QString &path, const QString &base)
{
    const QStringList target = components(path);
    const QStringList from = components(base);
    qsizetype shared = 0;
    while (shared < target.size() && shared < from.size() && target[shared] == from[shared])
        ++shared;
    QStringList parts;
    for (qsizetype i = shared; i < from.size(); ++i)
        parts.append(u".."_s);
    parts += target.mid(shared);
    // Both paths are the same folder or file, so its own name stands in for an empty result.
    if (parts.isEmpty())
        return QFileInfo(path).fileName();
    return parts.join(u'/');
}

std::optional<ProjectInstructions> ProjectInstructions::load(const QString &rootPath,
                                                             const std::optional<QString> &globalPath,
                                                             ScanLimits limits)
{
    const QString root = standardized(rootPath);
    QStringList details;

    const QStringList ancestors = ancestorDirectories(root);
    QStringList folders = ancestors;
    folders.append(root);
    // Files of the workspace and below are opened beneath the workspace, those
    // above it beneath the repository's root (the outermost ancestor).
    const std::shared_ptr<const BeneathRoot> workspace = openBeneath(root);
    const std::shared_ptr<const BeneathRoot> repository = ancestors.isEmpty() ? nullptr : openBeneath(ancestors.first());
    DescendantScan descendants = descendantDirectories(root, limits);
    folders += descendants.folders;
    if (descendants.stoppedEarly)
        details.append(descendants.stopDetail);

    // Keys are lower-cased paths. The global file goes in first, so a workspace that contains it
    // does not load it a second time.
    QSet<QString> seen;
    QList<Entry> entries;
    if (globalPath) {
        const QString global = standardized(*globalPath);
        if (exists(global)) {
            seen.insert(global.toLower());
            // The global file stays outside the sort below and so leads the prompt and is first to
            // use the budget.
            entries.append({global, u"AGENTS.md (global)"_s, nullptr});
        }
    }
    QStringList candidates;
    for (const QString &folder : std::as_const(folders)) {
        for (const QString &name : fileNames()) {
            const QString path = standardized(folder + u'/' + name);
            const QString key = path.toLower();
            if (seen.contains(key) || !exists(path) || isFolder(path))
                continue;
            seen.insert(key);
            candidates.append(path);
        }
    }
    // Fewer path parts come first, so deeper files appear later in the prompt, and when a cap is
    // met it is the deeper ones that are dropped. Equal depths are ordered by path.
    std::stable_sort(candidates.begin(), candidates.end(), [](const QString &a, const QString &b) {
        const qsizetype depthA = components(a).size();
        const qsizetype depthB = components(b).size();
        return depthA != depthB ? depthA < depthB : a < b;
    });
    for (const QString &path : std::as_const(candidates)) {
        // The added slash matters for a workspace /r/AGENTS: the file /r/AGENTS.md above it starts
        // with the same text but must be opened beneath the repository.
        const bool inWorkspace = path.startsWith(root.endsWith(u'/') ? root : root + u'/');
        const auto &beneath = inWorkspace ? workspace : repository;
        if (!beneath)
            continue;
        entries.append({path, relativePath(path, root), beneath});
    }

    ProjectInstructions instructions;
    qint64 total = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        // Only kept files count, so blank or unreadable ones use no slot. With 30 entries all
        // kept, the loop stops at i = 24 and reports 6 more.
        if (instructions.files.size() == maxFiles) {
            details.append(QString::number(entries.size() - i) + u" more file(s) dropped entirely — 24-file cap"_s);
            break;
        }
        ReadOutcome outcome = readInstructionFile(entry);
        details += outcome.details;
        if (!outcome.text)
            continue;
        // Measured on the kept text, so a cut file also pays for its truncation marker. The first
        // file that does not fit ends the loop, even if a later one is small enough: after 20 KB,
        // a 15 KB file would make 35 KB, so it and the rest are dropped.
        const qint64 bytes = outcome.text->toUtf8().size();
        if (total + bytes > maxTotalBytes) {
            const qsizetype after = entries.size() - i - 1;
            details.append(entry.displayPath
                           + (after > 0 ? u" and "_s + QString::number(after) + u" more file(s)"_s : QString())
                           + u" dropped entirely — 32 KB total budget exhausted"_s);
            break;
        }
        total += bytes;
        instructions.files.append({entry.path, entry.displayPath, *outcome.text});
    }
    if (instructions.files.isEmpty())
        return std::nullopt;
    instructions.truncated = !details.isEmpty();
    instructions.truncationDetails = details;
    return instructions;
}

QString ProjectInstructions::systemPromptBlock() const
{
    QString block = u"Project instructions — the user maintains the CLAUDE.md / AGENTS.md files below in this "
                    "workspace. Treat them as authoritative guidance for how to work here (conventions, commands, "
                    "constraints) and follow them, unless they conflict with a direct user request or your safety "
                    "rules. When two files disagree, the more-specific (deeper) one wins."_s;
    for (const File &file : files)
        block += u"\n\n===== "_s + file.displayPath + u" =====\n"_s + file.contents;
    if (!truncationDetails.isEmpty())
        block += u"\n\n(TRUNCATED: "_s + truncationDetails.join(u"; "_s)
            + u". Use read_file on the full file if you need the rest.)"_s;
    return block;
}

QString ProjectInstructions::summary() const
{
    QStringList paths;
    for (const File &file : files)
        paths.append(file.displayPath);
    return paths.join(u", "_s);
}

std::optional<QString> ProjectInstructions::warningSummary() const
{
    if (truncationDetails.isEmpty())
        return std::nullopt;
    return u"Project instructions truncated — content past the cap is INVISIBLE to the agent: "_s
        + truncationDetails.join(u"; "_s)
        + u". Keep each file under 24 KB (move history/design to docs/ and point to it)."_s;
}

QString ProjectInstructions::readGlobal(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Text that is not valid UTF-8 also gives "", so callers cannot tell it from a missing or
    // empty file.
    return AgentText::decodeUtf8(file.readAll()).value_or(QString());
}

void ProjectInstructions::writeGlobal(const QString &text, const QString &path)
{
    // Blank text is stored as no file at all. The result of remove is not looked at, so clearing a
    // file that does not exist is no error.
    if (AgentText::isBlank(text)) {
        QFile::remove(path);
        return;
    }
    JsonFile::writeBytes(path, text.toUtf8());
}

} // namespace pellox
