#pragma once

#include "Support/RawValue.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace pellox {

// A reusable playbook the agent loads on demand: a Markdown file whose front
// matter names and describes it and whose body holds the instructions.
// Identified by `name`; equality compares every field.
struct SkillDefinition {
    enum class Kind {
        textOnly, // instructions only
        bundled,  // ships scripts or resources beside its file
    };

    QString name{};
    QString description{};  // may be empty
    QString instructions{}; // trimmed body, capped at `maxInstructionBytes` plus the marker
    QString category = defaultCategory(); // never empty
    Kind kind = Kind::textOnly;
    QString source{};       // absolute path of the file it was read from

    static constexpr qsizetype maxInstructionBytes = 16384;
    static QString defaultCategory() { return QStringLiteral("General"); }

    // The skill of one file's text, or none when it holds neither header
    // fields nor body. `fallbackName` stands in for a missing name (the
    // catalog passes the file name without its extension), `fallbackCategory`
    // for a missing category ("General" when that is empty too).
    static std::optional<SkillDefinition> parse(const QString &markdown, const QString &source,
                                                const QString &fallbackName, const QString &fallbackCategory);

    // The kind named by a free-form `type` word ("Scripts", " dir "), or none.
    static std::optional<Kind> parseKind(QStringView word);

    friend bool operator==(const SkillDefinition &, const SkillDefinition &) = default;
};

// The kinds' raw values, which are also their labels.
constexpr CaseTexts<SkillDefinition::Kind, 2> rawValues(SkillDefinition::Kind)
{
    return {{
        {SkillDefinition::Kind::textOnly, u"text-only"},
        {SkillDefinition::Kind::bundled, u"bundled"},
    }};
}

inline std::optional<SkillDefinition::Kind> skillKindFromRawValue(QStringView rawValue)
{
    return RawValue::find<SkillDefinition::Kind>(rawValue);
}

} // namespace pellox
