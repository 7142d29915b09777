/*
 * Builds a diagnostic zip in two stages: text files are written to a private work folder, then
 * that folder is packed into one archive. write() drives it all under a lock, since archive names
 * are only precise to the second. It first builds a redactor from the secrets held, and each
 * report or copied record goes through it before reaching the work folder. Probes of the machine
 * put a placeholder where a value can't be found, whereas a report or archive that can't be
 * written ends the run with an IoError.
 */
#include "AppModel/Commands/FeedbackBundle.h"

#include "AgentCore/FileSessionLog.h"
#include "AgentCore/LogRedactor.h"
#include "AppModel/Commands/SessionTrace.h"
#include "CredentialKit/CredentialStore.h"
#include "Secrets/Keychain.h"
#include "Support/ArchiveLibrary.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "Support/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstring>
#include <elf.h>
#include <link.h>
#include <memory>
#include <sys/utsname.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellox::FeedbackBundle {

namespace {

constexpr auto appID = "co.brennwick.pellox";
// Stands in for a value that could not be found, so that its line still appears in the report.
QString missing()
{
    return u"—"_s;
}

// One bundle at a time: two started in the same second share a name, and the
// later one then replaces the earlier whole.
QMutex &writeLock()
{
    static QMutex mutex;
    return mutex;
}

// Local time in the C locale, so the archive's name and the trace times use the same digits
// whatever the user's language. iso() gives UTC instead.
QString format(const QDateTime &when, const QString &pattern)
{
    return QLocale::c().toString(when.toLocalTime(), pattern);
}

// "2026-12-18T13:07:21.123Z".
QString iso(const QDateTime &when)
{
    return when.toUTC().toString(Qt::ISODateWithMs);
}

QString lines(const QStringList &list)
{
    return list.join(u'\n') + u'\n';
}

QString readme(const Input &input)
{
    // The contents list is fixed text: a file added to or dropped from write() needs the same
    // change here.
    QStringList text{
        input.full ? u"pellox diagnostic bundle (full)"_s : u"pellox diagnostic bundle"_s,
        u"========================"_s,
        u"Generated "_s + iso(input.createdAt),
        u"For session: \""_s + input.currentSessionTitle + u"\" ("_s + Ids::uuidText(input.currentSessionID) + u')',
        QString(),
        u"Contents"_s,
        u"  • environment.txt      app version, OS, hardware, current model + runtime availability"_s,
        u"  • sessions.txt         your session list (titles, dates, folders, tags) — metadata only"_s,
        u"  • current-session.txt  the current session's structure (message kinds/counts, view state)"_s,
        u"  • trace.log            recent frontend render trace for this session"_s,
    };
    if (input.full) {
        text += {
            u"  • session.json         FULL conversation: your prompts + the assistant's replies"_s,
            u"                         + tool calls/results (for debugging incorrect responses)"_s,
            u"  • logs/                the per-turn run trace (prompts, reasoning, usage)"_s,
            QString(),
            u"Privacy — FULL bundle"_s,
            u"  This bundle DOES include message content: session.json holds your prompts and the"_s,
            u"  assistant's replies (and tool calls/results), and logs/ holds the per-turn run trace."_s,
            u"  It still contains NO API keys. Review the conversation before sharing if sensitive."_s,
        };
    } else {
        text += {
            QString(),
            u"Privacy"_s,
            u"  This bundle contains NO API keys and NO message content — only metadata, counts, and"_s,
            u"  rendering diagnostics. Safe to attach when reporting an issue with pellox."_s,
        };
    }
    // The README alone ends without a line feed.
    return text.join(u'\n');
}

std::optional<QString> readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads to the end rather than by size, because files under /proc report a size of zero.
    return QString::fromUtf8(file.readAll());
}

