/*
 * Keeps the transcript rows in one list and reports each change to the attached views. Every
 * change to the list is made between Qt's begin and end calls or is followed by dataChanged, and
 * changed() comes last, when the list is already in its new state. Reading goes through data(),
 * which answers one role of one row at a time.
 */
#include "AppModel/Session/TranscriptModel.h"

#include <algorithm>

namespace pellox {

using namespace Qt::StringLiterals;

TranscriptModel::TranscriptModel(QObject *parent) : QAbstractListModel(parent) {}

qsizetype TranscriptModel::rowOf(const QUuid &id) const
{
    // Scans from the front, so the cost grows with the transcript. The row found is good only
    // until rows before it are inserted or removed.
    const auto it = std::find_if(m_items.cbegin(), m_items.cend(), [&](const TranscriptItem &item) { return item.id == id; });
    return it == m_items.cend() ? -1 : qsizetype(it - m_items.cbegin());
}

qsizetype TranscriptModel::append(TranscriptItem item)
{
    const qsizetype row = m_items.size();
    insert(row, std::move(item));
    return row;
}

void TranscriptModel::insert(qsizetype row, TranscriptItem item)
{
    // A row equal to the size is allowed and means the end, which is how append uses it.
    Q_ASSERT(row >= 0 && row <= m_items.size());
    // Views must hear of the insertion before the list changes, so that they can adjust their
    // persistent indexes.
    beginInsertRows({}, int(row), int(row));
    m_items.insert(row, std::move(item));
    endInsertRows();
    Q_EMIT changed();
}

void TranscriptModel::replace(qsizetype row, TranscriptItem item)
{
    // The whole item is exchanged, its id included: afterwards rowOf finds the new id and no
    // longer the old one, unless they are equal.
    change(row, [&item](TranscriptItem &current) { current = std::move(item); });
}

void TranscriptModel::remove(qsizetype row, qsizetype count)
{
    Q_ASSERT(row >= 0 && count >= 0 && row + count <= m_items.size());
    // An empty range would give Qt a last row before the first, so nothing is removed and no
    // signal is sent.
    if (count == 0)
        return;
    // Qt takes the last row inclusively: row 3 with count 2 announces rows 3 to 4.
    beginRemoveRows({}, int(row), int(row + count - 1));
    m_items.remove(row, count);
    endRemoveRows();
    Q_EMIT changed();
}

void TranscriptModel::reset(QList<TranscriptItem> items)
{
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
    Q_EMIT changed();
}

void TranscriptModel::rowChanged(qsizetype row)
{
    const QModelIndex changedIndex = index(int(row));
    // Without a list of roles the signal means that any role of the row may have changed, so
    // callers need not say what they edited.
    Q_EMIT dataChanged(changedIndex, changedIndex);
    Q_EMIT changed();
}

int TranscriptModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_items.size());
}

namespace {

// A row as a screen reader says it: who speaks, then what is said; other rows
// their title, then their text.
QString spokenText(const TranscriptItem &item)
{
    // Line breaks and runs of blanks become single spaces, so the row is spoken as one sentence.
    const QString body = item.body.simplified();
    QString lead;
    switch (item.kind) {
    case TranscriptItem::Kind::user: lead = u"You"_s; break;
    case TranscriptItem::Kind::assistant: lead = u"Assistant"_s; break;
    default: lead = item.title.simplified(); break;
    }
    // An assistant row that failed with "no reply" is spoken as "Assistant, error: no reply", an
    // untitled result row as "Error, no reply".
    if (item.isError)
        lead = lead.isEmpty() ? u"Error"_s : lead + u", error"_s;
    if (lead.isEmpty())
        return body;
    if (body.isEmpty())
        return lead;
    return lead + (item.kind == TranscriptItem::Kind::user || item.kind == TranscriptItem::Kind::assistant ? u": "_s
                                                                                                        : u", "_s)
           + body;
}

} // namespace

QVariant TranscriptModel::data(const QModelIndex &index, int role) const
{
    // The row is checked against the current size, so an index kept from a longer transcript gives
    // an empty value.
    if (!index.isValid() || index.parent().isValid() || index.row() >= m_items.size())
        return {};
    const TranscriptItem &item = m_items.at(index.row());
    switch (role) {
    case IdRole: return item.id;
    case KindRole: return int(item.kind);
    case KindNameRole: return toString(item.kind);
    case TitleRole: return item.title;
    case Qt::DisplayRole:
    case BodyRole: return item.body;
    case Qt::AccessibleTextRole: return spokenText(item);
    case IsErrorRole: return item.isError;
    case IsAsideRole: return item.isAside;
    case IsCollapsedRole: return item.isCollapsed;
    case AttachmentCountRole: return int(item.attachments.size());
    case OutputCountRole: return int(item.outputs.size());
    case StepCountRole: return int(item.steps.size());
    case RunningStepRole:
        return std::any_of(item.steps.cbegin(), item.steps.cend(), [](const ActivityStep &step) { return step.running; });
    case HasPreviewRole: return item.preview.has_value();
    case TodoCountRole: return int(item.todos.size());
    case SubagentCountRole: return int(item.subagents.size());
    // The pointer leads into m_items and copies nothing; inserting, removing or resetting rows can
    // move or destroy the item behind it.
    case ItemRole: return QVariant::fromValue(&item);
    default: return {};
    }
}

QHash<int, QByteArray> TranscriptModel::roleNames() const
{
    // This replaces Qt's default names, so a role left out, such as the accessible text, can be
    // reached only by its number.
    return {
        {Qt::DisplayRole, "display"},
        {IdRole, "id"},
        {KindRole, "kind"},
        {KindNameRole, "kindName"},
        {TitleRole, "title"},
        {BodyRole, "body"},
        {IsErrorRole, "isError"},
        {IsAsideRole, "isAside"},
        {IsCollapsedRole, "isCollapsed"},
        {AttachmentCountRole, "attachmentCount"},
        {OutputCountRole, "outputCount"},
        {StepCountRole, "stepCount"},
        {RunningStepRole, "runningStep"},
        {HasPreviewRole, "hasPreview"},
        {TodoCountRole, "todoCount"},
        {SubagentCountRole, "subagentCount"},
        {ItemRole, "item"},
    };
}

} // namespace pellox
