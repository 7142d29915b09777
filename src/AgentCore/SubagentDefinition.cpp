/*
 * Parses one Markdown text into a SubagentDefinition. parse lets Frontmatter split the header from
 * the body, then passes field values through lenient readers; those for tier, isolation and
 * booleans answer none for a word they do not know, and parse puts the default in its place. A
 * misspelt value therefore costs that field alone, and parse gives up only when Frontmatter yields
 * no split.
 */
#include "AgentCore/SubagentDefinition.h"

#include "AgentCore/AgentText.h"
#include "AgentCore/Frontmatter.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

const QString truncationMarker = u"\n… (instructions truncated)"_s;

QString lookupKey(const QString &word)
{
    return AgentText::trimmed(word).toLower();
}

// A decimal integer with an optional sign and nothing else, in the 64-bit range.
std::optional<qint64> strictInteger(const QString &text)
{
    QStringView digits = text;
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.sliced(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    // Accumulated as a negative number so that the lowest value fits.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tests against the limit before multiplying, so the product cannot overflow. For digit 8
        // the limit is -922337203685477580, and a value of exactly that takes the 8 and reaches
        // the lowest number; for digit 9 the limit is -922337203685477579, so the same value is
        // refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // 9223372036854775808 without a minus gets here as the lowest value, which has no positive
        // counterpart in 64 bits.
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

int readMaxSteps(const std::optional<QString> &field)
{
    if (!field || field->isEmpty())
        return SubagentDefinition::defaultMaxSteps;
    const auto number = strictInteger(*field);
    if (!number)
        return SubagentDefinition::defaultMaxSteps;
    // Clamped while still 64 bits wide, so narrowing to int cannot change the number: 0 and -5
    // become 1, 500 becomes 200. Text that is no integer, such as `90 steps`, gives the default of
    // 144 instead.
    return int(std::clamp<qint64>(*number, 1, 200));
}

} // namespace

std::optional<ModelTier> SubagentDefinition::parseTier(const QString &word)
{
    return RawValue::caseOf(labels(ModelTier{}), lookupKey(word));
}

// Takes synonyms in any letter case, unlike isolationFromRawValue, which accepts just the two
// stored words. `Read-Only` gives shared and `writer` gives worktree; parse reads an unknown word
// as shared.
std::optional<SubagentDefinition::Isolation> SubagentDefinition::parseIsolation(const QString &word)
{
    static const QStringList sharedWords = {u"shared"_s, u"read-only"_s, u"readonly"_s, u"read"_s};
    static const QStringList worktreeWords = {u"worktree"_s, u"isolated"_s, u"isolate"_s, u"write"_s, u"writer"_s};
    const QString key = lookupKey(word);
    if (sharedWords.contains(key))
        return Isolation::shared;
    if (worktreeWords.contains(key))
        return Isolation::worktree;
    return std::nullopt;
}

std::optional<bool> SubagentDefinition::parseBool(const QString &word)
{
    static const QStringList yes = {u"true"_s, u"yes"_s, u"y"_s, u"1"_s, u"on"_s};
    static const QStringList no = {u"false"_s, u"no"_s, u"n"_s, u"0"_s, u"off"_s};
    const QString key = lookupKey(word);
    if (yes.contains(key))
        return true;
    if (no.contains(key))
        return false;
    return std::nullopt;
}

std::optional<SubagentDefinition> SubagentDefinition::parse(const QString &markdown, const QString &source,
                                                            const QString &fallbackName)
{
    const auto split = Frontmatter::definition(markdown, maxInstructionBytes, truncationMarker);
    if (!split)
        return std::nullopt;
    const Frontmatter &header = split->frontmatter;

    SubagentDefinition definition;
    definition.name = AgentText::trimmedWithLineBreaks(header.text(u"name"_s).value_or(QString()));
    if (definition.name.isEmpty())
        definition.name = fallbackName;
    definition.description = AgentText::trimmed(header.text(u"description"_s).value_or(QString()));
    if (const auto tier = header.text(u"tier"_s))
        definition.tier = parseTier(*tier).value_or(ModelTier::standard);
    // Unknown strengths are dropped one by one without affecting the others, and repeats merge in
    // the set.
    for (const QString &entry : header.list(u"strengths"_s).value_or(QStringList())) {
        if (const auto strength = modelStrengthFromRawValue(AgentText::trimmedWithLineBreaks(entry).toLower()))
            definition.strengths.insert(*strength);
    }
    // Absent and empty differ: without the field allowedTools stays unset, which means the default
    // set, while a list left with no names is stored as an empty list.
    if (const auto tools = header.list(u"tools"_s)) {
        QStringList names;
        for (const QString &tool : *tools) {
            if (!tool.isEmpty())
                names.append(tool);
        }
        definition.allowedTools = names;
    }
    if (const auto isolation = header.text(u"isolation"_s))
        definition.isolation = parseIsolation(*isolation).value_or(Isolation::shared);
    definition.maxSteps = readMaxSteps(header.text(u"max_steps"_s));
    if (const auto parallelable = header.text(u"parallelable"_s))
        definition.parallelable = parseBool(*parallelable).value_or(true);
    definition.instructions = split->body;
    definition.source = source;
    return definition;
}

} // namespace pellox