// The value of `key` in a "key=value" file such as /etc/os-release, unquoted.
std::optional<QString> osReleaseValue(const QString &key)
{
    const std::optional<QString> text = readText(u"/etc/os-release"_s);
    if (!text)
        return std::nullopt;
    for (const QString &line : text->split(u'\n')) {
        // The "=" belongs to the match: without it, a search for VERSION would also accept a
        // VERSION_ID line.
        if (!line.startsWith(key + u'='))
            continue;
        QString value = line.mid(key.size() + 1).trimmed();
        // Quotes go only as a matching pair. The length test keeps a lone quote character from
        // counting as both the opening and the closing one.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        // The first line with the key decides; an empty value there counts as not found.
        return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    }
    return std::nullopt;
}

QString operatingSystem()
{
    const QString name = osReleaseValue(u"PRETTY_NAME"_s).value_or(missing());
    utsname system{};
    // Without kernel details the distribution's name still stands alone.
    if (::uname(&system) != 0)
        return name;
    return name + u", "_s + QString::fromUtf8(system.sysname) + u' ' + QString::fromUtf8(system.release);
}

QString architecture()
{
    utsname system{};
    return ::uname(&system) == 0 ? QString::fromUtf8(system.machine) : missing();
}

QString device()
{
    // An unreadable file and a blank product name both end up as the placeholder.
    const QString name = readText(u"/sys/class/dmi/id/product_name"_s).value_or(QString()).trimmed();
    return name.isEmpty() ? missing() : name;
}

QString processor()
{
    QString model;
    if (const std::optional<QString> text = readText(u"/proc/cpuinfo"_s)) {
        for (const QString &line : text->split(u'\n')) {
            // cpuinfo repeats this line for each logical processor, so the search stops at the
            // first.
            if (line.startsWith(u"model name"_s) && line.contains(u':')) {
                // Takes everything after the first colon, so a model name with a colon of its own
                // stays whole.
                model = line.section(u':', 1).trimmed();
                break;
            }
        }
    }
    if (model.isEmpty())
        model = missing();
    // Counts the processors online at this moment, which can be fewer than those configured.
    return model + u" ("_s + QString::number(::sysconf(_SC_NPROCESSORS_ONLN)) + u" cores)"_s;
}

QString memory()
{
    const std::optional<QString> text = readText(u"/proc/meminfo"_s);
    if (!text)
        return missing();
    for (const QString &line : text->split(u'\n')) {
        if (!line.startsWith(u"MemTotal:"_s))
            continue;
        bool ok = false;
        // The line reads like "MemTotal:   16777216 kB". What follows the colon is trimmed and cut
        // at the first space, leaving 16777216; times 1024 that is shown as "16.0 GiB".
        const qint64 kib = line.section(u':', 1).trimmed().section(u' ', 0, 0).toLongLong(&ok);
        if (ok)
            return QLocale::c().formattedDataSize(kib * 1024, 1, QLocale::DataSizeIecFormat);
    }
    return missing();
}

// Callback for dl_iterate_phdr, with `data` pointing at buildID()'s string. It walks the notes of
// the object's PT_NOTE segments, and a nonzero return ends the iteration.
int onLoadedObject(dl_phdr_info *info, size_t, void *data)
{
    auto *out = static_cast<QString *>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &header = info->dlpi_phdr[i];
        if (header.p_type != PT_NOTE)
            continue;
        const size_t align = header.p_align >= 8 ? 8 : 4;
        // Rounds up to a multiple of `align`, which must be a power of two for the mask to work:
        // with 4, a length of 5 becomes 8 and 20 stays 20.
        const auto pad = [align](size_t n) { return (n + align - 1) & ~(align - 1); };
        // Header addresses are relative to where the object was loaded, so the load base is added.
        // The notes are read from the program's own memory, not from its file.
        const char *note = reinterpret_cast<const char *>(info->dlpi_addr + header.p_vaddr);
        const char *const end = note + header.p_memsz;
        while (note + sizeof(ElfW(Nhdr)) <= end) {
            const auto *head = reinterpret_cast<const ElfW(Nhdr) *>(note);
            const char *name = note + sizeof(ElfW(Nhdr));
            const char *desc = name + pad(head->n_namesz);
            // A note that claims to reach past its segment ends the walk there, before its
            // descriptor is read.
            if (desc + head->n_descsz > end)
                break;
            // The owner's name is stored with its terminating zero, hence a length of 4 and a
            // comparison of 4 bytes for "GNU".
            if (head->n_type == NT_GNU_BUILD_ID && head->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                *out = QString::fromLatin1(QByteArray(desc, qsizetype(head->n_descsz)).toHex());
                return 1;
            }
            note = desc + pad(head->n_descsz);
        }
    }
    return 1; // the first object is the program itself: nothing further is read
}

