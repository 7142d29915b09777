/*
 * Lists a folder as text, one entry a line, with nested entries shown as relative paths. execute
 * opens the start folder beneath the root it was placed under, reads and sorts its entries, then
 * hands them to Walk, which opens each subfolder from its parent's descriptor and calls itself for
 * the next level. Reading a folder uses up its descriptor, so a duplicate is made beforehand
 * wherever subfolders still have to be opened from it. Walk's line list is shared by all levels,
 * so the entry cap holds for the whole listing and not for each folder.
 */
#include "ToolKit/ListDirTool.h"

#include "Support/BeneathRoot.h"
#include "ToolKit/ToolContainmentError.h"
#include "ToolKit/ToolError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <vector>

using namespace Qt::StringLiterals;

namespace pellox {

// These folders still get their own line in a listing; only their contents are left out.
const QSet<QString> &ListDirTool::skippedDirectories()
{
    static const QSet<QString> names{u".git"_s, u".build"_s, u".swiftpm"_s, u"node_modules"_s,
                                     u"DerivedData"_s, u"__pycache__"_s, u".venv"_s, u"dist"_s};
    return names;
}

ListDirTool::Args ListDirTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.path = in.optional<QString>(u"path");
    args.depth = in.optional<qint64>(u"depth");
    return args;
}

QString ListDirTool::name() const
{
    return u"list_dir"_s;
}

QString ListDirTool::description() const
{
    return u"List a directory. Optional `depth` (1–"_s + QString::number(kMaxDepth)
        + u", default 1) lists nested levels in ONE call — prefer depth=3 over several list_dir calls when mapping a "
          u"subtree. Nested entries show as relative paths; hidden and heavy directories (.git, .build, node_modules, "
          u"…) are not descended into."_s;
}

QString ListDirTool::parametersJSONSchema() const
{
    return u"{\"type\":\"object\",\"properties\":{\n"
           u"  \"path\":{\"type\":\"string\",\"description\":\"Directory (defaults to cwd)\"},\n"
           u"  \"depth\":{\"type\":\"integer\",\"description\":\"nesting levels to list (1–"_s
        + QString::number(kMaxDepth) + u", default 1)\"}\n}}"_s;
}

namespace {

struct Entry {
    QByteArray bytes;  // the name as the file system holds it
    QString name;
    QByteArray order;  // NFC as UTF-8: byte order is Unicode scalar order
    bool isFolder = false;
};

// The entries of an open folder; consumes the descriptor. None when it cannot be read.
std::optional<std::vector<Entry>> readEntries(FileDescriptor folder)
{
    // The stream takes over the descriptor only when fdopendir succeeds, so release comes after
    // the check; on failure the FileDescriptor still owns it and closes it.
    DIR *stream = ::fdopendir(folder.get());
    if (!stream)
        return std::nullopt;
    const int fd = folder.release();
    std::vector<Entry> entries;
    errno = 0;
    while (const dirent *item = ::readdir(stream)) {
        const QByteArray bytes(item->d_name);
        if (bytes == "." || bytes == "..")
            continue;
        bool isFolder = item->d_type == DT_DIR;
        // Some file systems do not report a type in the directory entry, so it is looked up.
        // AT_SYMLINK_NOFOLLOW keeps a link to a folder from counting as a folder, and a failed
        // lookup counts as not a folder.
        if (item->d_type == DT_UNKNOWN) {
            struct stat status {};
            isFolder = ::fstatat(fd, item->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
        }
        const QString name = QFile::decodeName(bytes);
        entries.push_back({bytes, name, name.normalized(QString::NormalizationForm_C).toUtf8(), isFolder});
    }
    ::closedir(stream);
    // readdir gives no useful order; sorting makes the listing, and which entries fall under the
    // cap, repeatable.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.order < b.order; });
    return entries;
}

struct Walk {
    int depthLimit = 1;
    QStringList lines{};
    bool capped = false;

    // Adds a folder's line, then everything below it, before its next sibling. `parent` must be
    // the descriptor of the folder `entries` came from, and `prefix` is empty or ends in a slash.
    void append(int parent, const std::vector<Entry> &entries, const QString &prefix, int level)
    {
        for (const Entry &entry : entries) {
            // Tested before adding, so capped means that at least one entry was left out: exactly
            // 400 entries give 400 lines and no cap note.
            if (lines.size() >= ListDirTool::kEntryCap) {
                capped = true;
                return;
            }
            lines << prefix + entry.name + (entry.isFolder ? u"/"_s : QString());
            // The start folder's entries are level 1, so a limit of 1 never descends and a limit
            // of 3 opens folders at levels 1 and 2.
            if (!entry.isFolder || level >= depthLimit || entry.name.startsWith(u'.')
                || ListDirTool::skippedDirectories().contains(entry.name))
                continue;
            // O_NOFOLLOW: the entry was a folder when listed; a link put there
            // since is not followed out of the tree.
            FileDescriptor child(::openat(parent, entry.bytes.constData(),
                                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // A folder that cannot be opened or read keeps its line and just shows no contents.
            if (!child.isValid())
                continue;
            const int childFd = child.get();
            FileDescriptor kept(::fcntl(childFd, F_DUPFD_CLOEXEC, 0));
            const auto children = readEntries(std::move(child));
            if (children && kept.isValid())
                append(kept.get(), *children, prefix + entry.name + u'/', level + 1);
            // The cap was hit further down; return through every level without trying more
            // siblings.
            if (capped)
                return;
        }
    }
};

} // namespace

QCoro::Task<ToolResult> ListDirTool::execute(QString argumentsJSON, ToolContext context)
{
    Args args;
    try {
        args = decodeArgs<Args>(argumentsJSON);
    } catch (const ToolError &) {
        // Arguments it cannot read list the working directory at depth 1.
    }
    const QString shownPath = args.path.value_or(context.workingDirectory);
    const ToolContext::Placement placement = context.placeReadable(args.path.value_or(context.workingDirectory));

    FileDescriptor folder;
    try {
        // An empty relative path means the placement's folder itself, which openat-style calls
        // need spelled as a dot.
        folder = placement.folder.open(placement.relative.isEmpty() ? QByteArray(".") : placement.relative,
                                       O_RDONLY | O_DIRECTORY);
    } catch (const OutsideRootError &) {
        throw ToolContainmentError::outsideWorkspace(placement.location, placement.folder.folder());
    } catch (const std::system_error &error) {
        throw mapFileError(error.code(), shownPath, u"listing"_s);
    }
    // Duplicated before the move below, since readEntries closes the descriptor it is given.
    FileDescriptor walkFrom(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
    const auto entries = readEntries(std::move(folder));
    if (!entries)
        throw mapFileError(std::error_code(errno, std::generic_category()), shownPath, u"listing"_s);

    // Clamped as 64-bit before narrowing, so a huge depth cannot wrap: 9 becomes 4, and 0 or −5
    // becomes 1.
    Walk walk{.depthLimit = int(std::clamp<qint64>(args.depth.value_or(kDefaultDepth), 1, kMaxDepth))};
    walk.append(walkFrom.get(), *entries, QString(), 1);
    QString text = walk.lines.join(u'\n');
    // The 400 is written out here and has to change together with kEntryCap.
    if (walk.capped)
        text += u"\n\n… [listing capped at 400 entries — list a subdirectory or lower the depth to see more]"_s;
    if (text.isEmpty())
        text = u"(empty)"_s;
    co_return ToolResult::text(text);
}

} // namespace pellox
