#include "NotebookKit/Stream.h"

#include "NotebookKit/StoredForm.h"
#include "Support/RawValue.h"
#include "Support/RecordFields.h"
#include "Support/Error.h"
#include "Support/Text.h"

namespace pellox {

QString toString(Stream::Channel channel)
{
    switch (channel) {
    case Stream::Channel::standardOutput:
        return QStringLiteral("stdout");
    case Stream::Channel::standardError:
        return QStringLiteral("stderr");
    }
    return {};
}

std::optional<Stream::Channel> streamChannelFromRawValue(const QString &rawValue)
{
    return RawValue::find({Stream::Channel::standardOutput, Stream::Channel::standardError}, rawValue);
}

QJsonObject Stream::toJson() const
{
    return QJsonObject{{QLatin1String("channel"), toString(channel)}, {QLatin1String("text"), text}};
}

Stream Stream::fromJson(const QJsonValue &json)
{
    const auto object = StoredForm::object(json, QLatin1String("a stream"));
    const auto rawChannel = RecordFields::requiredString(object, "channel", "Stream");
    const auto channel = streamChannelFromRawValue(rawChannel);
    if (!channel)
        throw DecodeError(QStringLiteral("Unknown stream channel \"%1\".").arg(rawChannel));
    return Stream{*channel, RecordFields::requiredString(object, "text", "Stream")};
}

bool operator==(const Stream &a, const Stream &b)
{
    return a.channel == b.channel && Text::canonicallyEqual(a.text, b.text);
}

} // namespace pellox
