/*
 * Reads, writes and compares a notebook while keeping what it cannot decode. Cells that fail to
 * decode go to a second list with the index they were read at; storedOrder merges the two lists
 * again, and toJson writes the cells in that order. entryAt works out the same merge for a single
 * place without building the list, so the two must change together. Both rely on unreadableCells
 * being in ascending position, which is how fromJson fills it.
 */
#include "NotebookKit/Notebook.h"

#include "Support/RecordFields.h"
#include "Support/Error.h"
#include "Support/Ids.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

constexpr const char *notebookRecord = "notebook";
constexpr const char *metadataRecord = "notebook metadata";

} // namespace

QJsonObject NotebookMetadata::toJson() const
{
    // Written as held, not reset to kCurrentSchemaVersion: a notebook read with version 2 is saved
    // with version 2.
    QJsonObject json{{u"schemaVersion"_s, schemaVersion}};
    if (title)
        json.insert(u"title"_s, *title);
    if (kernelSpec)
        json.insert(u"kernelSpec"_s, *kernelSpec);
    return RecordFields::withUnknownMembers(json, unknownMembers);
}

NotebookMetadata NotebookMetadata::fromJson(const QJsonValue &json)
{
    return fromJson(FieldValue(json));
}

NotebookMetadata NotebookMetadata::fromJson(const FieldValue &json)
{
    const FieldValue object = RecordFields::object(json, metadataRecord);
    // A higher schemaVersion is not refused here. The names passed to unknownMembers must match
    // the members read; one left out would be kept as unknown as well.
    return NotebookMetadata{
        RecordFields::requiredInteger(object, "schemaVersion", metadataRecord),
        RecordFields::optionalString(object, "title", metadataRecord),
        RecordFields::optionalString(object, "kernelSpec", metadataRecord),
        RecordFields::unknownMembers(object, {"schemaVersion", "title", "kernelSpec"}),
    };
}

bool operator==(const NotebookMetadata &a, const NotebookMetadata &b)
{
    return a.schemaVersion == b.schemaVersion && RecordFields::sameText(a.title, b.title)
        && RecordFields::sameText(a.kernelSpec, b.kernelSpec) && a.unknownMembers == b.unknownMembers;
}

QUuid UnreadableCell::rowID() const
{
    // Changing this namespace, or the text hashed below, changes the ID of every unreadable row.
    static const QUuid space = QUuid::fromString(u"3D6F0C52-2B8E-4B8B-9D35-7C1A2E4F9B60"_s);
    // QJsonDocument takes only an object or an array at its root, so the wrapping array lets a
    // stored string, number or null be serialized too.
    const QByteArray asRead = QJsonDocument(QJsonArray{stored}).toJson(QJsonDocument::Compact);
    // The position keeps identical damaged cells apart: at 1 and 3 the hashed texts begin with "1
    // " and "3 ".
    return QUuid::createUuidV5(space, QByteArray::number(position) + ' ' + asRead);
}

QList<Notebook::Entry> Notebook::storedOrder() const
{
    QList<Entry> order;
    order.reserve(cells.size() + unreadableCells.size());
    qsizetype cell = 0;
    qsizetype unreadable = 0;
    while (cell < cells.size() || unreadable < unreadableCells.size()) {
        // order.size() is the place being filled. With two cells and one unreadable at position 1,
        // place 0 takes cell 0, place 1 the unreadable one and place 2 cell 1. Once the readable
        // cells run out, a position further on no longer holds an entry back, so the rest follow
        // at once.
        const bool itsPlace = unreadable < unreadableCells.size()
            && (cell == cells.size() || unreadableCells.at(unreadable).position <= order.size());
        order.append(itsPlace ? Entry{true, unreadable++} : Entry{false, cell++});
    }
    return order;
}

std::optional<Notebook::Entry> Notebook::entryAt(qsizetype place) const
{
    if (place < 0)
        return std::nullopt;
    qsizetype next = 0;       // the next place in stored order
    qsizetype cellsUsed = 0;  // the readable cells placed before it
    // Each round covers a run of readable cells and the unreadable one that ends it. The run is
    // never negative, for a position already passed, and never longer than the cells left.
    for (qsizetype u = 0; u < unreadableCells.size(); ++u) {
        // The readable cells before this one, as storedOrder places them.
        const qsizetype before =
            std::min(cells.size() - cellsUsed, std::max<qsizetype>(0, unreadableCells.at(u).position - next));
        if (place < next + before)
            return Entry{false, cellsUsed + (place - next)};
        next += before;
        cellsUsed += before;
        if (place == next)
            return Entry{true, u};
        ++next;
    }
    // After the last unreadable cell only readable ones remain. In the example in storedOrder,
    // place 2 arrives with next 2 and cellsUsed 1 and gives cell 1; place 3 gives index 2, past
    // the end.
    const qsizetype cell = cellsUsed + (place - next);
    if (cell >= cells.size())
        return std::nullopt;
    return Entry{false, cell};
}

QJsonObject Notebook::toJson() const
{
    QJsonArray cellArray;
    for (const Entry &entry : storedOrder())
        cellArray.append(entry.unreadable ? unreadableCells.at(entry.index).stored : cells.at(entry.index).toJson());
    return RecordFields::withUnknownMembers(
        QJsonObject{
            {u"id"_s, Ids::uuidText(id)},
            {u"metadata"_s, metadata.toJson()},
            {u"cells"_s, cellArray},
        },
        unknownMembers);
}

Notebook Notebook::fromJson(const QJsonValue &json)
{
    return fromJson(FieldValue(json));
}

Notebook Notebook::fromJson(const FieldValue &json)
{
    const FieldValue object = RecordFields::object(json, notebookRecord);

    Notebook notebook;
    notebook.id = RecordFields::requiredUuid(object, "id", notebookRecord);

    // Read outside the try below, so metadata that does not decode fails the whole notebook.
    notebook.metadata = NotebookMetadata::fromJson(RecordFields::requiredValue(object, "metadata", notebookRecord));

    const QList<FieldValue> cellArray = RecordFields::requiredArray(object, "cells", notebookRecord);
    notebook.cells.reserve(cellArray.size());
    for (qsizetype i = 0; i < cellArray.size(); ++i) {
        // Only DecodeError is absorbed; any other exception leaves fromJson. Reading [good,
        // damaged, good] gives two cells and one unreadable entry with position 1.
        try {
            notebook.cells.append(Cell::fromJson(cellArray.at(i)));
        } catch (const DecodeError &error) {
            // One damaged cell costs only itself: the rest of the session opens.
            notebook.unreadableCells.append({i, cellArray.at(i).toJson(), error.description()});
        }
    }
    notebook.unknownMembers = RecordFields::unknownMembers(object, {"id", "metadata", "cells"});
    return notebook;
}

bool operator==(const Notebook &a, const Notebook &b)
{
    return a.id == b.id && a.metadata == b.metadata && a.cells == b.cells && a.unknownMembers == b.unknownMembers
        && a.unreadableCells == b.unreadableCells;
}

} // namespace pellox
