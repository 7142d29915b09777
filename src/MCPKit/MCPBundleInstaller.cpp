/*
 * Installs a bundle archive: unpacks it into a temporary folder, finds and checks its manifest,
 * and moves the tree that holds the manifest to a folder named after the slug of the manifest's
 * name. Unpacking runs on a worker thread and enforces limits on entries and bytes as well as
 * rules for paths and links. Failures inside unpackZip come back as text and are thrown as a
 * BundleError by defaultDitto; file system failures while installing are thrown as IoError. An
 * existing install stays untouched until the new tree stands complete beside it.
 */
#include "MCPKit/MCPBundleInstaller.h"

#include "MCPKit/MCPSlug.h"
#include "Support/ArchiveLibrary.h"
#include "Support/Ids.h"

#include <QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellox::MCPBundleInstaller {

namespace {

constexpr int maxLinkHops = 40;  // as the kernel allows

// Empty parts are dropped, so "a//b/" gives "a" and "b".
QStringList components(const QString &path)
{
    return path.split(u'/', Qt::SkipEmptyParts);
}

// The default argument reads errno at the call. A caller that cleans up first must save errno and
// pass it in, because the cleanup can overwrite it.
QString systemError(const QString &what, const QString &path, int error = errno)
{
    return u"%1 %2: %3"_s.arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
}

std::optional<QString> rawLinkTarget(const QString &path)
{
    QByteArray buffer(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer.data(), buffer.size());
    // readlink cuts a long target off silently, so a result that fills the buffer may be
    // incomplete and counts as unreadable.
    if (length < 0 || length >= buffer.size())
        return std::nullopt;
    buffer.truncate(length);
    return QFile::decodeName(buffer);
}

// Resolves the link the way the kernel would, link by link, and answers
// whether it ever steps above `root`. A dangling target is fine as long as
// its path stays inside.
bool linkStaysInside(const QString &root, const QString &relativeLink)
{
    // Starts in the folder that holds the link. For a link "a/b/l" the list is a, b: the target
    // "../../x" empties it and ends at "x", still inside, while "../../../x" meets an empty list
    // and is refused.
    QStringList resolved = components(relativeLink);
    resolved.removeLast();
    const auto first = rawLinkTarget(root + u'/' + relativeLink);
    // An absolute target is refused even when it names a place below `root`, since it would no
    // longer fit once the tree is moved.
    if (!first || first->startsWith(u'/'))
        return false;
    QStringList pending = components(*first);
    int hops = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == u".")
            continue;
        if (part == u"..") {
            if (resolved.isEmpty())
                return false;
            resolved.removeLast();
            continue;
        }
        resolved.append(part);
        const QString here = root + u'/' + resolved.join(u'/');
        // Every step may itself be a link, so each prefix is looked up on disk. A plain or missing
        // entry simply stays in the path.
        if (!QFileInfo(here).isSymLink())
            continue;
        const auto target = rawLinkTarget(here);
        // The first link was read before the loop and is not counted, so up to 40 further links
        // are followed. The limit also ends cycles, such as a link that points to itself.
        if (!target || target->startsWith(u'/') || ++hops > maxLinkHops)
            return false;
        // The link's name gives way to its target, placed ahead of what is left: with "lib"
        // linking to "v2", the path "lib/x" goes on as "v2/x" from the same folder.
        resolved.removeLast();
        pending = components(*target) + pending;
    }
    return true;
}

// An entry's path inside the archive, checked: relative, never climbing.
std::optional<QString> entryPathProblem(const QString &path)
{
    if (path.isEmpty())
        return u"an entry has no name"_s;
    if (path.startsWith(u'/'))
        return u"entry \"%1\" is an absolute path"_s.arg(path);
    // Whole components are compared, so "a..b" passes, while "a/../b" is refused although it would
    // end up inside.
    if (components(path).contains(u".."_s))
        return u"entry \"%1\" climbs out of the bundle with \"..\""_s.arg(path);
    return std::nullopt;
}

