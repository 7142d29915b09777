/*
 * Presents the sidebar's sessions as a two-level item model: folder sections, the archived section
 * or a single "no matches" line on top, and session rows beneath. New sources or a new search text
 * lead to the hit lists, which hold positions in the source lists; from these a fresh set of
 * sections is built and compared with the one on show, so that views get small removals and
 * insertions instead of a reset where the order allows. Rows hold source positions rather than
 * copies, so the hit lists and sections must be rebuilt whenever the sources are replaced. A
 * top-level index carries the internal id 0 and a child index its section's serial, which stays
 * the same when the section's row number shifts. Collapse state is written to the settings as it
 * changes, and a running search overrides it without altering it.
 */
#include "AppModel/Shell/SessionListModel.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/SettingsStore.h"

#include <QLocale>
#include <algorithm>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// What the search looks at for a live row: its title and the folder name taken from its directory.
// A stored row is searched by its whole directory path instead.
QStringList liveFields(const SidebarLiveEntry &entry)
{
    return {entry.title, SidebarGrouping::folderName(entry.directory)};
}

// A summary without a working directory yields an empty second field, so the list has two fields
// either way.
QStringList storedFields(const SessionSummary &summary)
{
    return {summary.title, summary.workingDirectory.value_or(QString())};
}

// Returns positions in ascending order, so hits keep the order of their source list. They are good
// for the source list as well, because setSources() fills the field lists one for one with it.
QList<int> hits(const QString &query, const QList<QStringList> &fields)
{
    QList<int> kept;
    kept.reserve(fields.size());
    for (int i = 0; i < fields.size(); ++i)
        if (SidebarGrouping::matches(query, fields[i]))
            kept.append(i);
    return kept;
}

// Whether the keys both lists hold stand in the same order in each: then the
// change is a set of removals followed by a set of insertions.
template<typename Key>
bool keepsOrder(const QList<Key> &before, const QHash<Key, int> &after)
{
    // Position in the new list of the last shared key; it must rise from one shared key to the
    // next. With A, B, C before and A, C after, it goes 0, then 1, and the order holds. With C, A
    // after, A gives 1 and C gives 0, so the answer is false.
    int last = -1;
    for (const Key &key : before) {
        const auto found = after.constFind(key);
        if (found == after.constEnd())
            continue;
        if (*found <= last)
            return false;
        last = *found;
    }
    return true;
}

// Identifies a section across rebuilds. Several folders can stand side by side, so their id is
// part of the key, and the "f:" keeps an id made of digits apart from the bare kind numbers. The
// other kinds occur at most once, so the kind alone will do.
QString sectionKey(SessionListModel::RowKind kind, const QString &id)
{
    return kind == SessionListModel::RowKind::folderSection ? u"f:"_s + id : QString::number(int(kind));
}

} // namespace

SidebarLiveEntry SidebarLiveEntry::of(const AgentViewModel &model)
{
    // A session with a repository home is filed under that, otherwise under its working directory.
    // A URL that is not a local file turns into an empty directory below.
    const QUrl folder = model.repoHome().value_or(model.workingDirectory());
    return {
        .model = const_cast<AgentViewModel *>(&model),
        .id = model.id(),
        .sessionID = model.sessionID(),
        .title = model.sessionTitle(),
        .directory = folder.toLocalFile(),
        .createdAt = model.createdAt(),
        .isIsolated = model.isIsolated(),
    };
}

SessionListModel::SessionListModel(SettingsStore &settings, QObject *parent)
    : QAbstractItemModel(parent), m_settings(settings)
{
    // The settings name what is collapsed, not what is open, so with nothing stored everything
    // starts expanded, and so does a folder that turns up for the first time.
    const QStringList collapsed = settings.stringListValue(QString::fromLatin1(collapsedFoldersKey)).value_or(QStringList());
    m_collapsedFolders = QSet<QString>(collapsed.begin(), collapsed.end());
    m_archivedCollapsed = settings.boolValue(QString::fromLatin1(archivedCollapsedKey)).value_or(false);
}

