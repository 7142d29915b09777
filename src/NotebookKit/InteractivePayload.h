#pragma once

#include "NotebookKit/JSONValue.h"
#include "Support/FieldValue.h"
#include "Support/RawValue.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <variant>

namespace pellox {

// What an interactive renderer shows. Stored as a one-member object named
// after the case, holding the data under "_0".
struct InteractiveContent {
    enum class Kind { inlineHTML, bundleRef, json };

    struct InlineHTML {
        QString html;  // an HTML document to show
    };
    struct BundleRef {
        QString reference;  // content held elsewhere
    };

    std::variant<InlineHTML, BundleRef, JSONValue> value;
    // Members this version does not know (written by a newer one), as read
    // in the stored form; written back unchanged so that a save here loses nothing.
    QJsonObject unknownCaseMembers{};   // in the case's object (beside "_0")
    QJsonObject unknownOuterMembers{};  // beside the case's name

    static InteractiveContent inlineHTML(QString html) { return {InlineHTML{std::move(html)}}; }
    static InteractiveContent bundleRef(QString reference) { return {BundleRef{std::move(reference)}}; }
    static InteractiveContent json(JSONValue data) { return {std::move(data)}; }

    Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
    // The case's data, or nullptr for any other case.
    const QString *asInlineHTML() const noexcept;
    const QString *asBundleRef() const noexcept;
    const JSONValue *asJSON() const noexcept { return std::get_if<JSONValue>(&value); }

    QJsonObject toJson() const;
    // Throws DecodeError ("Invalid number of keys found, expected one." unless
    // exactly one member names a case; other members are kept).
    static InteractiveContent fromJson(const QJsonValue &json);
    // The decoder, over Qt's JSON or a parsed document alike.
    static InteractiveContent fromJson(const FieldValue &json);

    friend bool operator==(const InteractiveContent &a, const InteractiveContent &b);
};

// The stored case names.
constexpr CaseTexts<InteractiveContent::Kind, 3> rawValues(InteractiveContent::Kind)
{
    return {{
        {InteractiveContent::Kind::inlineHTML, u"inlineHTML"},
        {InteractiveContent::Kind::bundleRef, u"bundleRef"},
        {InteractiveContent::Kind::json, u"json"},
    }};
}

// Content for a renderer, with an optional display height hint.
struct InteractivePayload {
    QString rendererID;
    InteractiveContent content;
    std::optional<double> heightHint;  // left out of the stored form when absent

    QJsonObject toJson() const;
    // Throws DecodeError; a null or missing "heightHint" reads as absent, any
    // other non-number fails.
    static InteractivePayload fromJson(const QJsonValue &json);
    // The decoder, over Qt's JSON or a parsed document alike.
    static InteractivePayload fromJson(const FieldValue &json);

    friend bool operator==(const InteractivePayload &a, const InteractivePayload &b);
};

} // namespace pellox