QString entryPath(archive_entry *entry)
{
    if (const char *utf8 = libarchive().archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    return QFile::decodeName(libarchive().archive_entry_pathname(entry));
}

QString readerError(archive *reader)
{
    const char *text = libarchive().archive_error_string(reader);
    return text ? QString::fromLocal8Bit(text) : u"unreadable archive"_s;
}

using ArchivePtr = std::unique_ptr<archive, int (*)(archive *)>;

void removeTree(const QString &path)
{
    const QFileInfo info(path);
    // The link test comes first because isFile and isDir look through links; without it, a link to
    // a folder would have the contents of its target deleted. A path that does not exist is left
    // alone.
    if (info.isSymLink() || info.isFile())
        QFile::remove(path);
    else if (info.isDir())
        QDir(path).removeRecursively();
}

// Copies a tree as it is (links as links, modes kept) for a move across file
// systems.
void copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        throw IoError(systemError(u"cannot create"_s, to));
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // The iterator does not descend into linked folders, and it yields a folder before its
    // contents, so the parent of each target already exists.
    while (it.hasNext()) {
        const QString source = it.next();
        const QFileInfo info = it.fileInfo();
        const QString target = to + u'/' + QDir(from).relativeFilePath(source);
        // Asked before isDir, which would take a link to a folder for the folder itself.
        if (info.isSymLink()) {
            const auto link = rawLinkTarget(source);
            if (!link || ::symlink(QFile::encodeName(*link).constData(), QFile::encodeName(target).constData()) != 0)
                throw IoError(systemError(u"cannot copy the link"_s, source));
        } else if (info.isDir()) {
            if (!QDir().mkpath(target))
                throw IoError(systemError(u"cannot create"_s, target));
            // The mode is set before the folder's children are copied, so it must let the owner
            // write; unpackZip adds 0700 to the folder entries it unpacks.
            QFile::setPermissions(target, info.permissions());
        } else if (!QFile::copy(source, target)) {
            throw IoError(u"cannot copy %1 to %2"_s.arg(source, target));
        }
    }
}

// Puts `bundleRoot` at `destination`. The new tree is first made whole in a
// staging folder beside the destination, then swapped in; the earlier install
// is removed only after the swap.
void moveIntoPlace(const QString &bundleRoot, const QString &destination, const QString &extensionsRoot)
{
    // Staging lies in the extensions folder so that the final step is a rename within one folder.
    // The temporary folder may be on another file system, where rename fails with EXDEV and the
    // tree has to be copied.
    const QString staging = extensionsRoot + u"/.pellox-staging-"_s + Ids::newUuidText();
    const QByteArray stagingName = QFile::encodeName(staging);
    const QByteArray destinationName = QFile::encodeName(destination);
    if (::rename(QFile::encodeName(bundleRoot).constData(), stagingName.constData()) != 0) {
        if (errno != EXDEV)
            throw IoError(systemError(u"cannot move the bundle to"_s, staging));
        try {
            copyTree(bundleRoot, staging);
        } catch (...) {
            // A copy that fails halfway must not stay behind in the extensions folder. The source
            // needs no care here: the caller's WorkingFolder removes it.
            removeTree(staging);
            throw;
        }
    }

    // exists() looks through links and is false for a dangling one, so the link test sends that
    // case to the replacing branch below.
    if (!QFileInfo::exists(destination) && !QFileInfo(destination).isSymLink()) {
        if (::rename(stagingName.constData(), destinationName.constData()) != 0) {
            const int error = errno;
            removeTree(staging);
            throw IoError(systemError(u"cannot install the bundle at"_s, destination, error));
        }
        return;
    }
    // One atomic swap where the file system offers it: no moment without an install.
    if (::renameat2(AT_FDCWD, stagingName.constData(), AT_FDCWD, destinationName.constData(), RENAME_EXCHANGE) == 0) {
        removeTree(staging);  // now the earlier install
        return;
    }
    // Without the exchange it takes two renames, and for a moment between them there is no install
    // at the destination. The old tree is kept aside until the new one is in place, so it can be
    // put back if the second rename fails.
    const QString aside = extensionsRoot + u"/.pellox-replaced-"_s + Ids::newUuidText();
    if (::rename(destinationName.constData(), QFile::encodeName(aside).constData()) != 0) {
        const int error = errno;
        removeTree(staging);
        throw IoError(systemError(u"cannot replace the install at"_s, destination, error));
    }
    if (::rename(stagingName.constData(), destinationName.constData()) != 0) {
        const int error = errno;
        ::rename(QFile::encodeName(aside).constData(), destinationName.constData());
        removeTree(staging);
        throw IoError(systemError(u"cannot install the bundle at"_s, destination, error));
    }
    removeTree(aside);
}

// Removes the working folder on every way out of an install.
struct WorkingFolder {
    // Must be a folder made for this install alone, since everything below it is deleted. If the
    // bundle's root was this folder and has been renamed away, there is nothing left to remove.
    QString path{};
    ~WorkingFolder() { QDir(path).removeRecursively(); }
};

} // namespace

