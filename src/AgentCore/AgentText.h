#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

// The text rules shared by the instruction, skill and prompt code: which
// characters count as white space, how names sort for people, and how file
// bytes become text.
namespace pellox::AgentText {

// The tab and the Unicode space separators (general category Zs).
bool isWhitespace(QChar c);
// White space plus the line breaks U+000A to U+000D and U+0085.
bool isWhitespaceOrLineBreak(QChar c);

// Removes white space (not line breaks) from both ends.
QString trimmed(QStringView text);
// Removes white space and line breaks from both ends.
QString trimmedWithLineBreaks(QStringView text);
// Empty once white space and line breaks are trimmed.
bool isBlank(QStringView text);

// Localized, case-insensitive "a sorts before b" (names shown to people).
bool localizedCaseInsensitiveLess(const QString &a, const QString &b);

// The text of UTF-8 `bytes`, without a leading byte-order mark; none when the
// bytes are not valid UTF-8. With `cutAtEnd`, the bytes are a prefix of a
// longer file: a multi-byte character cut off at the very end is not a fault.
enum class Ending { complete, cutAtEnd };
std::optional<QString> decodeUtf8(const QByteArray &bytes, Ending ending = Ending::complete);

} // namespace pellox::AgentText
