#pragma once

#include "Support/FieldValue.h"
#include "Support/RawValue.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace pellox {

// One chunk of text written on one channel, line breaks included.
struct Stream {
    // Stored as "stdout" and "stderr" (those names are C library macros, so
    // the cases are spelled out).
    enum class Channel { standardOutput, standardError };

    Channel channel = Channel::standardOutput;
    QString text;

    // {"channel": "stdout"|"stderr", "text": ...}
    QJsonObject toJson() const;
    // Throws DecodeError; a channel other than exactly "stdout" or "stderr" fails.
    static Stream fromJson(const QJsonValue &json);
    // The decoder, over Qt's JSON or a parsed document alike.
    static Stream fromJson(const FieldValue &json);

    friend bool operator==(const Stream &a, const Stream &b);
};

constexpr CaseTexts<Stream::Channel, 2> rawValues(Stream::Channel)
{
    return {{
        {Stream::Channel::standardOutput, u"stdout"},
        {Stream::Channel::standardError, u"stderr"},
    }};
}

// The channel whose raw value is exactly `rawValue`, else none.
inline std::optional<Stream::Channel> streamChannelFromRawValue(QStringView rawValue)
{
    return RawValue::find<Stream::Channel>(rawValue);
}

} // namespace pellox