BundleError BundleError::unzipFailed(const QString &detail)
{
    return {Case::unzipFailed, u"could not unpack bundle: "_s + detail};
}

BundleError BundleError::invalidManifest(const QString &detail)
{
    return {Case::invalidManifest, u"invalid manifest: "_s + detail};
}

BundleError BundleError::manifestMissing()
{
    return {Case::manifestMissing, u"bundle has no manifest.json"_s};
}

// Returns a readable reason on failure and none on success. Entries written before a failure stay
// on disk, so the caller has to discard the folder; install does so through WorkingFolder.
std::optional<QString> unpackZip(const QString &archivePath, const QString &destinationPath,
                                 const UnpackLimits &limits)
{
    // Entries are written below this prefix, and libarchive refuses to write
    // through any link on the way: a linked temporary folder must not count.
    const QString destination = QFileInfo(destinationPath).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so the destination has to be
    // created beforehand.
    if (destination.isEmpty())
        return u"no folder at %1"_s.arg(destinationPath);
    ArchivePtr reader(libarchive().archive_read_new(), libarchive().archive_read_free);
    libarchive().archive_read_support_format_zip(reader.get());
    if (libarchive().archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 64 * 1024)
        != ARCHIVE_OK)
        return readerError(reader.get());

    ArchivePtr writer(libarchive().archive_write_disk_new(), libarchive().archive_write_free);
    // Never through a link, never above the destination; modes but not owners.
    libarchive().archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    qint64 entries = 0;
    qint64 bytes = 0;
    const QString tooBig = u"the bundle unpacks to more than %1 bytes"_s.arg(limits.maxTotalBytes);
    QStringList links;
    while (true) {
        archive_entry *entry = nullptr;
        const int status = libarchive().archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // libarchive's status codes grow more negative with severity, so a value below
        // ARCHIVE_WARN is a real failure, while warnings let the work go on.
        if (status < ARCHIVE_WARN)
            return readerError(reader.get());
        // Counted before anything of the entry is written: with a limit of 3, the fourth entry
        // stops the unpacking.
        if (++entries > limits.maxEntries)
            return u"the bundle has more than %1 entries"_s.arg(limits.maxEntries);

        const QString path = entryPath(entry);
        if (const auto problem = entryPathProblem(path))
            return problem;
        const mode_t type = libarchive().archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            const char *target = libarchive().archive_entry_symlink(entry);
            if (!target || *target == '/')
                return u"link \"%1\" points outside the bundle"_s.arg(path);
            // A relative target cannot be judged yet, because it may lead through links that come
            // later in the archive. It is checked once everything is on disk.
            links.append(path);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return u"entry \"%1\" is neither a file, a folder nor a link"_s.arg(path);
        }
        // A hard link names its target by its path in the archive, so it needs the same check and
        // the same destination prefix as the entry's own path; without the prefix it would be
        // looked up from the process's working folder.
        if (const char *hardlink = libarchive().archive_entry_hardlink(entry)) {
            const QString target = QFile::decodeName(hardlink);
            if (const auto problem = entryPathProblem(target))
                return problem;
            libarchive().archive_entry_copy_hardlink(entry, QFile::encodeName(destination + u'/' + target).constData());
        }
        // Refuses early, before any data is written, when the declared size alone breaks the
        // limit: with 60 of 100 bytes used, an entry of 50 is turned away. The declared size is
        // not added to `bytes`; only the data read below is.
        if (libarchive().archive_entry_size_is_set(entry)
            && bytes + libarchive().archive_entry_size(entry) > limits.maxTotalBytes)
            return tooBig;

        // No set-id or sticky bits, and always readable and removable by us.
        const mode_t perm = libarchive().archive_entry_perm(entry) & 0777;
        // A folder stored as 0555 becomes 0755, and a file stored as 04444 becomes 0644.
        libarchive().archive_entry_set_perm(entry, type == AE_IFDIR ? (perm | 0700) : (perm | 0600));
        libarchive().archive_entry_copy_pathname(entry, QFile::encodeName(destination + u'/' + path).constData());
        if (libarchive().archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            return readerError(writer.get());

        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        while (true) {
            const int read = libarchive().archive_read_data_block(reader.get(), &block, &size, &offset);
            if (read == ARCHIVE_EOF)
                break;
            if (read < ARCHIVE_WARN)
                return readerError(reader.get());
            // Counted as written: a zip may understate its sizes.
            bytes += qint64(size);
            // Tested before the block is written, so the data on disk never passes the limit.
            if (bytes > limits.maxTotalBytes)
                return tooBig;
            if (libarchive().archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                return readerError(writer.get());
        }
        if (libarchive().archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return readerError(writer.get());
    }
    // Closing explicitly reports late failures that would be lost if the writer were merely freed.
    // libarchive also applies postponed folder modes and times here, so it comes before the links
    // are examined.
    if (libarchive().archive_write_close(writer.get()) < ARCHIVE_WARN)
        return readerError(writer.get());

    for (const QString &link : links) {
        if (!linkStaysInside(destination, link))
            return u"link \"%1\" points outside the bundle"_s.arg(link);
    }
    return std::nullopt;
}

// Returns the first offending link relative to `root`, or none. Here `root` may lie deeper than
// the folder unpackZip checked against, so a link that passed there can fail here.
std::optional<QString> findEscapingLink(const QString &root)
{
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isSymLink())
            continue;
        const QString relative = base.relativeFilePath(path);
        if (!linkStaysInside(root, relative))
            return relative;
    }
    return std::nullopt;
}

