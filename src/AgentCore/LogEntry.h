#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

namespace pellox {

// One record of the activity log as written: one compact JSON object per line.
struct LogEntry {
    QString time{}; // ISO-8601 UTC to the second
    QString kind{};
    std::optional<QString> text{};
    std::optional<QMap<QString, QString>> detail{};

    // Absent text and detail are left out; an empty detail is an empty object.
    QJsonObject toJson() const;
    // Throws DecodeError naming the member that is missing or of the wrong type.
    static LogEntry fromJson(const QJsonObject &object);
    // The line's bytes without its line feed: compact UTF-8, slashes written "\/".
    QByteArray toLine() const;

    friend bool operator==(const LogEntry &, const LogEntry &) = default;
};

} // namespace pellox
