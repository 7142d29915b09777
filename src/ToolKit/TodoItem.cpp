#include "ToolKit/TodoItem.h"

#include "Support/RecordFields.h"
#include "Support/Error.h"
#include "Support/Text.h"

namespace pellox {

namespace {
constexpr const char *record = "TodoItem";
}

QString TodoItem::toString(Status status)
{
    switch (status) {
    case Status::pending:
        return QStringLiteral("pending");
    case Status::inProgress:
        return QStringLiteral("in_progress");
    case Status::completed:
        return QStringLiteral("completed");
    }
    return {};
}

std::optional<TodoItem::Status> TodoItem::parseStatus(const QString &raw)
{
    for (const auto status : {Status::pending, Status::inProgress, Status::completed}) {
        if (toString(status) == raw)
            return status;
    }
    return std::nullopt;
}

QJsonObject TodoItem::toJson() const
{
    QJsonObject object{
        {QStringLiteral("content"), content},
        {QStringLiteral("status"), toString(status)},
    };
    if (note)
        object.insert(QStringLiteral("note"), *note);
    return object;
}

TodoItem TodoItem::fromJson(const QJsonObject &object)
{
    using namespace RecordFields;
    TodoItem item;
    item.content = requiredString(object, "content", record);
    const QString rawStatus = requiredString(object, "status", record);
    const auto status = parseStatus(rawStatus);
    if (!status)
        throw DecodeError(QStringLiteral("TodoItem: unknown status \"") + rawStatus + QStringLiteral("\""));
    item.status = *status;
    item.note = optionalString(object, "note", record);
    return item;
}

bool operator==(const TodoItem &a, const TodoItem &b)
{
    return Text::canonicallyEqual(a.content, b.content) && a.status == b.status && RecordFields::sameText(a.note, b.note);
}

} // namespace pellox