// The program's GNU build id (the linker's hash of its contents), as hex.
QString buildID()
{
    QString id;
    dl_iterate_phdr(onLoadedObject, &id);
    // The string is still empty when no build id note was found, as in a program linked without
    // one.
    return id.isEmpty() ? u"?"_s : id;
}

QString appVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    // Falls back on the version compiled in when the application object has none set.
    return version.isEmpty() ? QStringLiteral(PELLOX_VERSION) : version;
}

// The first of the usual program folders holding an executable `tool`.
std::optional<QString> locate(const QString &tool)
{
    // Searched in this order, so a tool in the user's own folder hides a system copy. PATH is not
    // consulted, which is why the report speaks of common locations.
    const QStringList folders{QDir::home().filePath(u".local/bin"_s), u"/usr/local/bin"_s, u"/usr/bin"_s, u"/bin"_s};
    for (const QString &folder : folders) {
        const QFileInfo candidate(folder + u'/' + tool);
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.filePath();
    }
    return std::nullopt;
}

QString environmentReport(const Input &input)
{
    // The labels are padded by hand to line up the values; a new line should keep to its block's
    // column.
    QStringList text{
        u"pellox diagnostic — environment"_s,
        u"generated: "_s + iso(input.createdAt),
        QString(),
        u"app version:   "_s + appVersion() + u" (build "_s + buildID() + u')',
        u"app id:        "_s + QString::fromLatin1(appID),
        u"OS:            "_s + operatingSystem(),
        u"device:        "_s + device(),
        u"arch:          "_s + architecture(),
        u"cpu:           "_s + processor(),
        u"memory:        "_s + memory(),
        u"locale:        "_s + QLocale().name(),
        QString(),
        u"current model: "_s + input.appModel,
        u"OpenRouter key configured: "_s + (input.hasAPIKey ? u"yes"_s : u"no"_s),
        u"on-device MLX: "_s + input.mlxStatus,
        u"tracing enabled: "_s + (SessionTrace::isEnabled() ? u"yes"_s : u"no"_s),
        u"home dir:      "_s + input.homeDir,
        u"working dir:   "_s + input.workingDir,
        QString(),
        u"runtimes (common locations):"_s,
    };
    for (const QString &tool : {u"node"_s, u"npx"_s, u"uvx"_s, u"python3"_s, u"git"_s, u"rg"_s, u"bwrap"_s})
        text.append(u"  "_s + tool.leftJustified(8) + u' ' + locate(tool).value_or(u"not found"_s));
    return lines(text);
}

QString sessionEntry(const SessionSummary &summary, const QUuid &current)
{
    // Shows the folder's last component, not its full path. A session without a folder and one
    // with an empty folder both get the placeholder.
    const QString folder = summary.workingDirectory && !summary.workingDirectory->isEmpty()
        ? Paths::lastPathComponent(*summary.workingDirectory)
        : missing();
    QString first = u"- "_s + Ids::uuidText(summary.id) + u"  "_s + iso(summary.updatedAt) + u"  📁 "_s + folder;
    if (!summary.tags.isEmpty())
        first += u" ["_s + summary.tags.join(u',') + u']';
    if (summary.id == current)
        first += u"  ◀ CURRENT"_s;
    // One entry is a single string of two lines, the title indented below the id, so the caller
    // adds it as one item.
    return first + u"\n    \""_s + summary.title + u'"';
}

