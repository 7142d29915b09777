#include "ModelKit/ReasoningEffort.h"

#include "ModelKit/ModelTier.h"

#include "Support/RawValue.h"

namespace pellox {

const QList<ReasoningEffort> &allReasoningEfforts()
{
    static const QList<ReasoningEffort> all{ReasoningEffort::minimal, ReasoningEffort::low,   ReasoningEffort::medium,
                                            ReasoningEffort::high,    ReasoningEffort::xhigh, ReasoningEffort::max};
    return all;
}

QString toString(ReasoningEffort effort)
{
    switch (effort) {
    case ReasoningEffort::minimal: return QStringLiteral("minimal");
    case ReasoningEffort::low: return QStringLiteral("low");
    case ReasoningEffort::medium: return QStringLiteral("medium");
    case ReasoningEffort::high: return QStringLiteral("high");
    case ReasoningEffort::xhigh: return QStringLiteral("xhigh");
    case ReasoningEffort::max: return QStringLiteral("max");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<ReasoningEffort> reasoningEffortFromRawValue(const QString &rawValue)
{
    return RawValue::find<ReasoningEffort>(allReasoningEfforts(), rawValue);
}

std::optional<ReasoningEffort> parseReasoningEffort(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString key = text->toLower();
    // "none" is the lowest effort; only empty text and "auto" mean automatic.
    static const struct {
        const char *alias;
        ReasoningEffort effort;
    } aliases[] = {
        {"minimal", ReasoningEffort::minimal}, {"min", ReasoningEffort::minimal},
        {"none", ReasoningEffort::minimal},    {"low", ReasoningEffort::low},
        {"medium", ReasoningEffort::medium},   {"med", ReasoningEffort::medium},
        {"high", ReasoningEffort::high},       {"xhigh", ReasoningEffort::xhigh},
        {"extra", ReasoningEffort::xhigh},     {"very-high", ReasoningEffort::xhigh},
        {"veryhigh", ReasoningEffort::xhigh},  {"max", ReasoningEffort::max},
        {"maximum", ReasoningEffort::max},
    };
    for (const auto &entry : aliases) {
        if (key == QLatin1String(entry.alias))
            return entry.effort;
    }
    return std::nullopt;
}

QJsonValue toJson(ReasoningEffort effort)
{
    return toString(effort);
}

ReasoningEffort reasoningEffortFromJson(const QJsonValue &value)
{
    return RawValue::fromJson<ReasoningEffort>(value, allReasoningEfforts(), "reasoning effort");
}

QString label(ReasoningEffort effort)
{
    switch (effort) {
    case ReasoningEffort::minimal: return QStringLiteral("Minimal");
    case ReasoningEffort::low: return QStringLiteral("Low");
    case ReasoningEffort::medium: return QStringLiteral("Medium");
    case ReasoningEffort::high: return QStringLiteral("High");
    case ReasoningEffort::xhigh: return QStringLiteral("Extra high");
    case ReasoningEffort::max: return QStringLiteral("Max");
    }
    Q_UNREACHABLE();
    return {};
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
    Q_UNREACHABLE();
    return ReasoningEffort::medium;
}

} // namespace pellox