void SessionListModel::setSources(Sources sources)
{
    m_sources = std::move(sources);
    // The three field lists run parallel to the source lists and are rebuilt together with them;
    // hits() finds a position in one that is then used in the other.
    m_liveFields.clear();
    m_recentFields.clear();
    m_archivedFields.clear();
    for (const SidebarLiveEntry &entry : m_sources.live)
        m_liveFields.append(liveFields(entry));
    for (const SessionSummary &summary : m_sources.recent)
        m_recentFields.append(storedFields(summary));
    for (const SessionSummary &summary : m_sources.archived)
        m_archivedFields.append(storedFields(summary));
    // refilter() announces a kept row when its position or kind changed, or when it is the footer.
    // A session that stays at the same position with a new title or date would go unnoticed, hence
    // the announcement of all rows afterwards.
    refilter();
    announceRows();
}

void SessionListModel::announceRows()
{
    // One dataChanged range must lie under a single parent, so each section is announced by itself
    // and its rows in a second signal. An empty section sends no second one, since its last row
    // would be -1.
    for (int row = 0; row < m_sections.size(); ++row) {
        const QModelIndex section = index(row, 0);
        Q_EMIT dataChanged(section, section);
        if (const int rows = int(m_sections[row].items.size()); rows > 0)
            Q_EMIT dataChanged(index(0, 0, section), index(rows - 1, 0, section));
    }
}

// Does nothing for an id that has no row at the moment, for instance because the search hides it.
void SessionListModel::announceRow(const QUuid &id)
{
    const QModelIndex row = indexOfRow(id);
    if (row.isValid())
        Q_EMIT dataChanged(row, row);
}

void SessionListModel::setSearchText(const QString &text)
{
    if (text == m_search)
        return;
    // Sections report themselves expanded during a search, so the expanded state can flip just
    // when the text goes from empty to non-empty or back. Going from "" to "a" announces it, going
    // from "a" to "ab" does not.
    const bool searchingBefore = !m_search.isEmpty();
    m_search = text;
    refilter();
    if (searchingBefore != !m_search.isEmpty())
        emitExpandedChanged();
}

// The hit lists come first because buildSections() and the "no matches" text are both worked out
// from them.
void SessionListModel::refilter()
{
    m_liveHits = hits(m_search, m_liveFields);
    m_recentHits = hits(m_search, m_recentFields);
    m_archivedHits = hits(m_search, m_archivedFields);
    apply(buildSections());
}

QList<AgentViewModel *> SessionListModel::filteredLive() const
{
    QList<AgentViewModel *> models;
    for (int i : m_liveHits)
        models.append(m_sources.live[i].model);
    return models;
}

const QList<SidebarLiveEntry> SessionListModel::filteredLiveEntries() const
{
    QList<SidebarLiveEntry> entries;
    for (int i : m_liveHits)
        entries.append(m_sources.live[i]);
    return entries;
}

QList<SessionSummary> SessionListModel::filteredRecent() const
{
    QList<SessionSummary> rows;
    for (int i : m_recentHits)
        rows.append(m_sources.recent[i]);
    return rows;
}

QList<SessionSummary> SessionListModel::filteredArchived() const
{
    QList<SessionSummary> rows;
    for (int i : m_archivedHits)
        rows.append(m_sources.archived[i]);
    return rows;
}

QDateTime SessionListModel::liveDate(const SidebarLiveEntry &entry) const
{
    // A session never stored has no updatedAt: its creation stands in.
    return m_sources.storedDates.value(entry.sessionID, entry.createdAt);
}

// Groups as buildSections() does, but over lists the caller hands in, reading each live model
// afresh. The stored dates still come from the current sources.
QList<SidebarGrouping::Folder<SidebarSession>>
SessionListModel::activeFolders(const QList<AgentViewModel *> &live, const QList<SessionSummary> &recent) const
{
    QList<SidebarGrouping::Row<SidebarSession>> rows;
    rows.reserve(live.size() + recent.size());
    for (AgentViewModel *model : live) {
        const SidebarLiveEntry entry = SidebarLiveEntry::of(*model);
        rows.append({SidebarSession::live(model), entry.directory, liveDate(entry), true});
    }
    for (const SessionSummary &summary : recent)
        rows.append({SidebarSession::saved(summary), summary.workingDirectory.value_or(QString()), summary.updatedAt,
                     false});
    return SidebarGrouping::fold(rows);
}

