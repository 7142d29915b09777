/*
 * Reads Markdown skill files from the per-user and workspace folders, merges them by name and
 * groups them by category. loadFolder() walks a folder, and parseMarkdown() lists, opens,
 * size-checks, decodes and parses the files of one level. A FileOpener decides how a path is
 * opened: unconfined for the user's folder, beneath the root for a workspace. Results gather in
 * one Scan passed by reference, so a skipped file costs only itself, and scan() joins both
 * folders.
 */
#include "AgentCore/SkillCatalog.h"

#include "AgentCore/AgentText.h"
#include "Support/BeneathRoot.h"
#include "Support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace pellox::SkillCatalog {

namespace {

// The position in this list is the sort rank that grouped() uses, so reordering it reorders the
// groups.
const QStringList &knownCategories()
{
    static const QStringList known = {u"Engineering"_s, u"Product"_s, u"Design"_s,
                                      u"Marketing"_s,   u"Analysis"_s, u"Documents"_s};
    return known;
}

// Visible entries of `dir` of the given kind, ordered by name (plain,
// case-sensitive); empty when the folder cannot be listed.
QFileInfoList visibleEntries(const QString &dir, QDir::Filters kind)
{
    QFileInfoList entries = QDir(dir).entryInfoList(kind | QDir::NoDotAndDotDot, QDir::NoSort);
    // This order also settles duplicates: scan() keeps the last one read of two skills with the
    // same name.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
    return entries;
}

// Whole kilobytes, rounded down: 300000 bytes give "292 KB".
QString kilobytes(qint64 bytes)
{
    return QString::number(bytes / 1024) + u" KB"_s;
}

// Records a skipped file twice: the note for the log, the row for the list.
void skip(Scan &scan, const QString &path, const QString &note, const QString &reason)
{
    scan.notes.append(u"skill file "_s + path + note);
    scan.unreadable.append(UnreadableSkill{.path = path, .reason = reason});
}

// Opens skill files: the user's own folder as it stands, a workspace's folder
// beneath the workspace, so that a link leading out of it is never read.
struct FileOpener {
    BeneathRoot base = BeneathRoot::unconfined();

