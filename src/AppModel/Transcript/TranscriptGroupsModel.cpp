/*
 * Presents the transcript as a flat list of rows: an optional welcome row, an optional row for
 * hidden items, then the groups. Every change of the source or of a setting leads to the full list
 * of wanted rows being computed afresh; the refresh then compares it with the current rows by key
 * and announces just the differences, so views can keep their place. Ids of changed source items
 * are collected first and used up by that comparison. Group rows hold source row numbers that may
 * lag behind, so readers resolve them through the group's id.
 */
#include "AppModel/Transcript/TranscriptGroupsModel.h"

#include "AppModel/Commands/SessionTrace.h"
#include "AppModel/Session/TranscriptModel.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Fixed keys of the two rows that are no group.
const QUuid welcomeKey = QUuid::fromString(u"{00000000-0000-0000-0000-00000000e001}"_s);
const QUuid showEarlierKey = QUuid::fromString(u"{00000000-0000-0000-0000-00000000e002}"_s);

} // namespace

// The key is a row's identity across refreshes. A group uses its first item's id, so a meta run
// that grows at its end keeps its row, while one whose first item leaves the window is removed and
// inserted under a new key.
QUuid TranscriptGroupsModel::Row::key() const
{
    switch (entry) {
    case Entry::welcome: return welcomeKey;
    case Entry::showEarlier: return showEarlierKey;
    case Entry::group: return group.id;
    }
    return {};
}

TranscriptGroupsModel::TranscriptGroupsModel(TranscriptModel &source, QObject *parent)
    : QAbstractListModel(parent), m_source(&source)
{
    qRegisterMetaType<QList<const TranscriptItem *>>();
    connect(&source, &QAbstractItemModel::rowsInserted, this, &TranscriptGroupsModel::refresh);
    connect(&source, &QAbstractItemModel::rowsRemoved, this, &TranscriptGroupsModel::refresh);
    // The changed ids must be noted before the refresh, which reads the set and then empties it.
    connect(&source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &top, const QModelIndex &bottom) {
                noteDirty(top, bottom);
                refresh();
            });
    connect(&source, &QAbstractItemModel::modelReset, this, &TranscriptGroupsModel::sourceReset);
    // The first rows are set without signals, as nothing can be connected to this model during its
    // construction.
    m_entries = evaluate();
    m_fresh = TranscriptGroups::isFresh(source.items());
}

void TranscriptGroupsModel::setShowAllHistory(bool showAll)
{
    // The exchange stores the new value before the refresh reads it and returns the old one, so
    // setting the same value again does nothing.
    if (std::exchange(m_showAll, showAll) != showAll)
        refresh();
}

void TranscriptGroupsModel::setContentReady(bool ready)
{
    if (std::exchange(m_contentReady, ready) != ready)
        refresh();
}

void TranscriptGroupsModel::setWelcomeAvailable(bool available)
{
    if (std::exchange(m_welcomeAvailable, available) != available)
        refresh();
}

qsizetype TranscriptGroupsModel::hiddenCount() const
{
    return m_source ? TranscriptGroups::hiddenCount(m_source->size(), m_showAll) : 0;
}

QList<TranscriptGroupsModel::Row> TranscriptGroupsModel::evaluate() const
{
    QList<Row> rows;
    if (!m_source)
        return rows;
    const QList<TranscriptItem> &items = m_source->items();
    // The order of these steps is the order of the rows on screen.
    if (m_welcomeAvailable && TranscriptGroups::isFresh(items))
        rows.append(Row{Entry::welcome});
    const qsizetype hidden = TranscriptGroups::hiddenCount(items.size(), m_showAll);
    if (hidden > 0)
        rows.append(Row{Entry::showEarlier, {}, hidden});
    // The welcome and hidden-items rows appear even while the content is not ready; the groups
    // alone wait for it.
    if (!m_contentReady)
        return rows;
    const qsizetype start = TranscriptGroups::windowStart(items.size(), m_showAll);
    for (const TranscriptGroups::TranscriptGroup &group : TranscriptGroups::transcriptGroups(items, start))
        rows.append(Row{Entry::group, group});
    return rows;
}

void TranscriptGroupsModel::noteDirty(const QModelIndex &top, const QModelIndex &bottom)
{
    if (!m_source)
        return;
    // Ids are kept instead of row numbers because they still name the same items after rows move;
    // the range is also cut to the source's present size.
    for (int row = top.row(); row <= bottom.row() && row < m_source->size(); ++row)
        m_dirty.insert(m_source->at(row).id);
}

void TranscriptGroupsModel::sourceReset()
{
    beginResetModel();
    // A reset makes views read everything again, so changes noted for single items no longer
    // matter.
    m_dirty.clear();
    m_entries = evaluate();
    endResetModel();
    m_fresh = m_source ? TranscriptGroups::isFresh(m_source->items()) : true;
    traceBody();
    Q_EMIT evaluated();
}

