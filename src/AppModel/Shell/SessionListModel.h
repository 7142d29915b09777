#pragma once

#include "AppModel/Shell/SidebarSession.h"
#include "SessionStore/SessionSummary.h"
#include "SessionStore/SidebarGrouping.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace pellox {

class AgentViewModel;
class SettingsStore;

// One open session as the session list sees it, taken whenever the
// workspace publishes a change.
struct SidebarLiveEntry {
    AgentViewModel *model = nullptr;
    QUuid id;        // the view model's
    QUuid sessionID; // the stored session's
    QString title;
    // The repository folder of a session isolated in a worktree, else its working folder.
    QString directory;
    QDateTime createdAt;
    bool isIsolated = false;

    static SidebarLiveEntry of(const AgentViewModel &model);
};

// The sessions tab of the sidebar as a tree: folder sections (open sessions
// and stored ones that are neither open nor archived, grouped by folder,
// newest first), then the archived section (at most 50 rows and a "+N more"
// line), then, when a search matches nothing, the no-match line. The search
// text filters every list; while it is not empty every section reads open.
// Changes are applied as row removals and insertions where the order of the
// remaining rows allows it, else as a reset.
class SessionListModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    // Every row kind; the delegate paints by it.
    enum class RowKind { folderSection, archivedSection, noMatches, liveRow, savedRow, archivedRow, moreFooter };
    Q_ENUM(RowKind)

    enum Role {
        KindRole = Qt::UserRole + 1, // RowKind
        IdRole,                      // QUuid of a row; QString folder id of a folder section
        ExpandedRole,                // bool, sections; writable
        NewSessionButtonRole,        // bool: the folder section has a "plus"
        ShowFolderRole,              // bool: the row's caption names its folder
    };

    static constexpr int archivedRowCap = 50;
    static constexpr auto collapsedFoldersKey = "pellox.collapsedFolders";
    static constexpr auto archivedCollapsedKey = "pellox.archivedCollapsed";

    // What the list shows, from the workspace: the open sessions, the stored
    // ones not open (recent, archived), the updatedAt of every stored session
    // and the stored sessions whose files do not read.
    struct Sources {
        QList<SidebarLiveEntry> live;
        QList<SessionSummary> recent;
        QList<SessionSummary> archived;
        QHash<QUuid, QDateTime> storedDates;
        QSet<QUuid> unreadable;
    };

    // Reads the collapse state from `settings` once, here.
    explicit SessionListModel(SettingsStore &settings, QObject *parent = nullptr);

    // New sources: the rows that stay are announced as changed too (a title
    // may have changed in place).
    void setSources(Sources sources);
    // Every row's content may have changed (pull-request states, artifact
    // counts): announces all rows, keeping the structure.
    void announceRows();
    // One session's row may show something else (its status, activity,
    // badges): announces that row alone.
    void announceRow(const QUuid &id);
    const Sources &sources() const { return m_sources; }
    const QString &searchText() const { return m_search; }
    void setSearchText(const QString &text);

    // The three lists after the search filter, in their order.
    QList<AgentViewModel *> filteredLive() const;
    QList<SessionSummary> filteredRecent() const;
    QList<SessionSummary> filteredArchived() const;
    const QList<SidebarLiveEntry> filteredLiveEntries() const;

    // The folder sections of the given filtered lists, in display order.
    QList<SidebarGrouping::Folder<SidebarSession>> activeFolders(const QList<AgentViewModel *> &live,
                                                                 const QList<SessionSummary> &recent) const;

    // A folder section's disclosure: open during a search, else unless
    // collapsed. Setting it records the choice and stores the whole set.
    bool folderExpanded(const QString &id) const;
    void setFolderExpanded(const QString &id, bool expanded);
    // Opens a collapsed section (and stores the set); nothing otherwise.
    void expandFolder(const QString &id);
    const QSet<QString> &collapsedFolders() const { return m_collapsedFolders; }

    bool archivedExpanded() const;
    void setArchivedExpanded(bool expanded);
    bool archivedCollapsed() const { return m_archivedCollapsed; }

    // The archived section of a filtered archived list: none when empty; the
    // first 50 rows and, past that, the "+N more — refine search" line.
    struct ArchivedSection {
        QList<SessionSummary> rows;
        std::optional<QString> footer;
    };
    std::optional<ArchivedSection> archivedSection(const QList<SessionSummary> &archived) const;

    // A search that matched nothing in any list.
    bool noSessionMatches(const QList<AgentViewModel *> &live, const QList<SessionSummary> &recent,
                          const QList<SessionSummary> &archived) const;
    // The no-match line's text, while it shows.
    std::optional<QString> noMatchText() const;

    // The row at an index: none for sections and the lines.
    std::optional<SidebarSession> session(const QModelIndex &index) const;
    RowKind kind(const QModelIndex &index) const;
    // The folder id of a folder section.
    QString folderID(const QModelIndex &index) const;
    // The index of a row by its identity, or of a folder section by its id.
    QModelIndex indexOfRow(const QUuid &id) const;
    QModelIndex indexOfFolder(const QString &id) const;

    // QAbstractItemModel.
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Item {
        RowKind kind = RowKind::savedRow;
        int source = -1; // index into live, recent or archived; -1 for the footer
        QUuid id;        // the row's identity; null for the footer
    };
    struct Section {
        RowKind kind = RowKind::folderSection;
        QString id;   // folder path; "" for "No folder"
        QString name; // shown
        QList<Item> items;
        quintptr serial = 0; // children's internal id, stable across moves
    };
    // Element of the fold: which list and where.
    struct Entry {
        bool live = false;
        int source = -1;
    };

    QDateTime liveDate(const SidebarLiveEntry &entry) const;
    QList<Section> buildSections();
    void apply(QList<Section> next);
    void applyItems(int row, QList<Item> next);
    void reindex();
    void refilter();
    void emitExpandedChanged();
    void storeCollapsedFolders();
    const Section *sectionOf(const QModelIndex &index) const;
    const Item *itemOf(const QModelIndex &index) const;

    SettingsStore &m_settings;
    Sources m_sources;
    QString m_search;
    // The texts each entry is searched by, taken once per source change.
    QList<QStringList> m_liveFields, m_recentFields, m_archivedFields;
    QList<int> m_liveHits, m_recentHits, m_archivedHits;
    QSet<QString> m_collapsedFolders;
    bool m_archivedCollapsed = false;
    QList<Section> m_sections;
    QHash<quintptr, int> m_sectionRow;
    quintptr m_nextSerial = 1;
};

} // namespace pellox
