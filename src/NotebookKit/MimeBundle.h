#pragma once

#include "NotebookKit/JSONValue.h"
#include "Support/FieldValue.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QString>

#include <optional>

namespace pellox {

// The MIME types the system writes itself. Every value it writes under them is
// a JSON string; values of other cases that come in are kept as they are.
namespace MimeType {
inline constexpr QLatin1String html("text/html");                          // an HTML fragment
inline constexpr QLatin1String png("image/png");                           // base64 of the bytes
inline constexpr QLatin1String jpeg("image/jpeg");                         // base64 of the bytes
inline constexpr QLatin1String svg("image/svg+xml");                       // the SVG text
inline constexpr QLatin1String markdown("text/markdown");                  // markdown text
inline constexpr QLatin1String chart("application/vnd.pellox.chart+json"); // JSON text: chart, table, title
inline constexpr QLatin1String code("application/vnd.pellox.code+json");   // JSON text: a file's path and code
} // namespace MimeType

// Alternative representations of one result, keyed by MIME type. Keys are
// exact text: "IMAGE/PNG" is not "image/png", and parameters are not stripped.
struct MimeBundle {
    JSONValue::Object representations;

    // The value stored under exactly `mimeType`, or none.
    std::optional<JSONValue> representation(const QString &mimeType) const;
    // Adds or replaces the value; none removes it (and does nothing when absent).
    void setRepresentation(const QString &mimeType, std::optional<JSONValue> value);

    // {"representations": {<MIME type>: <value>, ...}}
    QJsonObject toJson() const;
    // Throws DecodeError; any JSON value is accepted as a representation.
    static MimeBundle fromJson(const QJsonValue &json);
    // The decoder, over Qt's JSON or a parsed document alike.
    static MimeBundle fromJson(const FieldValue &json);

    // The same MIME types, each with an equal value; insertion order plays no part.
    friend bool operator==(const MimeBundle &a, const MimeBundle &b);
};

} // namespace pellox
