#include "NotebookKit/InteractivePayload.h"

#include "NotebookKit/StoredForm.h"
#include "Support/RecordFields.h"
#include "Support/Error.h"
#include "Support/Text.h"

namespace pellox {

using namespace Qt::StringLiterals;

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
    return fromJson(FieldValue(stored));
}

InteractiveContent InteractiveContent::fromJson(const FieldValue &stored)
{
    const auto [kind, caseValue] = StoredForm::unionCase<Kind>(stored);
    switch (kind) {
    case Kind::inlineHTML:
        return inlineHTML(StoredForm::caseText(caseValue, "inlineHTML"));
    case Kind::bundleRef:
        return bundleRef(StoredForm::caseText(caseValue, "bundleRef"));
    case Kind::json:
        break;
    }
    return InteractiveContent::json(JSONValue::fromJson(StoredForm::caseData(caseValue)));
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
        {u"rendererID"_s, rendererID},
        {u"content"_s, content.toJson()},
    };
    if (heightHint)
        object.insert(u"heightHint"_s, *heightHint);
    return object;
}

InteractivePayload InteractivePayload::fromJson(const QJsonValue &json)
{
    return fromJson(FieldValue(json));
}

InteractivePayload InteractivePayload::fromJson(const FieldValue &json)
{
    const auto object = RecordFields::object(json, "InteractivePayload");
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
