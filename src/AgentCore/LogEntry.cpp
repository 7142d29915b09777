/*
 * Converts a log record to JSON and back, and to the bytes of one log line; toLine() builds on
 * toJson(), and fromJson() checks each member's type as it reads.
 */
#include "AgentCore/LogEntry.h"

#include "Support/RecordFields.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {
constexpr const char *record = "LogEntry";
}

QJsonObject LogEntry::toJson() const
{
    // Time and kind are written even when empty, because fromJson() requires both.
    QJsonObject object{{u"time"_s, time}, {u"kind"_s, kind}};
    if (text)
        object.insert(u"text"_s, *text);
    if (detail) {
        QJsonObject values;
        for (auto it = detail->cbegin(); it != detail->cend(); ++it)
            values.insert(it.key(), it.value());
        object.insert(u"detail"_s, values);
    }
    return object;
}

LogEntry LogEntry::fromJson(const QJsonObject &object)
{
    LogEntry entry{
        .time = RecordFields::requiredString(object, "time", record),
        .kind = RecordFields::requiredString(object, "kind", record),
        .text = RecordFields::optionalString(object, "text", record),
    };
    // A null detail reads as absent, while "{}" reads as a present, empty map, so both states
    // survive a round trip.
    if (object.contains(u"detail"_s) && !object.value(u"detail"_s).isNull()) {
        const QJsonObject values = RecordFields::requiredObject(object, "detail", record);
        QMap<QString, QString> detail;
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (!it.value().isString())
                RecordFields::invalid(record, "detail", u"an object of strings"_s);
            detail.insert(it.key(), it.value().toString());
        }
        entry.detail = std::move(detail);
    }
    return entry;
}

QByteArray LogEntry::toLine() const
{
    // Compact output has no line breaks, and JSON escapes those inside strings, so a record cannot
    // spread over two lines.
    QByteArray line = QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
    // A slash occurs only inside JSON strings, where "\/" reads back as "/";
    // the escaped form keeps "</script>" and the like inert wherever the log is shown.
    line.replace('/', "\\/");
    return line;
}

} // namespace pellox
