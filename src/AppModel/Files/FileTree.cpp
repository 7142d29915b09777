#include "AppModel/Files/FileTree.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace pellox {

size_t qHash(const FileNode &node, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, node.id);
    seed = combine(seed, node.url);
    seed = combine(seed, node.name);
    seed = combine(seed, node.isDirectory);
    seed = combine(seed, node.children.has_value());
    if (node.children)
        for (const FileNode &child : *node.children)
            seed = combine(seed, qHash(child));
    return seed;
}

namespace FileTree {

const QSet<QString> &skip()
{
    static const QSet<QString> names{
        u".git"_s,   u".build"_s, u"node_modules"_s, u".venv"_s,   u"venv"_s,   u".mypy_cache"_s,
        u"__pycache__"_s, u".pytest_cache"_s, u".idea"_s, u".vscode"_s, u"DerivedData"_s, u".next"_s,
        u"dist"_s,   u"target"_s, u".gradle"_s,      u".tox"_s,    u".cache"_s, u".swiftpm"_s,
    };
    return names;
}

namespace {

// A folder whose entries are still to be listed, and the list they go into.
// The path is kept as the file system's bytes: a name that is not UTF-8 is
// shown with replacement characters but still entered by its own bytes.
struct PendingFolder {
    QByteArray path;
    QUrl url;
    QList<FileNode> *into;
};

struct Listed {
    FileNode node;
    QByteArray path;
};

// The folder's entries as the panel shows them: folders first, each group in
// case-insensitive order. Build-folder names and names beginning with "." are
// left out. Read with readdir(3) rather than QDir, which drops names that
// are not UTF-8.
QList<Listed> listed(const PendingFolder &folder, const QCollator &collator)
{
    DIR *dir = ::opendir(folder.path.constData());
    if (!dir)
        return {};
    QList<Listed> folders;
    QList<Listed> files;
    QString base = folder.url.path();
    if (!base.endsWith(u'/'))
        base += u'/';
    while (const dirent *entry = ::readdir(dir)) {
        // Also "." and "..".
        if (entry->d_name[0] == '.')
            continue;
        // lstat's answer: a link, even to a folder, is a file here. Broken
        // links, sockets and pipes are entries like any other.
        struct stat status {};
        if (::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const bool isDirectory = S_ISDIR(status.st_mode);
        const QString name = QString::fromUtf8(entry->d_name);
        if (isDirectory && skip().contains(name))
            continue;
        QUrl url = folder.url;
        url.setPath(base + name);
        FileNode node{url, url, name, isDirectory, std::nullopt};
        if (isDirectory)
            node.children = QList<FileNode>{};
        (isDirectory ? folders : files).append({std::move(node), folder.path + '/' + entry->d_name});
    }
    ::closedir(dir);
    const auto ascending = [&collator](const Listed &a, const Listed &b) {
        return collator.compare(a.node.name, b.node.name) < 0;
    };
    std::stable_sort(folders.begin(), folders.end(), ascending);
    std::stable_sort(files.begin(), files.end(), ascending);
    folders.append(std::move(files));
    return folders;
}

} // namespace

QList<FileNode> children(const QUrl &folder, int &budget, bool *cut)
{
    if (cut)
        *cut = false;
    QList<FileNode> tree;
    if (budget <= 0)
        return tree;
    // One collator per walk: a collator is not to be shared between threads.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);

    // Level by level, each folder's entries in the order shown: the budget
    // goes to what is nearest the top, so a huge folder deep down never
    // crowds out the top-level files. Each list is filled once and never
    // grows after its folders are queued, so the pointers into it hold.
    QList<PendingFolder> queue{{QFile::encodeName(folder.toLocalFile()), folder, &tree}};
    for (qsizetype next = 0; next < queue.size(); ++next) {
        const PendingFolder pending = queue.at(next);
        QList<Listed> entries = listed(pending, collator);
        if (budget < entries.size()) {
            entries.resize(std::max(budget, 0));
            if (cut)
                *cut = true;
        }
        budget -= int(entries.size());
        QList<FileNode> &into = *pending.into;
        into.reserve(entries.size());
        for (Listed &entry : entries)
            into.append(std::move(entry.node));
        for (qsizetype i = 0; i < into.size(); ++i)
            if (into[i].isDirectory)
                queue.append({entries.at(i).path, into[i].url, &*into[i].children});
        if (budget <= 0) {
            // What is left unread is cut only when it holds something.
            if (cut && !*cut) {
                for (qsizetype rest = next + 1; rest < queue.size() && !*cut; ++rest)
                    *cut = !listed(queue.at(rest), collator).isEmpty();
            }
            break;
        }
    }
    return tree;
}

} // namespace FileTree

} // namespace pellox
