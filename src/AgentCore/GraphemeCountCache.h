#pragma once

#include <QString>

// Character (grapheme cluster) counts of long texts, remembered per text
// buffer. Trimming runs before every model request over a history whose
// contents rarely change, so counting each content once instead of on every
// request keeps the cost with what is new. Thread-safe.
//
// A buffer is recognised by identity (Qt's shared text data); the cache holds
// a reference to each counted text, so a buffer cannot be freed and reused for
// other text while its count is remembered, and a change to a shared text
// copies it first.
namespace pellox::GraphemeCountCache {

// Text::graphemeCount, remembered for texts long enough to be worth it.
qsizetype count(const QString &text);
// Forgets every count (a benchmark's cold start).
void clear();

} // namespace pellox::GraphemeCountCache
