#pragma once

#include "Support/RawValue.h"

#include <compare>
#include <optional>

namespace pellox {

struct Card;

// The keys a column's cards can be sorted by.
enum class CardSortKey { name, tag, newestFirst, oldestFirst };

constexpr CaseTexts<CardSortKey, 4> rawValues(CardSortKey)
{
    return {{
        {CardSortKey::name, u"name"},
        {CardSortKey::tag, u"tag"},
        {CardSortKey::newestFirst, u"newestFirst"},
        {CardSortKey::oldestFirst, u"oldestFirst"},
    }};
}

inline std::optional<CardSortKey> cardSortKeyFromRawValue(QStringView raw)
{
    return RawValue::find<CardSortKey>(raw);
}

namespace CardSorting {

// Three-way: less means `a` goes first, greater means `b` goes first.
std::weak_ordering compare(CardSortKey key, const Card &a, const Card &b);

// Titles as a file browser orders names: case-insensitive, digit runs by value,
// following the current locale.
std::weak_ordering compareTitles(const QString &a, const QString &b);

} // namespace CardSorting

} // namespace pellox
