#include "NotebookKit/Notebook.h"

#include "Support/RecordFields.h"
#include "Support/Error.h"
#include "Support/Ids.h"

#include <QJsonArray>

namespace pellox {

namespace {

constexpr const char *notebookRecord = "notebook";
constexpr const char *metadataRecord = "notebook metadata";

QJsonObject recordObject(const QJsonValue &json, const char *record)
{
    if (!json.isObject())
        throw DecodeError(QStringLiteral("%1: expected an object").arg(QLatin1String(record)));
    return json.toObject();
}

} // namespace

QJsonObject NotebookMetadata::toJson() const
{
    QJsonObject json{{QLatin1String("schemaVersion"), schemaVersion}};
    if (title)
        json.insert(QLatin1String("title"), *title);
    if (kernelSpec)
        json.insert(QLatin1String("kernelSpec"), *kernelSpec);
    return json;
}

NotebookMetadata NotebookMetadata::fromJson(const QJsonValue &json)
{
    const QJsonObject object = recordObject(json, metadataRecord);
    return NotebookMetadata{
        RecordFields::requiredInteger(object, "schemaVersion", metadataRecord),
        RecordFields::optionalString(object, "title", metadataRecord),
        RecordFields::optionalString(object, "kernelSpec", metadataRecord),
    };
}

bool operator==(const NotebookMetadata &a, const NotebookMetadata &b)
{
    return a.schemaVersion == b.schemaVersion && RecordFields::sameText(a.title, b.title)
        && RecordFields::sameText(a.kernelSpec, b.kernelSpec);
}

QJsonObject Notebook::toJson() const
{
    QJsonArray cellArray;
    for (const Cell &cell : cells)
        cellArray.append(cell.toJson());
    return QJsonObject{
        {QLatin1String("id"), Ids::uuidText(id)},
        {QLatin1String("metadata"), metadata.toJson()},
        {QLatin1String("cells"), cellArray},
    };
}

Notebook Notebook::fromJson(const QJsonValue &json)
{
    const QJsonObject object = recordObject(json, notebookRecord);

    Notebook notebook;
    const QString idText = RecordFields::requiredString(object, "id", notebookRecord);
    const auto id = Ids::parseUuid(idText);
    if (!id)
        throw DecodeError(QStringLiteral("%1: \"id\" must be a UUID, not \"%2\"").arg(QLatin1String(notebookRecord), idText));
    notebook.id = *id;

    notebook.metadata = NotebookMetadata::fromJson(RecordFields::requiredValue(object, "metadata", notebookRecord));

    const QJsonValue cells = RecordFields::requiredValue(object, "cells", notebookRecord);
    if (!cells.isArray())
        throw DecodeError(QStringLiteral("%1: \"cells\" must be an array").arg(QLatin1String(notebookRecord)));
    const QJsonArray cellArray = cells.toArray();
    notebook.cells.reserve(cellArray.size());
    for (const QJsonValue &cell : cellArray)
        notebook.cells.append(Cell::fromJson(cell));
    return notebook;
}

bool operator==(const Notebook &a, const Notebook &b)
{
    return a.id == b.id && a.metadata == b.metadata && a.cells == b.cells;
}

} // namespace pellox
