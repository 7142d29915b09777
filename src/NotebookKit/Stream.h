#pragma once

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

    friend bool operator==(const Stream &a, const Stream &b);
};

// "stdout" or "stderr".
QString toString(Stream::Channel channel);
// The channel whose raw value is exactly `rawValue`, else none.
std::optional<Stream::Channel> streamChannelFromRawValue(const QString &rawValue);

} // namespace pellox
