#pragma once

#include "AppModel/Session/TranscriptItem.h"

#include <QAbstractListModel>
#include <QList>
#include <utility>

namespace pellox {

// A session's transcript. It changes only through the operations below, each
// of which tells attached views exactly which rows changed (rows inserted,
// one row's data changed, rows removed, a reset), so one streamed row costs
// one row update however long the transcript is. `changed()` follows every
// operation, for observers of the transcript as a whole.
class TranscriptModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // QUuid
        KindRole,                  // TranscriptItem::Kind as int
        KindNameRole,              // the kind's raw value
        TitleRole,
        BodyRole, // also Qt::DisplayRole
        IsErrorRole,
        IsAsideRole,
        IsCollapsedRole,
        AttachmentCountRole,
        OutputCountRole,
        StepCountRole,
        RunningStepRole,  // an activity row with a step still running
        HasPreviewRole,
        TodoCountRole,
        SubagentCountRole,
        ItemRole, // const TranscriptItem *, valid until the row next changes
    };

    explicit TranscriptModel(QObject *parent = nullptr);

    // Reading.
    const QList<TranscriptItem> &items() const { return m_items; }
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const TranscriptItem &at(qsizetype row) const { return m_items.at(row); }
    // The row of the item with `id`, or -1.
    qsizetype rowOf(const QUuid &id) const;

    // Changing. Rows out of range are a programming error (asserted).
    // Appends and returns the new row.
    qsizetype append(TranscriptItem item);
    void insert(qsizetype row, TranscriptItem item);
    // Changes one row in place: `edit(TranscriptItem &)`.
    template<typename Edit>
    void change(qsizetype row, Edit &&edit)
    {
        Q_ASSERT(row >= 0 && row < m_items.size());
        std::forward<Edit>(edit)(m_items[row]);
        rowChanged(row);
    }
    // Puts `item` in the place of the row (the usage notice becoming the usage row).
    void replace(qsizetype row, TranscriptItem item);
    void remove(qsizetype row, qsizetype count = 1);
    // Replaces every row (loading, clearing).
    void reset(QList<TranscriptItem> items = {});

    // QAbstractListModel
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void changed();

private:
    void rowChanged(qsizetype row);

    QList<TranscriptItem> m_items;
};

} // namespace pellox

Q_DECLARE_METATYPE(const pellox::TranscriptItem *)