    // The open file, or none (with a note when the user should know why).
    std::optional<FileDescriptor> open(const QString &path, Scan &scan) const
    {
        QByteArray relative = QFile::encodeName(path);
        // A confined base opens paths relative to its own folder: beneath /w,
        // "/w/.pellox/skills/a.md" becomes ".pellox/skills/a.md".
        if (base.isConfined())
            relative = QFile::encodeName(QDir(base.folder()).relativeFilePath(path));
        try {
            return base.openForReading(relative);
        } catch (const OutsideRootError &) {
            skip(scan, path, u" leads outside the workspace — skipped"_s, u"leads outside the workspace"_s);
        } catch (const std::system_error &error) {
            // Gone since it was listed: as if it had never been there.
            if (error.code().value() != ENOENT) {
                // A FIFO, a socket or a device: its kind says more than errno.
                const QString why = QFileInfo(path).isFile() ? QString::fromLocal8Bit(error.what())
                                                              : u"not a regular file"_s;
                skip(scan, path, u" cannot be read ("_s + why + u") — skipped"_s, why);
            }
        }
        return std::nullopt;
    }
};

void parseMarkdown(const FileOpener &opener, const QString &dir, const QString &fallbackCategory, Scan &scan)
{
    // FIFOs, sockets and devices too: each is named in a note rather than
    // left out unseen.
    for (const QFileInfo &entry : visibleEntries(dir, QDir::Files | QDir::System)) {
        // Lower-cased first, so "NOTES.MD" counts as Markdown too.
        const QString extension = entry.suffix().toLower();
        if (extension != u"md" && extension != u"markdown")
            continue;
        const QString path = entry.absoluteFilePath();
        std::optional<FileDescriptor> descriptor = opener.open(path, scan);
        if (!descriptor)
            continue;
        QFile file;
        // release() gives up the descriptor, and AutoCloseHandle makes the QFile close it when it
        // goes out of scope.
        if (!file.open(descriptor->release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            continue;
        if (const qint64 size = file.size(); size > maxSkillFileBytes) {
            skip(scan, path, u" is "_s + kilobytes(size) + u" — skipped (skill files are read up to 256 KB)"_s,
                 u"over 256 KB ("_s + kilobytes(size) + u"); skill files are read up to 256 KB"_s);
            continue;
        }
        // Read no further than the cap even if the file grew since it was listed.
        const QByteArray bytes = file.read(maxSkillFileBytes + 1);
        // The one byte asked for beyond the cap tells a file of exactly 262144 bytes, which is
        // accepted, from a longer one.
        if (bytes.size() > maxSkillFileBytes) {
            skip(scan, path, u" is over 256 KB — skipped"_s, u"over 256 KB; skill files are read up to 256 KB"_s);
            continue;
        }
        const auto text = AgentText::decodeUtf8(bytes);
        if (!text) {
            skip(scan, path, u" is not valid UTF-8 — skipped"_s, u"not valid UTF-8"_s);
            continue;
        }
        // A file that parses to no skill adds no note. The fallback name drops only the last
        // extension: "a.b.md" gives "a.b".
        if (auto skill = SkillDefinition::parse(*text, path, entry.completeBaseName(), fallbackCategory))
            scan.skills.append(std::move(*skill));
    }
}

Scan loadFolder(const FileOpener &opener, const QString &dir)
{
    Scan scan;
    parseMarkdown(opener, dir, SkillDefinition::defaultCategory(), scan);
    // Top-level files come first, then one level of category folders; parseMarkdown() lists no
    // folders, so nothing deeper is reached.
    for (const QFileInfo &folder : visibleEntries(dir, QDir::Dirs))
        parseMarkdown(opener, folder.absoluteFilePath(), categoryDisplayName(folder.fileName()), scan);
    return scan;
}

// The workspace's skills folder, read beneath the workspace; nothing when the
// workspace cannot be opened.
Scan loadProjectFolder(const QString &root)
{
    const QString folder = QDir::cleanPath(QDir(root).absolutePath());
    try {
        return loadFolder(FileOpener{BeneathRoot(folder)}, projectSkillsDirectory(folder));
    } catch (const std::system_error &) {
        return {};
    }
}

void sortByName(QList<SkillDefinition> &skills)
{
    // Stable, so names that compare equal keep the order they came in.
    std::stable_sort(skills.begin(), skills.end(), [](const SkillDefinition &a, const SkillDefinition &b) {
        return AgentText::localizedCaseInsensitiveLess(a.name, b.name);
    });
}

} // namespace

QString globalSkillsDirectory()
{
    return Paths::userDataDir() + u"/skills"_s;
}

QString projectSkillsDirectory(const QString &root)
{
    return QDir::cleanPath(QDir(root).absolutePath()) + u"/.pellox/skills"_s;
}

Scan loadDirectory(const QString &dir)
{
    // A default FileOpener is unconfined, which lets links in the user's own folder be followed.
    return loadFolder(FileOpener{}, dir);
}

Scan scan(const QString &root, const std::optional<QString> &globalDir)
{
    Scan merged;
    QHash<QString, SkillDefinition> byName;
    // insert() replaces an earlier entry of the same name, so the folder taken last wins. Notes
    // and unreadable files are added up from both folders instead.
    const auto take = [&](Scan folder) {
        for (SkillDefinition &skill : folder.skills)
            byName.insert(skill.name, std::move(skill));
        merged.notes += folder.notes;
        merged.unreadable += folder.unreadable;
    };
    if (globalDir)
        take(loadDirectory(*globalDir));
    // Must follow the global folder: if both hold "review", the workspace's one replaces the
    // user's.
    take(loadProjectFolder(root));
    merged.skills = byName.values();
    sortByName(merged.skills);
    // Cut only after sorting, so the skills kept are the first 48 by name; with 50, the last two
    // are dropped without a note.
    if (merged.skills.size() > maxSkills)
        merged.skills.resize(maxSkills);
    return merged;
}

QList<SkillDefinition> load(const QString &root, const std::optional<QString> &globalDir)
{
    // Drops the notes and the unreadable files; callers that show them need scan().
    return scan(root, globalDir).skills;
}

QList<SkillDefinition> globalSkills(const std::optional<QString> &dir)
{
    if (!dir)
        return {};
    QList<SkillDefinition> skills = loadDirectory(*dir).skills;
    sortByName(skills);
    return skills;
}

QList<SkillDefinition> projectSkills(const QString &root)
{
    QList<SkillDefinition> skills = loadProjectFolder(root).skills;
    sortByName(skills);
    return skills;
}

QString categoryFolder(const QString &category)
{
    // Not an exact inverse of categoryDisplayName(): "UI Design" gives "ui-design", which reads
    // back as "Ui Design".
    return category.toLower().replace(u' ', u'-');
}

QString categoryDisplayName(const QString &folderName)
{
    QString spaced = folderName;
    spaced.replace(u'-', u' ').replace(u'_', u' ');
    QStringList words = spaced.split(u' ');
    for (QString &word : words) {
        // Two separators in a row leave an empty word, on which first(1) would be out of range. It
        // stays in the list, so "a--b" keeps both spaces.
        if (!word.isEmpty())
            word = word.first(1).toUpper() + word.sliced(1).toLower();
    }
    return words.join(u' ');
}

QList<SkillGroup> grouped(const QList<SkillDefinition> &skills)
{
    QList<SkillGroup> groups;
    // Maps a category to its place in `groups`, so one pass collects the groups while the skills
    // in each keep their incoming order.
    QHash<QString, qsizetype> indexOf;
    for (const SkillDefinition &skill : skills) {
        auto found = indexOf.constFind(skill.category);
        if (found == indexOf.constEnd()) {
            found = indexOf.insert(skill.category, groups.size());
            groups.append(SkillGroup{.category = skill.category});
        }
        groups[*found].skills.append(skill);
    }
    // Pairs compare by rank first, then by text: "Design" gives {0, "02"}, "Automation" {1,
    // "automation"} and "General" {2, "General"}. The two digits make the text order match the
    // list order.
    const auto key = [](const QString &category) -> std::pair<int, QString> {
        if (category == SkillDefinition::defaultCategory())
            return {2, category};
        if (const qsizetype known = knownCategories().indexOf(category); known >= 0)
            return {0, QString::asprintf("%02d", int(known))};
        return {1, category.toLower()};
    };
    // Categories that differ only in case, such as "DevOps" and "devops", are separate groups with
    // equal keys; the stable sort leaves them in order of first appearance.
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const SkillGroup &a, const SkillGroup &b) { return key(a.category) < key(b.category); });
    return groups;
}

} // namespace pellox::SkillCatalog
