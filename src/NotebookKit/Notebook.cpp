#include "NotebookKit/Notebook.h"

#include "Support/RecordFields.h"
#include "Support/Error.h"
#include "Support/Ids.h"

#include <QJsonArray>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

constexpr const char *notebookRecord = "notebook";
constexpr const char *metadataRecord = "notebook metadata";

} // namespace

QJsonObject NotebookMetadata::toJson() const
{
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

QJsonObject Notebook::toJson() const
{
    QJsonArray cellArray;
    for (const Cell &cell : cells)
        cellArray.append(cell.toJson());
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

    notebook.metadata = NotebookMetadata::fromJson(RecordFields::requiredValue(object, "metadata", notebookRecord));

    const QList<FieldValue> cellArray = RecordFields::requiredArray(object, "cells", notebookRecord);
    notebook.cells.reserve(cellArray.size());
    for (const FieldValue &cell : cellArray)
        notebook.cells.append(Cell::fromJson(cell));
    notebook.unknownMembers = RecordFields::unknownMembers(object, {"id", "metadata", "cells"});
    return notebook;
}

bool operator==(const Notebook &a, const Notebook &b)
{
    return a.id == b.id && a.metadata == b.metadata && a.cells == b.cells && a.unknownMembers == b.unknownMembers;
}

} // namespace pellox
