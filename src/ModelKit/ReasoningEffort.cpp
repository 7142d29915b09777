/*
 * Maps reasoning efforts from user text and JSON, to display labels, and from a model's tier to a
 * default. Each function is a stateless lookup; the alias table is lenient, while the JSON reader
 * accepts raw values only.
 */
#include "ModelKit/ReasoningEffort.h"

#include "ModelKit/ModelTier.h"

namespace pellox {

std::optional<ReasoningEffort> parseReasoningEffort(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // "none" is the lowest effort; only empty text and "auto" mean automatic.
    constexpr CaseTexts<ReasoningEffort, 13> aliases{{
        {ReasoningEffort::minimal, u"minimal"}, {ReasoningEffort::minimal, u"min"},
        {ReasoningEffort::minimal, u"none"},    {ReasoningEffort::low, u"low"},
        {ReasoningEffort::medium, u"medium"},   {ReasoningEffort::medium, u"med"},
        {ReasoningEffort::high, u"high"},       {ReasoningEffort::xhigh, u"xhigh"},
        {ReasoningEffort::xhigh, u"extra"},     {ReasoningEffort::xhigh, u"very-high"},
        {ReasoningEffort::xhigh, u"veryhigh"},  {ReasoningEffort::max, u"max"},
        {ReasoningEffort::max, u"maximum"},
    }};
    // The whole text must match an alias: "HIGH" gives high, but " high" with its leading space
    // gives none.
    return RawValue::caseOf(aliases, text->toLower());
}

ReasoningEffort reasoningEffortFromJson(const QJsonValue &value)
{
    return RawValue::fromJson<ReasoningEffort>(value, "reasoning effort");
}

QString label(ReasoningEffort effort)
{
    constexpr CaseTexts<ReasoningEffort, 6> labels{{
        {ReasoningEffort::minimal, u"Minimal"},
        {ReasoningEffort::low, u"Low"},
        {ReasoningEffort::medium, u"Medium"},
        {ReasoningEffort::high, u"High"},
        {ReasoningEffort::xhigh, u"Extra high"},
        {ReasoningEffort::max, u"Max"},
    }};
    return RawValue::textOf(labels, effort).toString();
}

ReasoningEffort defaultEffort(ModelTier tier)
{
    switch (tier) {
    case ModelTier::minimal: return ReasoningEffort::minimal;
    case ModelTier::basic: return ReasoningEffort::medium;
    case ModelTier::standard: return ReasoningEffort::medium;
    case ModelTier::advanced: return ReasoningEffort::high;
    case ModelTier::frontier: return ReasoningEffort::xhigh;
    }
    // Tells the compiler that control never arrives here, so a tier without a case above would be
    // undefined behaviour. A new tier needs its own case; the return after it is no fallback to
    // rely on.
    Q_UNREACHABLE();
    return ReasoningEffort::medium;
}

} // namespace pellox
