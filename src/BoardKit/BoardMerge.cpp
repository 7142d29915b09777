/*
 * Merges two edited copies of a board against their common base by walking all three JSON trees
 * together. mergeValue decides each value and hands objects to mergeObject and lists with ids to
 * mergeList, which both call it again for what they contain. The list of lost titles is passed
 * down only to the board's top-level cards.
 */
#include "BoardKit/BoardMerge.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>

namespace pellox::BoardMerge {

using namespace Qt::StringLiterals;

namespace {

// An empty array passes, so a list that one side has emptied can still be merged item by item.
bool isListById(const QJsonValue &value)
{
    if (!value.isArray())
        return false;
    const QJsonArray items = value.toArray();
    return std::all_of(items.begin(), items.end(), [](const QJsonValue &item) {
        return item.isObject() && item.toObject().value(u"id"_s).isString();
    });
}

QString idOf(const QJsonValue &item)
{
    return item.toObject().value(u"id"_s).toString();
}

QHash<QString, QJsonValue> byID(const QJsonArray &items)
{
    QHash<QString, QJsonValue> found;
    for (const QJsonValue &item : items)
        found.insert(idOf(item), item);
    return found;
}

QJsonValue mergeValue(const QJsonValue &base, const QJsonValue &mine, const QJsonValue &theirs, QStringList *lost);

QJsonObject mergeObject(const QJsonObject &base, const QJsonObject &mine, const QJsonObject &theirs, QStringList *lost)
{
    // Takes the keys of all three sides, so a member that one side added or removed is also
    // decided. A side without the key yields an undefined value, and an undefined outcome leaves
    // the member out.
    QStringList keys = base.keys() + mine.keys() + theirs.keys();
    keys.removeDuplicates();
    QJsonObject out;
    for (const QString &key : std::as_const(keys)) {
        // Only the board's own cards are named when lost.
        const QJsonValue value = mergeValue(base.value(key), mine.value(key), theirs.value(key),
                                            key == u"cards" ? lost : nullptr);
        if (!value.isUndefined())
            out.insert(key, value);
    }
    return out;
}

// In their order, then what only mine added, in mine's.
QJsonArray mergeList(const QJsonArray &base, const QJsonArray &mine, const QJsonArray &theirs, QStringList *lost)
{
    const QHash<QString, QJsonValue> before = byID(base);
    const QHash<QString, QJsonValue> here = byID(mine);
    const QHash<QString, QJsonValue> there = byID(theirs);
    QJsonArray out;
    // With base [A, B], mine [A, B, C] and theirs [B, A, D], this loop gives B, A, D and the next
    // one appends C.
    for (const QJsonValue &item : theirs) {
        const QString id = idOf(item);
        if (here.contains(id))
            out.append(mergeValue(before.value(id), here.value(id), item, nullptr));
        else if (!before.contains(id))
            out.append(item); // added there
        // else removed here: it stays removed.
    }
    for (const QJsonValue &item : mine) {
        const QString id = idOf(item);
        if (there.contains(id))
            continue;
        if (!before.contains(id)) {
            out.append(item); // added here
            continue;
        }
        // Removed there: a change made here has nothing to go to.
        if (lost && item != before.value(id))
            lost->append(item.toObject().value(u"title"_s).toString());
    }
    return out;
}

QJsonValue mergeValue(const QJsonValue &base, const QJsonValue &mine, const QJsonValue &theirs, QStringList *lost)
{
    // The order of these tests matters: the one-sided cases come first, so everything below deals
    // with values that both sides changed differently. With base "x", mine "x" and theirs "z" the
    // result is "z"; had mine been "y", it would be "y".
    if (mine == base)
        return theirs;
    if (theirs == base || theirs == mine)
        return mine;
    if (mine.isObject() && theirs.isObject())
        return mergeObject(base.toObject(), mine.toObject(), theirs.toObject(), nullptr);
    // A missing base counts as an empty list, so when both sides introduced the list, the items of
    // both are kept.
    if (isListById(mine) && isListById(theirs) && (base.isUndefined() || isListById(base)))
        return mergeList(base.toArray(), mine.toArray(), theirs.toArray(), lost);
    return mine;
}

} // namespace

Result merged(const QJsonObject &base, const QJsonObject &mine, const QJsonObject &theirs)
{
    Result result;
    result.board = mergeObject(base, mine, theirs, &result.lostCards);
    return result;
}

} // namespace pellox::BoardMerge
