#pragma once

#include "NotebookKit/JSONValue.h"
#include "NotebookKit/Output.h"
#include "Support/FieldValue.h"

#include <QDateTime>
#include "Support/RawValue.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace pellox {

// The language of a code cell; stored as its raw value.
enum class Language { python, r, swift, shell };

constexpr CaseTexts<Language, 4> rawValues(Language)
{
    return {{
        {Language::python, u"python"},
        {Language::r, u"r"},
        {Language::swift, u"swift"},
        {Language::shell, u"shell"},
    }};
}

// The language whose raw value is exactly `rawValue` (case-sensitive), else none.
inline std::optional<Language> languageFromRawValue(QStringView rawValue)
{
    return RawValue::find<Language>(rawValue);
}

// What a cell holds. Stored as a one-member object named after the case:
// {"code":{}} for the cases without data, {"custom":{"_0":"<name>"}} for a
// custom kind.
struct CellKind {
    enum class Kind { code, markdown, richDoc, diff, subagents, custom };

    struct Code {
        friend bool operator==(const Code &, const Code &) = default;
    };
    struct Markdown {
        friend bool operator==(const Markdown &, const Markdown &) = default;
    };
    // Rich outputs: for a file artifact `source` is the file's path.
    struct RichDoc {
        friend bool operator==(const RichDoc &, const RichDoc &) = default;
    };
    // A file edit: `source` is the path, the edit is described in the metadata.
    struct Diff {
        friend bool operator==(const Diff &, const Diff &) = default;
    };
    // Mirrors the progress of dispatched sub-agents.
    struct Subagents {
        friend bool operator==(const Subagents &, const Subagents &) = default;
    };
    struct Custom {
        QString name;  // may be empty
        friend bool operator==(const Custom &a, const Custom &b);
    };

    std::variant<Code, Markdown, RichDoc, Diff, Subagents, Custom> value;
    // Members this version does not know (written by a newer one), as read
    // in the stored form; written back unchanged so that a save here loses nothing.
    QJsonObject unknownCaseMembers{};   // in the case's object (beside "_0")
    QJsonObject unknownOuterMembers{};  // beside the case's name

    static CellKind code() { return {Code{}}; }
    static CellKind markdown() { return {Markdown{}}; }
    static CellKind richDoc() { return {RichDoc{}}; }
    static CellKind diff() { return {Diff{}}; }
    static CellKind subagents() { return {Subagents{}}; }
    static CellKind custom(QString name) { return {Custom{std::move(name)}}; }

    Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
    // The custom kind's name, or nullptr for any other case.
    const QString *asCustom() const noexcept;

    QJsonObject toJson() const;
    // Throws DecodeError: "Invalid number of keys found, expected one." unless
    // exactly one member names a case (other members are kept); the case's
    // value must be an object, and for "custom" hold the name under "_0".
    static CellKind fromJson(const QJsonValue &json);
    // The decoder, over Qt's JSON or a parsed document alike.
    static CellKind fromJson(const FieldValue &json);

    friend bool operator==(const CellKind &a, const CellKind &b)
    {
        return a.value == b.value && a.unknownCaseMembers == b.unknownCaseMembers
            && a.unknownOuterMembers == b.unknownOuterMembers;
    }
};

// The stored case names.
constexpr CaseTexts<CellKind::Kind, 6> rawValues(CellKind::Kind)
{
    return {{
        {CellKind::Kind::code, u"code"},
        {CellKind::Kind::markdown, u"markdown"},
        {CellKind::Kind::richDoc, u"richDoc"},
        {CellKind::Kind::diff, u"diff"},
        {CellKind::Kind::subagents, u"subagents"},
        {CellKind::Kind::custom, u"custom"},
    }};
}

// One cell of a notebook. Cells are identified by `id`; equality compares
// every field.
struct Cell {
    QUuid id;
    CellKind kind;
    QString source;  // code, markdown, or the path of the file concerned
    std::optional<Language> language;
    QList<Output> outputs;  // in the order they arrived
    JSONValue::Object metadata;
    std::optional<QDateTime> createdAt;
    // Members this version does not know (written by a newer one), as read;
    // written back unchanged so that a save here loses nothing.
    QJsonObject unknownMembers{};

    // The text stored under `key` in the metadata ("diff.path"), or nullptr
    // when the key is absent or holds another kind of value.
    const QString *metadataString(const QString &key) const;

    // Absent `language` and `createdAt` are left out; `createdAt` is written
    // in the session file's date form (ISO 8601, UTC, to the second).
    QJsonObject toJson() const;
    // Throws DecodeError naming the member (and, inside "kind", "outputs" or
    // "metadata", what is wrong there). "outputs" and "metadata" are
    // required even when empty; a null "language" or "createdAt" reads as
    // absent; one unreadable output or metadata value fails the whole cell.
    static Cell fromJson(const QJsonValue &json);
    // The decoder, over Qt's JSON or a parsed document alike.
    static Cell fromJson(const FieldValue &json);

    friend bool operator==(const Cell &a, const Cell &b);
};

} // namespace pellox
