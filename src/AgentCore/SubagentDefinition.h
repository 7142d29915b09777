#pragma once

#include "ModelKit/ModelStrength.h"
#include "ModelKit/ModelTier.h"
#include "Support/RawValue.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {

// A specialised agent the main agent can hand a self-contained task to: one
// Markdown file whose front matter names it, picks its model tier, strengths
// and tools, and says whether it writes in a worktree of its own; the body
// holds its instructions. Identified by `name`; equality compares every field.
struct SubagentDefinition {
    enum class Isolation {
        shared,   // works in the workspace itself, with the parent's context
        worktree, // a writer: works in a git worktree; changes land through the apply tool
    };

    QString name{};
    QString description{};
    ModelTier tier = ModelTier::standard;
    QSet<ModelStrength> strengths{};
    std::optional<QStringList> allowedTools{}; // absent: the default set for the isolation
    Isolation isolation = Isolation::shared;
    int maxSteps = defaultMaxSteps;
    bool parallelable = true;
    QString instructions{};
    QString source{}; // absolute path of the file it was read from

    static constexpr int defaultMaxSteps = 144;
    static constexpr qsizetype maxInstructionBytes = 16384;

    const QString &id() const { return name; }

    // The definition of one file's text, or none when it holds neither header
    // fields nor body. Never fails: unreadable values take their defaults.
    static std::optional<SubagentDefinition> parse(const QString &markdown, const QString &source,
                                                   const QString &fallbackName);
    static std::optional<ModelTier> parseTier(const QString &word);
    static std::optional<Isolation> parseIsolation(const QString &word);
    static std::optional<bool> parseBool(const QString &word);

    friend bool operator==(const SubagentDefinition &, const SubagentDefinition &) = default;
};

constexpr CaseTexts<SubagentDefinition::Isolation, 2> rawValues(SubagentDefinition::Isolation)
{
    return {{
        {SubagentDefinition::Isolation::shared, u"shared"},
        {SubagentDefinition::Isolation::worktree, u"worktree"},
    }};
}

// Exactly "shared" or "worktree".
inline std::optional<SubagentDefinition::Isolation> isolationFromRawValue(QStringView rawValue)
{
    return RawValue::find<SubagentDefinition::Isolation>(rawValue);
}

} // namespace pellox