// A search opens all folders so that hits in collapsed ones can be seen. The collapsed set is left
// as it is and counts again once the text is cleared.
bool SessionListModel::folderExpanded(const QString &id) const
{
    return !m_search.isEmpty() || !m_collapsedFolders.contains(id);
}

// The choice is stored even if the folder has no section at present. Collapsing during a search is
// recorded too, but shows when the search ends, since folderExpanded() answers true until then.
void SessionListModel::setFolderExpanded(const QString &id, bool expanded)
{
    if (expanded)
        m_collapsedFolders.remove(id);
    else
        m_collapsedFolders.insert(id);
    storeCollapsedFolders();
    const QModelIndex section = indexOfFolder(id);
    if (section.isValid())
        Q_EMIT dataChanged(section, section, {ExpandedRole});
}

// Leaves early for a folder that is already open, which saves a settings write and a signal.
void SessionListModel::expandFolder(const QString &id)
{
    if (!m_collapsedFolders.contains(id))
        return;
    setFolderExpanded(id, true);
}

void SessionListModel::storeCollapsedFolders()
{
    QStringList ids(m_collapsedFolders.begin(), m_collapsedFolders.end());
    // A set has no fixed order; sorting makes the same folders give the same stored list.
    ids.sort();
    m_settings.setStringList(QString::fromLatin1(collapsedFoldersKey), ids);
}

bool SessionListModel::archivedExpanded() const
{
    return !m_search.isEmpty() || !m_archivedCollapsed;
}

void SessionListModel::setArchivedExpanded(bool expanded)
{
    m_archivedCollapsed = !expanded;
    m_settings.setBool(QString::fromLatin1(archivedCollapsedKey), m_archivedCollapsed);
    for (int row = 0; row < m_sections.size(); ++row)
        if (m_sections[row].kind == RowKind::archivedSection)
            Q_EMIT dataChanged(index(row, 0), index(row, 0), {ExpandedRole});
}

std::optional<SessionListModel::ArchivedSection>
SessionListModel::archivedSection(const QList<SessionSummary> &archived) const
{
    if (archived.isEmpty())
        return std::nullopt;
    // At exactly the cap there is no footer. With seven sessions beyond it, the section holds the
    // first archivedRowCap and the footer reads "+7 more — refine search".
    ArchivedSection section{archived.mid(0, archivedRowCap), std::nullopt};
    if (archived.size() > archivedRowCap)
        section.footer = u"+"_s + QString::number(archived.size() - archivedRowCap) + u" more — refine search"_s;
    return section;
}

bool SessionListModel::noSessionMatches(const QList<AgentViewModel *> &live, const QList<SessionSummary> &recent,
                                        const QList<SessionSummary> &archived) const
{
    return !m_search.isEmpty() && live.isEmpty() && recent.isEmpty() && archived.isEmpty();
}

// Gives no text while the search is empty, so a sidebar without any sessions has no sections at
// all rather than a "no matches" line.
std::optional<QString> SessionListModel::noMatchText() const
{
    if (m_search.isEmpty() || !m_liveHits.isEmpty() || !m_recentHits.isEmpty() || !m_archivedHits.isEmpty())
        return std::nullopt;
    return u"No matches for “"_s + m_search + u"”"_s;
}

