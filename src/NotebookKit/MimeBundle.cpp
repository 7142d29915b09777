/*
 * Looks up, replaces, compares and converts to JSON a table of values keyed by MIME type. Both
 * fromJson overloads end in the FieldValue one, which throws rather than return a partly read
 * bundle. Members beside "representations" are not carried here; Output keeps them when it reads a
 * bundle as one of its cases.
 */
#include "NotebookKit/MimeBundle.h"

#include "NotebookKit/StoredForm.h"
#include "Support/RecordFields.h"
#include "Support/Error.h"

namespace pellox {

using namespace Qt::StringLiterals;

std::optional<JSONValue> MimeBundle::representation(const QString &mimeType) const
{
    // An absent key gives none, while a stored JSON null still comes back as a value.
    const auto found = representations.constFind(mimeType);
    if (found == representations.constEnd())
        return std::nullopt;
    return found.value();
}

void MimeBundle::setRepresentation(const QString &mimeType, std::optional<JSONValue> value)
{
    if (value)
        representations.insert(mimeType, std::move(*value));
    else
        representations.remove(mimeType);
}

QJsonObject MimeBundle::toJson() const
{
    return QJsonObject{{u"representations"_s, JSONValue::toJson(representations)}};
}

MimeBundle MimeBundle::fromJson(const QJsonValue &json)
{
    return fromJson(FieldValue(json));
}

MimeBundle MimeBundle::fromJson(const FieldValue &json)
{
    const auto object = RecordFields::object(json, "MimeBundle");
    const auto representations = RecordFields::requiredValue(object, "representations", "MimeBundle");
    if (!representations.isObject())
        RecordFields::invalid("MimeBundle", "representations", u"an object"_s);
    return MimeBundle{JSONValue::objectFromJson(representations)};
}

bool operator==(const MimeBundle &a, const MimeBundle &b)
{
    // MIME types are matched as exact text; QHash's own == would also call
    // bundles sharing storage equal even when a value holds a NaN.
    if (a.representations.size() != b.representations.size())
        return false;
    // Walking one side is enough because the sizes match and keys are unique: {html, png} against
    // {html, svg} fails when png is not found.
    for (auto it = a.representations.begin(); it != a.representations.end(); ++it) {
        const auto found = b.representations.constFind(it.key());
        if (found == b.representations.constEnd() || !(found.value() == it.value()))
            return false;
    }
    return true;
}

} // namespace pellox