// Turns the old rows into the new ones with removals, then insertions, then
// changes. Keys are unique and the transcript keeps its order, so the rows
// both lists hold keep their relative order; when they somehow do not, the
// model resets.
void TranscriptGroupsModel::refresh()
{
    // Computed in full before the current rows are touched, since all three passes below compare
    // against it.
    const QList<Row> next = evaluate();
    m_fresh = m_source ? TranscriptGroups::isFresh(m_source->items()) : true;
    QHash<QUuid, qsizetype> nextIndex;
    nextIndex.reserve(next.size());
    for (qsizetype i = 0; i < next.size(); ++i)
        nextIndex.insert(next.at(i).key(), i);
    QHash<QUuid, qsizetype> oldIndex;
    oldIndex.reserve(m_entries.size());
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        oldIndex.insert(m_entries.at(i).key(), i);

    // Walks the old rows and checks that the kept ones have rising places in the new list. Old A,
    // B, C against new A, C, B gives the places 0, 2, 1, and the step down from 2 to 1 leads to
    // the reset.
    qsizetype lastKept = -1;
    bool ordered = true;
    for (const Row &row : std::as_const(m_entries)) {
        const auto it = nextIndex.constFind(row.key());
        if (it == nextIndex.cend())
            continue;
        if (*it < lastKept) {
            ordered = false;
            break;
        }
        lastKept = *it;
    }
    if (!ordered) {
        beginResetModel();
        m_entries = next;
        m_dirty.clear();
        endResetModel();
        traceBody();
        Q_EMIT evaluated();
        return;
    }

    // Removals, from the end so that earlier rows keep their numbers.
    for (qsizetype i = m_entries.size() - 1; i >= 0;) {
        if (nextIndex.contains(m_entries.at(i).key())) {
            --i;
            continue;
        }
        // Extends the run backwards so that neighbouring rows go in one removal: with rows 1 and 2
        // gone, i is 2, first becomes 1, and the walk goes on at 0.
        qsizetype first = i;
        while (first > 0 && !nextIndex.contains(m_entries.at(first - 1).key()))
            --first;
        // The list may change only between the begin and end calls, because views adjust their own
        // row numbers there and expect the row count to match.
        beginRemoveRows({}, int(first), int(i));
        m_entries.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }
    // Insertions, in runs, at the place each run takes in the new list.
    for (qsizetype i = 0; i < next.size();) {
        if (oldIndex.contains(next.at(i).key())) {
            ++i;
            continue;
        }
        // Going upwards, the rows before i already equal the new list, so i is the right place for
        // the run. From A, D to A, B, C, D the run covers rows 1 to 2 and the walk goes on at 3.
        qsizetype last = i;
        while (last + 1 < next.size() && !oldIndex.contains(next.at(last + 1).key()))
            ++last;
        beginInsertRows({}, int(i), int(last));
        for (qsizetype j = i; j <= last; ++j)
            m_entries.insert(j, next.at(j));
        endInsertRows();
        i = last + 1;
    }
    // Now the two lists hold the same keys in the same order.
    Q_ASSERT(m_entries.size() == next.size());
    for (qsizetype i = 0; i < next.size(); ++i) {
        // This refers into the current list, so the comparison must be done before the assignment
        // below overwrites the row.
        const Row &before = m_entries.at(i);
        const Row &after = next.at(i);
        // A shift in the first row number alone is not counted as a change, since the group still
        // shows the same items.
        bool changed = before.group.count != after.group.count || before.group.kind != after.group.kind ||
                       before.hidden != after.hidden;
        if (!changed && after.entry == Entry::group && !m_dirty.isEmpty() && m_source) {
            // One changed item is enough to mark its whole group, and the walk stops at the first
            // one found.
            for (qsizetype r = after.group.first; r < after.group.first + after.group.count && !changed; ++r)
                changed = m_dirty.contains(m_source->at(r).id);
        }
        // Stored even when nothing is announced, so that the row's source number is up to date
        // again.
        m_entries[i] = after;
        if (changed) {
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at);
        }
    }
    // Emptied only after every group has been compared; left in place, the ids would mark the same
    // rows as changed at the next refresh.
    m_dirty.clear();
    traceBody();
    Q_EMIT evaluated();
}

