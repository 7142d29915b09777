#pragma once

#include "ModelKit/ToolCallRequest.h"

#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>
#include <optional>

// Tool calls that a model wrote into its reply text as DSML invoke elements:
//   <｜DSML｜invoke name="read_file">
//   <｜DSML｜parameter name="path" string="true">notes.md</｜DSML｜parameter>
//   </｜DSML｜invoke>
// The bars are U+FF5C (full-width vertical line).
namespace pellox::DSMLToolCallParser {

// Seven characters, eleven bytes in UTF-8.
inline constexpr QStringView marker = u"<\uFF5CDSML\uFF5C";

// The calls of every invoke element, in text order, for tools that pass the
// sanitiser against `available`; none when no tool is offered.
QList<ToolCallRequest> parse(const QString &text, const QSet<QString> &available);

bool containsBlock(const QString &text);

// A parameter's value: the unescaped text as it stands when the attributes say
// string="true", else a JSON literal when the trimmed text is one, else the
// unescaped, untrimmed text.
QJsonValue coerceValue(const QString &raw, const QString &attributes);

// A boolean, null, 64-bit integer, finite double, array or object when the
// whole (trimmed) text is such a literal. A number that only reads as infinity
// or not-a-number is not one, since JSON cannot carry it.
std::optional<QJsonValue> parseLiteral(const QString &text);

// Replaces the character entities &lt; &gt; &quot; &#39; &apos; and, last,
// &amp;, so a doubly escaped entity is unescaped one level only.
QString unescape(const QString &text);

} // namespace pellox::DSMLToolCallParser
