/*
 * Converts a chunk of channel text to and from JSON and compares two chunks.
 */
#include "NotebookKit/Stream.h"

#include "NotebookKit/StoredForm.h"
#include "Support/RecordFields.h"
#include "Support/Error.h"
#include "Support/Text.h"

namespace pellox {

using namespace Qt::StringLiterals;

QJsonObject Stream::toJson() const
{
    return QJsonObject{{u"channel"_s, toString(channel)}, {u"text"_s, text}};
}

Stream Stream::fromJson(const QJsonValue &json)
{
    return fromJson(FieldValue(json));
}

Stream Stream::fromJson(const FieldValue &json)
{
    const auto object = RecordFields::object(json, "Stream");
    // Braced initializers are evaluated left to right, so a bad channel is reported before a bad
    // text.
    return Stream{RecordFields::requiredCase<Channel>(object, "channel", "Stream"),
                  RecordFields::requiredString(object, "text", "Stream")};
}

bool operator==(const Stream &a, const Stream &b)
{
    // A defaulted operator would compare the text by QString's code units; here
    // Text::canonicallyEqual decides.
    return a.channel == b.channel && Text::canonicallyEqual(a.text, b.text);
}

} // namespace pellox