// The arguments are taken by value because a coroutine outlives the call that starts it; the
// worker's lambda holds its own copies as well.
QCoro::Task<> defaultDitto(QString archive, QString destination)
{
    const QFuture<std::optional<QString>> unpacking =
        QtConcurrent::run([archive, destination] { return unpackZip(archive, destination, UnpackLimits{}); });
    // The failure travels back as a value and is thrown only here, after the worker has finished.
    const std::optional<QString> failure = co_await unpacking;
    if (failure)
        throw BundleError::unzipFailed(*failure);
}

// A manifest at the top wins; otherwise exactly one level down is searched, so "x/manifest.json"
// is found but "x/y/manifest.json" is not.
std::optional<QString> locateManifest(const QString &folder)
{
    const QString top = folder + u"/manifest.json"_s;
    if (QFileInfo::exists(top))
        return top;
    // In the order the file system lists the entries, hidden ones included.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString candidate = it.next() + u"/manifest.json"_s;
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return std::nullopt;
}

QCoro::Task<Installed> install(QString bundlePath, QString extensionsRoot, Unpacker runDitto)
{
    // Set up before the folder is created, so its destructor cleans up after every later throw,
    // including one from the unpacker.
    WorkingFolder working{.path = QDir::tempPath() + u"/pellox-mcpb-"_s + Ids::newUuidText()};
    if (!QDir().mkpath(working.path))
        throw IoError(systemError(u"cannot create"_s, working.path));

    co_await runDitto(bundlePath, working.path);

    const auto manifestPath = locateManifest(working.path);
    if (!manifestPath)
        throw BundleError::manifestMissing();
    BundleManifest manifest;
    {
        QFile file(*manifestPath);
        if (!file.open(QIODevice::ReadOnly))
            throw BundleError::invalidManifest(u"cannot read manifest.json: "_s + file.errorString());
        try {
            // Decoding and validation share one handler, so both kinds of failure reach the user
            // as an invalid manifest. Nothing has been written to the extensions folder by then.
            manifest = BundleManifest::decode(file.readAll());
            manifest.validate();
        } catch (const Error &e) {
            throw BundleError::invalidManifest(e.description());
        }
    }

    const QString bundleRoot = QFileInfo(*manifestPath).absolutePath();
    // The bundle's root may be a folder of the archive: a link that stays in
    // the archive but leaves that folder would point into its neighbours.
    if (const auto link = findEscapingLink(bundleRoot))
        throw BundleError::unzipFailed(u"link \"%1\" points outside the bundle"_s.arg(*link));

    // The folder name depends only on the manifest's name, so installing a bundle whose name gives
    // the same slug replaces the earlier one.
    const QString id = MCPSlug::make(manifest.name);
    const QString destination = QDir(extensionsRoot).absolutePath() + u'/' + id;
    // Must come before the move, which creates its staging folder in here.
    if (!QDir().mkpath(extensionsRoot))
        throw IoError(systemError(u"cannot create"_s, extensionsRoot));
    moveIntoPlace(bundleRoot, destination, QDir(extensionsRoot).absolutePath());
    co_return Installed{.id = id, .installDir = destination, .manifest = manifest};
}

} // namespace pellox::MCPBundleInstaller