QList<SessionListModel::Section> SessionListModel::buildSections()
{
    // Each entry records which list it came from and its position there, so that the grouped
    // result can be traced back to its source.
    QList<SidebarGrouping::Row<Entry>> rows;
    rows.reserve(m_liveHits.size() + m_recentHits.size());
    for (int i : m_liveHits) {
        const SidebarLiveEntry &entry = m_sources.live[i];
        rows.append({Entry{true, i}, entry.directory, liveDate(entry), true});
    }
    for (int i : m_recentHits) {
        const SessionSummary &summary = m_sources.recent[i];
        rows.append({Entry{false, i}, summary.workingDirectory.value_or(QString()), summary.updatedAt, false});
    }

    QList<Section> sections;
    for (const SidebarGrouping::Folder<Entry> &folder : SidebarGrouping::fold(rows)) {
        // The serial 0 is a placeholder: apply() hands out a real one if the section turns out to
        // be new, and keeps the old one otherwise.
        Section section{RowKind::folderSection, folder.id, folder.name, {}, 0};
        section.items.reserve(folder.items.size());
        for (const Entry &entry : folder.items) {
            if (entry.live)
                section.items.append({RowKind::liveRow, entry.source, m_sources.live[entry.source].id});
            else
                section.items.append({RowKind::savedRow, entry.source, m_sources.recent[entry.source].id});
        }
        sections.append(std::move(section));
    }
    if (!m_archivedHits.isEmpty()) {
        Section archived{RowKind::archivedSection, {}, u"Archived"_s, {}, 0};
        const qsizetype shown = std::min<qsizetype>(m_archivedHits.size(), archivedRowCap);
        archived.items.reserve(shown + 1);
        for (qsizetype i = 0; i < shown; ++i) {
            const int source = m_archivedHits[i];
            archived.items.append({RowKind::archivedRow, source, m_sources.archived[source].id});
        }
        // The footer is a row of its own after the capped ones, with no source (-1) and a null id.
        // Code that looks up sources or ids has to check the kind first.
        if (m_archivedHits.size() > archivedRowCap)
            archived.items.append({RowKind::moreFooter, -1, QUuid()});
        sections.append(std::move(archived));
    }
    // There is text here only when all three hit lists are empty, so this section stands alone.
    if (const std::optional<QString> text = noMatchText())
        sections.append({RowKind::noMatches, {}, *text, {}, 0});
    return sections;
}

// Turns the sections on show into the new ones: removals first, then one pass that updates kept
// sections and inserts new ones. From A, B, C to A, D, C, B goes first, leaving A, C; A is kept at
// row 0, D goes in at row 1, and C is then found at row 2, where it belongs.
void SessionListModel::apply(QList<Section> next)
{
    QList<QString> before;
    before.reserve(m_sections.size());
    for (const Section &section : m_sections)
        before.append(sectionKey(section.kind, section.id));
    QHash<QString, int> after;
    after.reserve(next.size());
    for (int i = 0; i < next.size(); ++i)
        after.insert(sectionKey(next[i].kind, next[i].id), i);

    if (!keepsOrder(before, after)) {
        beginResetModel();
        m_sections = std::move(next);
        // Fresh serials for all, so a child index from before the reset finds no section rather
        // than a wrong one.
        for (Section &section : m_sections)
            section.serial = m_nextSerial++;
        reindex();
        endResetModel();
        return;
    }

    // Sections that went, last first so that the rows above keep their numbers.
    for (int row = int(m_sections.size()) - 1; row >= 0;) {
        if (after.contains(before[row])) {
            --row;
            continue;
        }
        // Neighbouring sections go in one signal. If B and C leave A, B, C, D, row 2 is met first,
        // the run grows back to row 1, and the walk goes on at row 0.
        int first = row;
        while (first > 0 && !after.contains(before[first - 1]))
            --first;
        beginRemoveRows({}, first, row);
        m_sections.remove(first, row - first + 1);
        // Kept in step with m_sections, because the loop reads it by section row and the set of
        // kept keys is made from it afterwards.
        before.remove(first, row - first + 1);
        // Must come before the end call, on which views start asking for parents and rows again;
        // with the old map, child indexes would lead to the wrong section.
        reindex();
        endRemoveRows();
        row = first - 1;
    }

    // The sections that stay now stand in their new order; new ones go in
    // at their places, in ascending order.
    const QSet<QString> kept(before.begin(), before.end());
    for (int row = 0; row < next.size(); ++row) {
        const QString key = sectionKey(next[row].kind, next[row].id);
        if (kept.contains(key)) {
            // The section keeps its serial, so the indexes of the rows that stay in it remain
            // usable.
            applyItems(row, std::move(next[row].items));
            Section &section = m_sections[row];
            if (section.name != next[row].name) {
                section.name = next[row].name;
                Q_EMIT dataChanged(index(row, 0), index(row, 0), {Qt::DisplayRole});
            }
            continue;
        }
        beginInsertRows({}, row, row);
        next[row].serial = m_nextSerial++;
        m_sections.insert(row, std::move(next[row]));
        reindex();
        endInsertRows();
    }
}

