#include "NotebookKit/Cell.h"

#include "Support/RecordFields.h"
#include "NotebookKit/StoredForm.h"
#include "Support/Dates.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "Support/Text.h"

namespace pellox {

namespace {

constexpr const char *cellRecord = "cell";

[[noreturn]] void wrongType(const char *key, const QString &expected)
{
    throw DecodeError(QStringLiteral("%1: \"%2\" must be %3").arg(QLatin1String(cellRecord), QLatin1String(key), expected));
}

} // namespace

bool operator==(const CellKind::Custom &a, const CellKind::Custom &b)
{
    return Text::canonicallyEqual(a.name, b.name);
}

const QString *CellKind::asCustom() const noexcept
{
    const auto *custom = std::get_if<Custom>(&value);
    return custom ? &custom->name : nullptr;
}

QJsonObject CellKind::toJson() const
{
    const QString name = toString(kind());
    if (const QString *customName = asCustom())
        return StoredForm::writeCase(name, *customName);
    return StoredForm::writeCase(name);
}

CellKind CellKind::fromJson(const QJsonValue &json)
{
    const auto [kind, caseValue] = StoredForm::unionCase<Kind>(json);
    if (kind == Kind::custom) {
        const QJsonValue name = StoredForm::caseData(caseValue);
        if (!name.isString())
            throw DecodeError(QStringLiteral("Expected a string for key \"_0\" of a custom cell kind."));
        return custom(name.toString());
    }
    // The cases without data hold an empty object; what is inside is not read.
    StoredForm::object(caseValue, QLatin1String("a cell kind's value"));
    switch (kind) {
    case Kind::code:
        return code();
    case Kind::markdown:
        return markdown();
    case Kind::richDoc:
        return richDoc();
    case Kind::diff:
        return diff();
    case Kind::subagents:
        return subagents();
    case Kind::custom:
        break;
    }
    Q_UNREACHABLE();
    return code();
}

QJsonObject Cell::toJson() const
{
    QJsonObject json{
        {QLatin1String("id"), Ids::uuidText(id)},
        {QLatin1String("kind"), kind.toJson()},
        {QLatin1String("source"), source},
        {QLatin1String("outputs"), Output::toJson(outputs)},
        {QLatin1String("metadata"), JSONValue::toJson(metadata)},
    };
    if (language)
        json.insert(QLatin1String("language"), toString(*language));
    if (createdAt)
        json.insert(QLatin1String("createdAt"), Dates::toIso8601(*createdAt));
    return json;
}

Cell Cell::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        throw DecodeError(QStringLiteral("%1: expected an object").arg(QLatin1String(cellRecord)));
    const QJsonObject object = json.toObject();

    Cell cell;
    const QString idText = RecordFields::requiredString(object, "id", cellRecord);
    const auto id = Ids::parseUuid(idText);
    if (!id)
        wrongType("id", QStringLiteral("a UUID, not \"%1\"").arg(idText));
    cell.id = *id;

    cell.kind = CellKind::fromJson(RecordFields::requiredValue(object, "kind", cellRecord));
    cell.source = RecordFields::requiredString(object, "source", cellRecord);

    cell.language = RecordFields::optionalCase<Language>(object, "language", cellRecord);

    cell.outputs = Output::listFromJson(RecordFields::requiredValue(object, "outputs", cellRecord));

    const QJsonValue metadata = RecordFields::requiredValue(object, "metadata", cellRecord);
    if (!metadata.isObject())
        wrongType("metadata", QStringLiteral("an object"));
    cell.metadata = JSONValue::objectFromJson(metadata.toObject());

    if (const auto createdAt = RecordFields::optionalString(object, "createdAt", cellRecord)) {
        cell.createdAt = Dates::fromIso8601(*createdAt);
        if (!cell.createdAt)
            wrongType("createdAt", QStringLiteral("an ISO 8601 date, not \"%1\"").arg(*createdAt));
    }
    return cell;
}

bool operator==(const Cell &a, const Cell &b)
{
    // Metadata compares as a JSON object, so its keys compare as Unicode text.
    return a.id == b.id && a.kind == b.kind && Text::canonicallyEqual(a.source, b.source)
        && a.language == b.language && a.outputs == b.outputs
        && JSONValue::object(a.metadata) == JSONValue::object(b.metadata) && a.createdAt == b.createdAt;
}

} // namespace pellox
