#pragma once

#include "AppModel/Transcript/TranscriptGroups.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <optional>

namespace pellox {

class TranscriptModel;

// The transcript scroller's rows over a session's TranscriptModel: the
// welcome header while the transcript is fresh, the show-earlier button while
// the window hides items, then one row per group of the window. The source's
// row signals become the few row inserts, removals and changes they amount to
// (an append is one insert, a streamed flush one change), never a reset
// except when the source itself was reset.
class TranscriptGroupsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum class Entry { welcome, showEarlier, group };
    enum Role {
        // Rows of groups also answer every TranscriptModel role, for the
        // group's first item.
        EntryRole = Qt::UserRole + 100, // Entry as int
        GroupCountRole,                 // items in the group
        GroupItemsRole,                 // QList<const TranscriptItem *>, valid until the source next changes
        HiddenCountRole,                // of the show-earlier row
    };

    explicit TranscriptGroupsModel(TranscriptModel &source, QObject *parent = nullptr);

    bool showAllHistory() const { return m_showAll; }
    void setShowAllHistory(bool showAll);
    // Rows of groups exist only once the list has shown once.
    bool contentReady() const { return m_contentReady; }
    void setContentReady(bool ready);
    // Whether the welcome header can show at all (its icon loaded).
    void setWelcomeAvailable(bool available);
    // The session whose trace gets the "render" lines.
    void setTraceSession(const QUuid &session) { m_traceSession = session; }

    qsizetype hiddenCount() const;
    bool isFresh() const { return m_fresh; }
    // The group of a row, or none for the welcome and show-earlier rows.
    std::optional<TranscriptGroups::TranscriptGroup> groupAt(int row) const;
    QList<const TranscriptItem *> itemsAt(int row) const;
    Entry entryAt(int row) const { return m_entries.at(row).entry; }
    // The row of the group holding the item with `id`, or -1.
    int rowOfItem(const QUuid &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    // After every evaluation of the window (a source change or a setter).
    void evaluated();

private:
    struct Row {
        Entry entry = Entry::group;
        TranscriptGroups::TranscriptGroup group{};
        qsizetype hidden = 0;
        QUuid key() const;
    };
    QList<Row> evaluate() const;
    void refresh();
    void sourceReset();
    void noteDirty(const QModelIndex &top, const QModelIndex &bottom);
    qsizetype sourceRow(const Row &row) const;
    void traceBody() const;

    QPointer<TranscriptModel> m_source;
    QList<Row> m_entries;
    QSet<QUuid> m_dirty;
    bool m_showAll = false;
    bool m_contentReady = false;
    bool m_welcomeAvailable = false;
    bool m_fresh = true;
    QUuid m_traceSession;
};

} // namespace pellox

Q_DECLARE_METATYPE(QList<const pellox::TranscriptItem *>)
