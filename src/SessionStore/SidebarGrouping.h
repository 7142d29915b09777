#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

// The sidebar's folders: rows (sessions, artifacts, anything) grouped by the
// directory they belong to, and the search filter over their texts. Pure
// functions, called on every redraw; nothing is cached.
namespace pellox::SidebarGrouping {

// One row to place. `directory` is the grouping key as given: the empty text
// for a row without one.
template<typename Element>
struct Row {
    Element element{};
    QString directory{};
    QDateTime date{};
    bool isLive = false;
};

template<typename Element>
struct Folder {
    // The `directory` text of its rows, exactly.
    QString id{};
    // "No folder" for the empty key, else the key's last path component.
    QString name{};
    // Newest first; equal dates keep the input order.
    QList<Element> items{};
    bool hasLive = false;
    QDateTime latest{};
};

// The display name of a grouping key. A trailing "/" marks a directory and is
// not a component of its own; paths are never normalised or looked up, so a
// folder that no longer exists is named like any other.
QString folderName(const QString &directory);

// Groups by the exact directory text (no trimming, case-sensitive), sorts
// each folder's rows newest first and the folders by their newest row.
template<typename Element>
QList<Folder<Element>> fold(const QList<Row<Element>> &rows)
{
    std::vector<std::vector<const Row<Element> *>> groups;
    QHash<QString, size_t> groupOf;
    for (const Row<Element> &row : rows) {
        const auto found = groupOf.constFind(row.directory);
        if (found != groupOf.constEnd()) {
            groups[*found].push_back(&row);
        } else {
            groupOf.insert(row.directory, groups.size());
            groups.push_back({&row});
        }
    }

    const auto newerRow = [](const Row<Element> *a, const Row<Element> *b) { return a->date > b->date; };
    QList<Folder<Element>> folders;
    folders.reserve(qsizetype(groups.size()));
    for (auto &group : groups) {
        std::stable_sort(group.begin(), group.end(), newerRow);
        Folder<Element> folder{
            .id = group.front()->directory,
            .name = folderName(group.front()->directory),
            .items = {},
            .hasLive = false,
            .latest = group.front()->date,
        };
        folder.items.reserve(qsizetype(group.size()));
        for (const Row<Element> *row : group) {
            folder.items.append(row->element);
            folder.hasLive = folder.hasLive || row->isLive;
        }
        folders.append(std::move(folder));
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [](const Folder<Element> &a, const Folder<Element> &b) { return a.latest > b.latest; });
    return folders;
}

// True for the empty query (not trimmed: spaces are a query); otherwise when
// one of the texts contains it, ignoring letter case under the user's
// locale but not diacritics.
bool matches(const QString &query, const QStringList &fields);

} // namespace pellox::SidebarGrouping
