#include "NotebookKit/InteractivePayload.h"

#include "NotebookKit/StoredForm.h"
#include "Support/RecordFields.h"
#include "Support/Error.h"
#include "Support/Text.h"

namespace pellox {

namespace {

QString caseText(const QJsonValue &data, InteractiveContent::Kind kind)
{
    if (!data.isString())
        throw DecodeError(QStringLiteral("Expected a string for key \"_0\" of \"%1\".").arg(toString(kind)));
    return data.toString();
}

} // namespace

const QString *InteractiveContent::asInlineHTML() const noexcept
{
    const auto *content = std::get_if<InlineHTML>(&value);
    return content ? &content->html : nullptr;
}

const QString *InteractiveContent::asBundleRef() const noexcept
{
    const auto *content = std::get_if<BundleRef>(&value);
    return content ? &content->reference : nullptr;
}

QJsonObject InteractiveContent::toJson() const
{
    const QString name = toString(kind());
    switch (kind()) {
    case Kind::inlineHTML:
        return StoredForm::writeCase(name, *asInlineHTML());
    case Kind::bundleRef:
        return StoredForm::writeCase(name, *asBundleRef());
    case Kind::json:
        return StoredForm::writeCase(name, asJSON()->toJson());
    }
    return {};
}

InteractiveContent InteractiveContent::fromJson(const QJsonValue &stored)
{
    const auto [kind, caseValue] = StoredForm::unionCase<Kind>(stored);
    const auto data = StoredForm::caseData(caseValue);
    switch (kind) {
    case Kind::inlineHTML:
        return inlineHTML(caseText(data, kind));
    case Kind::bundleRef:
        return bundleRef(caseText(data, kind));
    case Kind::json:
        break;
    }
    return InteractiveContent::json(JSONValue::fromJson(data));
}

bool operator==(const InteractiveContent &a, const InteractiveContent &b)
{
    if (a.kind() != b.kind())
        return false;
    if (const auto *json = a.asJSON())
        return *json == *b.asJSON();
    const auto *textA = a.kind() == InteractiveContent::Kind::inlineHTML ? a.asInlineHTML() : a.asBundleRef();
    const auto *textB = b.kind() == InteractiveContent::Kind::inlineHTML ? b.asInlineHTML() : b.asBundleRef();
    return Text::canonicallyEqual(*textA, *textB);
}

QJsonObject InteractivePayload::toJson() const
{
    QJsonObject object{
        {QLatin1String("rendererID"), rendererID},
        {QLatin1String("content"), content.toJson()},
    };
    if (heightHint)
        object.insert(QLatin1String("heightHint"), *heightHint);
    return object;
}

InteractivePayload InteractivePayload::fromJson(const QJsonValue &json)
{
    const auto object = StoredForm::object(json, QLatin1String("an interactive payload"));
    return InteractivePayload{
        RecordFields::requiredString(object, "rendererID", "InteractivePayload"),
        InteractiveContent::fromJson(RecordFields::requiredValue(object, "content", "InteractivePayload")),
        RecordFields::optionalDouble(object, "heightHint", "InteractivePayload"),
    };
}

bool operator==(const InteractivePayload &a, const InteractivePayload &b)
{
    return Text::canonicallyEqual(a.rendererID, b.rendererID) && a.content == b.content && a.heightHint == b.heightHint;
}

} // namespace pellox