void TranscriptGroupsModel::traceBody() const
{
    // Composed only while tracing is on: this runs at every flush.
    if (!m_source || !SessionTrace::isEnabled())
        return;
    const qsizetype all = m_source->size();
    const qsizetype hidden = hiddenCount();
    const auto flag = [](bool value) { return value ? u"true"_s : u"false"_s; };
    SessionTrace::event(u"render"_s,
                        u"body · all=%1 visible=%2 hidden=%3 ready=%4 fresh=%5"_s.arg(all)
                            .arg(all - hidden)
                            .arg(hidden)
                            .arg(flag(m_contentReady), flag(m_fresh)),
                        m_traceSession.isNull() ? std::nullopt : std::optional<QUuid>(m_traceSession));
}

qsizetype TranscriptGroupsModel::sourceRow(const Row &row) const
{
    // The welcome and hidden-items rows have no source item, which -1 tells the callers.
    if (!m_source || row.entry != Entry::group)
        return -1;
    const qsizetype first = row.group.first;
    // Between a source change and the end of its refresh a row's number may
    // be stale; its id is not.
    if (first >= 0 && first < m_source->size() && m_source->at(first).id == row.group.id)
        return first;
    // The slower path by id, used when the stored number no longer points at the group's first
    // item; callers treat a negative result as no row.
    return m_source->rowOf(row.group.id);
}

std::optional<TranscriptGroups::TranscriptGroup> TranscriptGroupsModel::groupAt(int row) const
{
    if (row < 0 || row >= m_entries.size() || m_entries.at(row).entry != Entry::group)
        return std::nullopt;
    TranscriptGroups::TranscriptGroup group = m_entries.at(row).group;
    // The returned copy carries the resolved row, not the stored one, and it may be negative when
    // the item is gone.
    group.first = sourceRow(m_entries.at(row));
    return group;
}

QList<const TranscriptItem *> TranscriptGroupsModel::itemsAt(int row) const
{
    QList<const TranscriptItem *> items;
    const auto group = groupAt(row);
    if (!group || group->first < 0)
        return items;
    // The count may be out of date as well, so the source's size is a second limit. The list holds
    // pointers to items the source owns; use them at once and do not keep them across a change of
    // the source.
    for (qsizetype r = group->first; r < group->first + group->count && r < m_source->size(); ++r)
        items.append(&m_source->at(r));
    return items;
}

int TranscriptGroupsModel::rowOfItem(const QUuid &id) const
{
    if (!m_source)
        return -1;
    const qsizetype at = m_source->rowOf(id);
    for (int row = 0; row < m_entries.size(); ++row) {
        const Row &entry = m_entries.at(row);
        if (entry.entry != Entry::group)
            continue;
        const qsizetype first = sourceRow(entry);
        // Finds items inside a meta run too: a group with first 10 and count 3 answers for source
        // rows 10, 11 and 12.
        if (at >= first && at < first + entry.group.count)
            return row;
    }
    return -1;
}

int TranscriptGroupsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent has a count of 0.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant TranscriptGroupsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() >= m_entries.size())
        return {};
    const Row &row = m_entries.at(index.row());
    switch (role) {
    case EntryRole: return int(row.entry);
    // A role that does not fit the kind of row gives an empty value, so a delegate can ask for any
    // of them on any row.
    case HiddenCountRole: return row.entry == Entry::showEarlier ? QVariant(qint64(row.hidden)) : QVariant();
    case GroupCountRole: return row.entry == Entry::group ? QVariant(int(row.group.count)) : QVariant();
    case GroupItemsRole:
        return row.entry == Entry::group ? QVariant::fromValue(itemsAt(index.row())) : QVariant();
    default: break;
    }
    if (row.entry == Entry::showEarlier && role == Qt::DisplayRole)
        return TranscriptGroups::showEarlierText(row.hidden);
    if (row.entry == Entry::welcome && role == Qt::DisplayRole)
        return u"pellox"_s;
    // The header is the application's icon above its name: read as the icon, then the name.
    if (row.entry == Entry::welcome && role == Qt::AccessibleTextRole)
        return u"pellox app icon"_s;
    if (row.entry == Entry::welcome && role == Qt::AccessibleDescriptionRole)
        return u"pellox"_s;
    // What is left is answered by the source for the group's first item; the other two kinds of
    // row get -1 here and return an empty value.
    const qsizetype first = sourceRow(row);
    if (first < 0)
        return {};
    return m_source->data(m_source->index(int(first)), role);
}

QHash<int, QByteArray> TranscriptGroupsModel::roleNames() const
{
    // Starts from the source's names because its roles are passed through; the names added after
    // it win if a role number occurs in both.
    QHash<int, QByteArray> names = m_source ? m_source->roleNames() : QHash<int, QByteArray>{};
    names.insert(EntryRole, "entry");
    names.insert(GroupCountRole, "groupCount");
    names.insert(GroupItemsRole, "groupItems");
    names.insert(HiddenCountRole, "hiddenCount");
    return names;
}

} // namespace pellox
