#include "NotebookKit/Stream.h"

#include "NotebookKit/StoredForm.h"
#include "Support/RecordFields.h"
#include "Support/Error.h"
#include "Support/Text.h"

namespace pellox {

QJsonObject Stream::toJson() const
{
    return QJsonObject{{QLatin1String("channel"), toString(channel)}, {QLatin1String("text"), text}};
}

Stream Stream::fromJson(const QJsonValue &json)
{
    const auto object = StoredForm::object(json, QLatin1String("a stream"));
    return Stream{RecordFields::requiredCase<Channel>(object, "channel", "Stream"),
                  RecordFields::requiredString(object, "text", "Stream")};
}

bool operator==(const Stream &a, const Stream &b)
{
    return a.channel == b.channel && Text::canonicallyEqual(a.text, b.text);
}

} // namespace pellox