// Rows are matched by id and handled in three ways: only removals, only insertions, or a fresh
// start for this section alone. Equal lists take the first way, where nothing is removed and each
// row is just checked for changes.
void SessionListModel::applyItems(int row, QList<Item> next)
{
    Section &section = m_sections[row];
    QList<Item> &items = section.items;
    const QModelIndex parent = index(row, 0);

    // A row that stays may stand for another source position (or, the
    // footer, another count): announced, not moved.
    const auto update = [&](int at, const Item &fresh) {
        Item &item = items[at];
        // The footer's item is the same from one build to the next, as data() counts its text from
        // the archived hits, so it is announced whenever it stays.
        if (item.source != fresh.source || item.kind != fresh.kind || item.kind == RowKind::moreFooter) {
            item = fresh;
            Q_EMIT dataChanged(index(at, 0, parent), index(at, 0, parent));
        }
    };
    const auto subsequence = [](const QList<Item> &part, const QList<Item> &whole) {
        // One walk through the longer list, moving on in the shorter at each match. a, c is found
        // in a, b, c; c, a is not, since no a follows the c. An empty part is found in anything.
        qsizetype j = 0;
        for (qsizetype i = 0; i < whole.size() && j < part.size(); ++i)
            if (whole[i].id == part[j].id)
                ++j;
        return j == part.size();
    };

    // Typing narrows the list: rows only go, the rest keep their order.
    if (next.size() <= items.size() && subsequence(next, items)) {
        std::vector<bool> keep(size_t(items.size()), false);
        for (qsizetype i = 0, j = 0; i < items.size() && j < next.size(); ++i)
            if (items[i].id == next[j].id) {
                keep[size_t(i)] = true;
                ++j;
            }
        // Backwards, so that removing a run leaves the positions still to be visited, and their
        // marks in keep, valid.
        for (int i = int(items.size()) - 1; i >= 0;) {
            if (keep[size_t(i)]) {
                --i;
                continue;
            }
            int first = i;
            while (first > 0 && !keep[size_t(first - 1)])
                --first;
            beginRemoveRows(parent, first, i);
            items.remove(first, i - first + 1);
            endRemoveRows();
            i = first - 1;
        }
        // What is left now matches the new list id for id, so equal positions mean the same row.
        for (int i = 0; i < next.size(); ++i)
            update(i, next[i]);
        return;
    }

    // Deleting a character widens it: rows only come.
    if (subsequence(items, next)) {
        for (int j = 0; j < next.size();) {
            if (j < items.size() && items[j].id == next[j].id) {
                update(j, next[j]);
                ++j;
                continue;
            }
            int last = j;
            // Extends the run of new rows up to the next one already present. From b to a, b, c,
            // the run at 0 stops before b, b is updated at 1, and c goes in at 2.
            while (last + 1 < next.size() && !(j < items.size() && items[j].id == next[last + 1].id))
                ++last;
            beginInsertRows(parent, j, last);
            // The blank rows are filled before the insertion is reported as finished, so views do
            // not read them empty.
            items.insert(j, last - j + 1, Item{});
            for (int k = j; k <= last; ++k)
                items[k] = next[k];
            endInsertRows();
            j = last + 1;
        }
        return;
    }

    // Otherwise the order moved (a date changed): the section's rows start over.
    if (!items.isEmpty()) {
        beginRemoveRows(parent, 0, int(items.size()) - 1);
        items.clear();
        endRemoveRows();
    }
    if (!next.isEmpty()) {
        beginInsertRows(parent, 0, int(next.size()) - 1);
        items = std::move(next);
        endInsertRows();
    }
}

