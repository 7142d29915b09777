#pragma once

#include "Support/RawValue.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace pellox {

// One step of the model's visible plan; the transcript and task-board cards keep
// lists of them.
struct TodoItem {
    enum class Status { pending, inProgress, completed };

    QString content;             // the task, in imperative voice
    Status status = Status::pending;
    std::optional<QString> note{}; // a short engineering note: approach, files touched, risks, verification
    // Members a newer version wrote in a stored plan, kept as read and written back.
    QJsonObject unknownMembers{};

    QJsonObject toJson() const; // "note" left out when absent
    // Throws DecodeError naming the field when content or status is missing or unreadable.
    static TodoItem fromJson(const QJsonObject &object);

    friend bool operator==(const TodoItem &a, const TodoItem &b);
};

constexpr CaseTexts<TodoItem::Status, 3> rawValues(TodoItem::Status)
{
    return {{
        {TodoItem::Status::pending, u"pending"},
        {TodoItem::Status::inProgress, u"in_progress"},
        {TodoItem::Status::completed, u"completed"},
    }};
}

// Compared exactly.
inline std::optional<TodoItem::Status> todoStatusFromRawValue(QStringView raw)
{
    return RawValue::find<TodoItem::Status>(raw);
}

} // namespace pellox