QString sessionsReport(const Input &input)
{
    // Both headings are written even when their list is empty; the counts in the first line then
    // read 0.
    QStringList text{u"pellox diagnostic — sessions ("_s + QString::number(input.active.size()) + u" active, "_s
                         + QString::number(input.archived.size()) + u" archived)"_s,
                     QString(), u"ACTIVE:"_s};
    for (const SessionSummary &summary : input.active)
        text.append(sessionEntry(summary, input.currentSessionID));
    text += {QString(), u"ARCHIVED:"_s};
    for (const SessionSummary &summary : input.archived)
        text.append(sessionEntry(summary, input.currentSessionID));
    return lines(text);
}

QString traceReport(const Input &input)
{
    // Taken once, so that the number in the heading agrees with the events listed below it.
    const QList<SessionTrace::Entry> entries = SessionTrace::snapshot();
    QStringList text{
        u"pellox diagnostic — frontend render trace ("_s + QString::number(entries.size()) + u" recent events)"_s,
        u"current session tag: ["_s + Ids::uuidText(input.currentSessionID).left(8) + u']',
        u"Coarse lifecycle events are always captured; for verbose per-frame detail run /trace on, reproduce, then "
        u"/feedback."_s,
        QString(),
    };
    for (const SessionTrace::Entry &entry : entries)
        text.append(format(entry.at, u"HH:mm:ss.zzz"_s) + u"  "_s + entry.line);
    return lines(text);
}

// Every secret the application holds: whatever it stores in the keyring
// (back-end keys, the account token, credentials', integrations' and MCP
// servers' secrets), and the stored credentials' secrets read as their store
// reads them. The keys given in the environment the redactor adds itself.
QStringList heldSecrets()
{
    QStringList secrets = Keychain::storedSecrets();
    const CredentialStore credentials;
    for (const Credential &credential : credentials.load()) {
        // Credentials with no stored value, or an empty one, have nothing to hide and are skipped.
        if (const auto value = credentials.secret(credential.name); value && !value->isEmpty())
            secrets.append(*value);
    }
    return secrets;
}

void writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    // The flush matters: written text may still sit in the buffer, and an error such as a full
    // disk would otherwise surface only when the file closes, where nobody sees it. Unlike
    // copyRedacted(), a failure here ends the whole bundle.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0 || !file.flush())
        throw IoError(u"Couldn't write "_s + QFileInfo(path).fileName() + u": "_s + file.errorString());
}

// A copy of `source` without its secrets; a file that cannot be read or
// written is left out.
void copyRedacted(const QString &source, const QString &destination, const LogRedactor &redactor)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = input.readAll();
    const QString text = QString::fromUtf8(bytes);
    const QString redacted = redactor.redact(text);
    QFile output(destination);
    // A text without secrets comes back untouched (still shared): its bytes
    // are written as they were read, without encoding a large record again.
    const QByteArray written = redacted.isSharedWith(text) && bytes.isValidUtf8() ? bytes : redacted.toUtf8();
    // Comparing the sizes also catches a short write. The partial copy is then removed, so that
    // the archive does not pick up a truncated record.
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate) || output.write(written) != written.size()
        || !output.flush()) {
        output.remove();
    }
}

// Adds the two content files of a full bundle. Each is optional: a session without a saved record
// or a log still gets its bundle.
void embedContent(const Input &input, const QString &work, const LogRedactor &redactor)
{
    if (input.sessionFileURL && QFileInfo(*input.sessionFileURL).isFile())
        copyRedacted(*input.sessionFileURL, QDir(work).filePath(u"session.json"_s), redactor);
    const QString logName = FileSessionLog::sessionLogName(input.currentSessionID) + u".jsonl"_s;
    const QString log = QDir(FileSessionLog::logsDirectory()).filePath(logName);
    // The logs folder is made only once a log is known to exist, so no empty folder is packed.
    if (QFileInfo(log).isFile() && QDir(work).mkpath(u"logs"_s))
        copyRedacted(log, QDir(work).filePath(u"logs/"_s + logName), redactor);
}

