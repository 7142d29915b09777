#pragma once

#include <QString>

// Keeps model-facing text within a byte budget by keeping its head and its tail
// around a marker that tells the model how to see more.
namespace pellox::ModelTextBudget {

// The text unchanged when its UTF-8 form fits in maxBytes; otherwise seven tenths
// of the room beside the marker go to the head and the rest to the tail, each cut
// on a character boundary.
QString cap(const QString &text, qsizetype maxBytes);

// The longest prefix (suffix) whose UTF-8 form has at most maxBytes bytes and
// does not split a character.
QString utf8Prefix(const QString &text, qsizetype maxBytes);
QString utf8Suffix(const QString &text, qsizetype maxBytes);

} // namespace pellox::ModelTextBudget
