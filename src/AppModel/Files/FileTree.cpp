#include "AppModel/Files/FileTree.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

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

QList<FileNode> walk(const QString &folder, const QUrl &folderUrl, int &budget, const QCollator &collator)
{
    if (budget <= 0)
        return {};
    const QDir dir(folder);
    if (!dir.isReadable())
        return {};
    // No QDir::Hidden: names beginning with "." stay out. System keeps broken
    // links, sockets and pipes, which are entries like any other.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Unsorted);
    QList<FileNode> folders;
    QList<FileNode> files;
    QString base = folderUrl.path();
    if (!base.endsWith(u'/'))
        base += u'/';
    for (const QFileInfo &entry : entries) {
        if (budget < 1)
            break;
        const QString name = entry.fileName();
        // lstat's answer: a link, even to a folder, is a file here.
        const bool isDirectory = entry.isDir() && !entry.isSymLink();
        if (isDirectory && skip().contains(name))
            continue;
        --budget;
        QUrl url = folderUrl;
        url.setPath(base + name);
        FileNode node{url, url, name, isDirectory, std::nullopt};
        if (isDirectory) {
            node.children = walk(entry.filePath(), url, budget, collator);
            folders.append(std::move(node));
        } else {
            files.append(std::move(node));
        }
    }
    const auto ascending = [&collator](const FileNode &a, const FileNode &b) {
        return collator.compare(a.name, b.name) < 0;
    };
    std::stable_sort(folders.begin(), folders.end(), ascending);
    std::stable_sort(files.begin(), files.end(), ascending);
    folders.append(std::move(files));
    return folders;
}

} // namespace

QList<FileNode> children(const QUrl &folder, int &budget)
{
    if (budget <= 0)
        return {};
    // One collator per walk: a collator is not to be shared between threads.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return walk(folder.toLocalFile(), folder, budget, collator);
}

} // namespace FileTree

} // namespace pellox
