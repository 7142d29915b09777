#pragma once

#include "Support/RawValue.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace pellox {

// How capable a model is, and how capable a model a task needs. The
// enumerators carry the stored integer, so the built-in comparisons of the
// enumeration order tiers from minimal (lowest) to frontier (highest).
enum class ModelTier {
    minimal = 0,
    basic = 1,
    standard = 2,
    advanced = 3,
    frontier = 4,
};

// The tiers as words: their case names ("minimal", ..., "frontier").
constexpr CaseTexts<ModelTier, 5> labels(ModelTier)
{
    return {{
        {ModelTier::minimal, u"minimal"},
        {ModelTier::basic, u"basic"},
        {ModelTier::standard, u"standard"},
        {ModelTier::advanced, u"advanced"},
        {ModelTier::frontier, u"frontier"},
    }};
}

// The five tiers from lowest to highest.
const QList<ModelTier> &allModelTiers();

// The stored integer, 0 to 4.
constexpr int rawValue(ModelTier tier)
{
    return static_cast<int>(tier);
}
// The tier with that integer, else none.
std::optional<ModelTier> modelTierFromRawValue(int value);

// The tier as a word: its case name ("minimal", ..., "frontier").
QString label(ModelTier tier);
// The lenient reader of tiers written as words (sub-agent definitions, a
// session's peak tier): trims white space, lower-cases and matches the labels.
std::optional<ModelTier> parseModelTier(const QString &text);

// Serialised as its integer.
QJsonValue toJson(ModelTier tier);
// Throws DecodeError for anything but an integer from 0 to 4.
ModelTier modelTierFromJson(const QJsonValue &value);

} // namespace pellox