// The zip's output goes to a temporary file beside the archive, which takes
// the archive's name only once it is complete.
la_ssize_t writeToFile(archive *zip, void *data, const void *buffer, size_t length)
{
    auto *file = static_cast<QSaveFile *>(data);
    const qint64 written = file->write(static_cast<const char *>(buffer), qint64(length));
    if (written != qint64(length)) {
        // Leaves the file's own message in the archive object, where ZipWriter::fail() picks it up
        // after libarchive reports the failure.
        libarchive().archive_set_error(zip, EIO, "%s", file->errorString().toUtf8().constData());
        return -1;
    }
    return la_ssize_t(written);
}

// Gives errors from libarchive and from the files the same opening words.
[[noreturn]] void archiveFailed(const QString &reason)
{
    throw IoError(u"Couldn't write the archive: "_s + reason);
}

// Writes one zip through libarchive. The constructor opens it, folder() and file() add entries one
// after another, and commit() must come last. Each step either succeeds or throws an IoError.
class ZipWriter {
public:
    ZipWriter(const QString &path, time_t stamp) : m_file(path), m_stamp(stamp)
    {
        if (!m_zip)
            archiveFailed(u"out of memory"_s);
        if (!m_file.open(QIODevice::WriteOnly))
            archiveFailed(m_file.errorString());
        // The format has to be chosen before the archive is opened.
        libarchive().archive_write_set_format_zip(m_zip.get());
        libarchive().archive_write_zip_set_compression_deflate(m_zip.get());
        // A zip is not made of tape blocks: nothing may pad its end.
        libarchive().archive_write_set_bytes_in_last_block(m_zip.get(), 1);
        // The address of m_file is handed over as the callback's data, so the file must stay in
        // place as long as libarchive may write.
        check(libarchive().archive_write_open(m_zip.get(), &m_file, nullptr, writeToFile, nullptr));
    }

    // Zip marks a folder by a slash at the end of its name; it carries no data, so its size is 0.
    void folder(const QString &name) { header(name + u'/', AE_IFDIR, 0755, 0); }

    void file(const QString &name, const QString &source)
    {
        QFile input(source);
        if (!input.open(QIODevice::ReadOnly))
            archiveFailed(input.errorString());
        // The header goes first and states the size, then come the data and the end of the entry.
        header(name, AE_IFREG, 0644, input.size());
        QByteArray chunk(1 << 16, Qt::Uninitialized);
        // Goes through 64 KiB at a time, so a long record is not held in memory whole: 150000
        // bytes take chunks of 65536, 65536 and 18928.
        for (qint64 read; (read = input.read(chunk.data(), chunk.size())) > 0;) {
            if (libarchive().archive_write_data(m_zip.get(), chunk.constData(), size_t(read)) < 0)
                fail();
        }
        check(libarchive().archive_write_finish_entry(m_zip.get()));
    }

    void commit()
    {
        // Closing writes the zip's central directory through the callback, so it must come before
        // the file takes its final name.
        check(libarchive().archive_write_close(m_zip.get()));
        if (!m_file.commit())
            archiveFailed(m_file.errorString());
    }

private:
    void header(const QString &name, mode_t type, mode_t permissions, qint64 size)
    {
        const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(libarchive().archive_entry_new(),
                                                                                 libarchive().archive_entry_free);
        libarchive().archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
        libarchive().archive_entry_set_filetype(entry.get(), type);
        libarchive().archive_entry_set_perm(entry.get(), permissions);
        libarchive().archive_entry_set_size(entry.get(), size);
        // All entries carry the bundle's creation time rather than that of the work files.
        libarchive().archive_entry_set_mtime(entry.get(), m_stamp, 0);
        check(libarchive().archive_write_header(m_zip.get(), entry.get()));
    }
    void check(int status)
    {
        // libarchive's codes fall as they get worse: a warning is let through, while failed and
        // fatal lie below it and throw.
        if (status < ARCHIVE_WARN)
            fail();
    }
    [[noreturn]] void fail()
    {
        // The reason may be null when libarchive recorded no message.
        const char *reason = libarchive().archive_error_string(m_zip.get());
        archiveFailed(reason ? QString::fromUtf8(reason) : u"unknown error"_s);
    }