// Maps serials to current rows, and has to run after each change to the order or number of
// sections. If the sections with serials 4, 7, 9 lose the first, 7 now leads to row 0 and 9 to row
// 1.
void SessionListModel::reindex()
{
    m_sectionRow.clear();
    m_sectionRow.reserve(m_sections.size());
    for (int row = 0; row < m_sections.size(); ++row)
        m_sectionRow.insert(m_sections[row].serial, row);
}

void SessionListModel::emitExpandedChanged()
{
    if (!m_sections.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_sections.size()) - 1, 0), {ExpandedRole});
}

// Null for an invalid index and for a session row. The row is used directly, so the index must
// belong to this model and be current.
const SessionListModel::Section *SessionListModel::sectionOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() != 0)
        return nullptr;
    return &m_sections[index.row()];
}

const SessionListModel::Item *SessionListModel::itemOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() == 0)
        return nullptr;
    // A serial whose section has been removed is not in the map and gives -1, so the index
    // resolves to nothing.
    const int row = m_sectionRow.value(index.internalId(), -1);
    if (row < 0 || index.row() >= m_sections[row].items.size())
        return nullptr;
    return &m_sections[row].items[index.row()];
}

std::optional<SidebarSession> SessionListModel::session(const QModelIndex &index) const
{
    const Item *item = itemOf(index);
    if (!item)
        return std::nullopt;
    switch (item->kind) {
    case RowKind::liveRow: {
        // Built from the entry's own pointer and id, without reading the model, since the pointer
        // can be null; data() checks it too before use.
        const SidebarLiveEntry &entry = m_sources.live[item->source];
        return SidebarSession{SidebarSession::Live{entry.model, entry.id}};
    }
    case RowKind::savedRow:
        return SidebarSession::saved(m_sources.recent[item->source]);
    case RowKind::archivedRow:
        return SidebarSession::saved(m_sources.archived[item->source]);
    default:
        return std::nullopt;
    }
}

SessionListModel::RowKind SessionListModel::kind(const QModelIndex &index) const
{
    if (const Section *section = sectionOf(index))
        return section->kind;
    if (const Item *item = itemOf(index))
        return item->kind;
    // An index that leads to nothing also answers noMatches, so this value alone does not prove
    // that such a section exists.
    return RowKind::noMatches;
}

// Empty for the archived and "no matches" sections and for session rows, not just for an invalid
// index.
QString SessionListModel::folderID(const QModelIndex &index) const
{
    const Section *section = sectionOf(index);
    return section ? section->id : QString();
}

// Finds rows that are in the model now: a session hidden by the search or beyond the archived cap
// gives an invalid index. The footer is skipped because its null id would match a null argument.
QModelIndex SessionListModel::indexOfRow(const QUuid &id) const
{
    for (int row = 0; row < m_sections.size(); ++row) {
        const QList<Item> &items = m_sections[row].items;
        for (int i = 0; i < items.size(); ++i)
            if (items[i].kind != RowKind::moreFooter && items[i].id == id)
                return createIndex(i, 0, m_sections[row].serial);
    }
    return {};
}

// The kind is compared as well because the archived section's id is empty, and looking up an empty
// id must not land on it.
QModelIndex SessionListModel::indexOfFolder(const QString &id) const
{
    for (int row = 0; row < m_sections.size(); ++row)
        if (m_sections[row].kind == RowKind::folderSection && m_sections[row].id == id)
            return createIndex(row, 0, quintptr(0));
    return {};
}

QModelIndex SessionListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_sections.size() ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    // A session row as parent gives no section, which keeps the tree at two levels.
    const Section *section = sectionOf(parent);
    if (!section || row >= section->items.size())
        return {};
    return createIndex(row, 0, section->serial);
}

QModelIndex SessionListModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    const int row = m_sectionRow.value(child.internalId(), -1);
    return row < 0 ? QModelIndex() : createIndex(row, 0, quintptr(0));
}

int SessionListModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_sections.size());
    const Section *section = sectionOf(parent);
    return section ? int(section->items.size()) : 0;
}

int SessionListModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant SessionListModel::data(const QModelIndex &index, int role) const
{
    if (const Section *section = sectionOf(index)) {
        switch (role) {
        case Qt::DisplayRole:
            return section->name;
        case Qt::ToolTipRole:
            return section->kind == RowKind::folderSection ? QVariant(section->id) : QVariant();
        case KindRole:
            return QVariant::fromValue(section->kind);
        case IdRole:
            return section->id;
        case ExpandedRole:
            if (section->kind == RowKind::folderSection)
                return folderExpanded(section->id);
            // The "no matches" section has nothing to collapse and reports itself expanded.
            return section->kind == RowKind::archivedSection ? archivedExpanded() : true;
        case NewSessionButtonRole:
            // The button starts a session in its folder, so a section without a folder id does not
            // offer it.
            return section->kind == RowKind::folderSection && !section->id.isEmpty();
        default:
            return {};
        }
    }
    const Item *item = itemOf(index);
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (item->kind) {
        case RowKind::liveRow:
            return m_sources.live[item->source].title;
        case RowKind::savedRow:
            return m_sources.recent[item->source].title;
        case RowKind::archivedRow:
            return m_sources.archived[item->source].title;
        default:
            // Reached by the footer alone. The count is taken from the current hits on each read,
            // not kept in the item.
            return u"+"_s + QString::number(m_archivedHits.size() - archivedRowCap) + u" more — refine search"_s;
        }
    case KindRole:
        return QVariant::fromValue(item->kind);
    case IdRole:
        return item->kind == RowKind::moreFooter ? QVariant() : QVariant::fromValue(item->id);
    case ShowFolderRole:
        // Archived rows from different folders share one section, so they must name their folder;
        // other rows stand under theirs.
        return item->kind == RowKind::archivedRow;
    case Qt::AccessibleTextRole: {
        // What a screen reader says of a row: "title, status, time"; a row
        // that cannot be opened says so in place of its status.
        const auto spoken = [](const QString &title, const QString &status, const QDateTime &time) {
            return title + u", "_s + status + u", "_s + QLocale().toString(time.toLocalTime(), QLocale::ShortFormat);
        };
        const QString unreadable = u"can't be read"_s;
        const auto stored = [&](const SessionSummary &summary, const QString &status) {
            return spoken(summary.title, m_sources.unreadable.contains(summary.id) ? unreadable : status,
                          summary.updatedAt);
        };
        switch (item->kind) {
        case RowKind::liveRow: {
            const SidebarLiveEntry &entry = m_sources.live[item->source];
            const bool running = entry.model && entry.model->isRunning();
            const bool failed = entry.model && entry.model->loadFailure();
            // A failed load outranks running, and an entry whose model is gone is read out as
            // idle.
            return spoken(entry.title, failed ? unreadable : running ? u"running"_s : u"idle"_s,
                          m_sources.storedDates.value(entry.sessionID, entry.createdAt));
        }
        case RowKind::savedRow:
            return stored(m_sources.recent[item->source], u"saved"_s);
        case RowKind::archivedRow:
            return stored(m_sources.archived[item->source], u"archived"_s);
        default:
            return data(index, Qt::DisplayRole);
        }
    }
    default:
        return {};
    }
}

// Takes the expanded state of folder and archived sections and refuses everything else. The
// setters store the value and emit dataChanged themselves, so nothing is emitted here.
bool SessionListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const Section *section = sectionOf(index);
    if (!section || role != ExpandedRole)
        return false;
    if (section->kind == RowKind::folderSection)
        setFolderExpanded(section->id, value.toBool());
    else if (section->kind == RowKind::archivedSection)
        setArchivedExpanded(value.toBool());
    else
        return false;
    return true;
}

QHash<int, QByteArray> SessionListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(KindRole, "kind");
    names.insert(IdRole, "rowId");
    names.insert(ExpandedRole, "expanded");
    names.insert(NewSessionButtonRole, "newSessionButton");
    names.insert(ShowFolderRole, "showFolder");
    return names;
}

} // namespace pellox
