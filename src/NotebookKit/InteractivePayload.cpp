/*
 * Converts interactive content and payloads to and from their stored JSON and compares them. The
 * QJsonValue overloads only wrap their input in a FieldValue, so one decoder per type does the
 * work. A payload hands its "content" member to the content decoder, which reads the case first
 * and then collects the members it does not know. toJson merges those back at the two levels they
 * came from.
 */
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

namespace {

// The case alone, without the members kept.
InteractiveContent decodedContent(const FieldValue &stored)
{
    const auto [kind, caseValue] = StoredForm::unionCase<InteractiveContent::Kind>(stored);
    switch (kind) {
    case InteractiveContent::Kind::inlineHTML:
        return InteractiveContent::inlineHTML(StoredForm::caseText(caseValue, "inlineHTML"));
    case InteractiveContent::Kind::bundleRef:
        return InteractiveContent::bundleRef(StoredForm::caseText(caseValue, "bundleRef"));
    case InteractiveContent::Kind::json:
        break;
    }
    // The json case is converted after the switch, so every path returns a value. Nesting depth is
    // counted from the data itself, not from the objects around it.
    return InteractiveContent::json(JSONValue::fromJson(StoredForm::caseData(caseValue)));
}

} // namespace

QJsonObject InteractiveContent::toJson() const
{
    using RecordFields::withUnknownMembers;
    QJsonValue data;
    switch (kind()) {
    case Kind::inlineHTML:
        // kind() is the variant's index, so the accessor for that case cannot return null. This
        // holds only while Kind lists the cases in the variant's order.
        data = *asInlineHTML();
        break;
    case Kind::bundleRef:
        data = *asBundleRef();
        break;
    case Kind::json:
        data = asJSON()->toJson();
        break;
    }
    // The inner object is built first, then wrapped under the case name: a bundleRef "a" with an
    // unknown member "x" of 1 gives {"bundleRef":{"_0":"a","x":1}}.
    const QJsonObject caseObject = withUnknownMembers(QJsonObject{{u"_0"_s, data}}, unknownCaseMembers);
    return withUnknownMembers(QJsonObject{{toString(kind()), caseObject}}, unknownOuterMembers);
}

InteractiveContent InteractiveContent::fromJson(const QJsonValue &stored)
{
    return fromJson(FieldValue(stored));
}

InteractiveContent InteractiveContent::fromJson(const FieldValue &stored)
{
    InteractiveContent content = decodedContent(stored);
    const auto [kind, caseValue] = StoredForm::unionCase<Kind>(stored);
    content.unknownCaseMembers = RecordFields::unknownMembers(caseValue, {"_0"});
    // All three case names are excluded, not just the one found, so none can be kept as unknown
    // and written out beside the real case.
    content.unknownOuterMembers = RecordFields::unknownMembers(stored, {"inlineHTML", "bundleRef", "json"});
    return content;
}

bool operator==(const InteractiveContent &a, const InteractiveContent &b)
{
    // Comparing kinds first is what lets the code below dereference b's accessor after testing
    // only a's.
    if (a.kind() != b.kind() || a.unknownCaseMembers != b.unknownCaseMembers
        || a.unknownOuterMembers != b.unknownOuterMembers)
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
    // Tests for presence, not value: a hint of 0 is still written.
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
    // Braced initialisers run left to right, so a bad rendererID is reported before a fault in the
    // content.
    return InteractivePayload{
        RecordFields::requiredString(object, "rendererID", "InteractivePayload"),
        InteractiveContent::fromJson(RecordFields::requiredValue(object, "content", "InteractivePayload")),
        RecordFields::optionalDouble(object, "heightHint", "InteractivePayload"),
    };
}

bool operator==(const InteractivePayload &a, const InteractivePayload &b)
{
    // Two absent hints are equal, while an absent one differs from 0.
    return Text::canonicallyEqual(a.rendererID, b.rendererID) && a.content == b.content && a.heightHint == b.heightHint;
}

} // namespace pellox