    std::unique_ptr<archive, decltype(&archive_write_free)> m_zip{libarchive().archive_write_new(),
                                                                  libarchive().archive_write_free};
    QSaveFile m_file; // dropped without commit, the temporary file goes
    time_t m_stamp;
};

// The work folder's files under the top folder `name`, folders first at each level.
void archiveFolder(const QString &work, const QString &name, const QString &archivePath, const QDateTime &stamp)
{
    // Zip entries get whole seconds; the milliseconds of the stamp are dropped.
    ZipWriter zip(archivePath, time_t(stamp.toSecsSinceEpoch()));
    zip.folder(name);
    QStringList files;
    // Lists entries at every depth, files with a leading dot included.
    QDirIterator it(work, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    QStringList folders;
    while (it.hasNext()) {
        const QString path = it.next();
        (it.fileInfo().isDir() ? folders : files).append(QDir(work).relativeFilePath(path));
    }
    // Directory iteration has no promised order, so sorting makes the archive's order repeatable.
    // It also puts a parent before its subfolders, since "logs" sorts before "logs/old".
    folders.sort();
    files.sort();
    for (const QString &folder : std::as_const(folders))
        zip.folder(name + u'/' + folder);
    // Names inside the zip start with the top folder: "logs/a.jsonl" is stored as
    // "<name>/logs/a.jsonl", so unpacking yields a single folder.
    for (const QString &file : std::as_const(files))
        zip.file(name + u'/' + file, QDir(work).filePath(file));
    zip.commit();
}

} // namespace

QString destinationFolder()
{
    return QDir(Paths::userDataDir()).filePath(u"feedback"_s);
}

QString write(const Input &input)
{
    // Held until return, so a second caller waits for the whole first bundle, archive included.
    const QMutexLocker serial(&writeLock());
    const QString destination = destinationFolder();
    // mkpath also succeeds when the folder is already there; the second test makes sure that the
    // path really is a folder.
    if (!QDir().mkpath(destination) || !QFileInfo(destination).isDir())
        throw IoError(u"Couldn't create the folder "_s + destination);
    // Serves as the archive's name, its top folder and the start of the work folder's name. The
    // time is local: 13:07:21 on 18 December 2026 gives "pellox-feedback-20261218-130721".
    const QString name = u"pellox-feedback-"_s + format(input.createdAt, u"yyyyMMdd-HHmmss"_s);

    // A private folder of a unique name (mode 0700), removed with everything in it on return.
    QTemporaryDir work(QDir::temp().filePath(name + u"-XXXXXX"_s));
    if (!work.isValid())
        throw IoError(u"Couldn't create the work folder: "_s + work.errorString());
    // Built before anything is written, because every text below passes through it. The secrets
    // are collected once per bundle.
    const LogRedactor redactor(heldSecrets());
    const QDir folder(work.path());
    writeFile(folder.filePath(u"README.txt"_s), redactor.redact(readme(input)));
    writeFile(folder.filePath(u"environment.txt"_s), redactor.redact(environmentReport(input)));
    writeFile(folder.filePath(u"sessions.txt"_s), redactor.redact(sessionsReport(input)));
    writeFile(folder.filePath(u"current-session.txt"_s), redactor.redact(input.currentSessionReport));
    writeFile(folder.filePath(u"trace.log"_s), redactor.redact(traceReport(input)));
    if (input.full)
        embedContent(input, work.path(), redactor);

    const QString archivePath = QDir(destination).filePath(name + u".zip"_s);
    // Runs after all files are in place, since it packs whatever the work folder holds. If it
    // throws, the work folder is still removed as the stack unwinds.
    archiveFolder(work.path(), name, archivePath, input.createdAt);
    return archivePath;
}

} // namespace pellox::FeedbackBundle
