#pragma once

#include <QString>

// Character (grapheme cluster) counts of long texts, remembered per text
// buffer (TextMemo). Trimming runs before every model request over a history
// whose contents rarely change, so counting each content once instead of on
// every request keeps the cost with what is new. Thread-safe.
namespace pellox::GraphemeCountCache {

// Text::graphemeCount, remembered for texts long enough to be worth it.
qsizetype count(const QString &text);
// Forgets every count (a benchmark's cold start).
void clear();

} // namespace pellox::GraphemeCountCache
