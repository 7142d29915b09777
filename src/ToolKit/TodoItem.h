#pragma once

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
    std::optional<QString> note; // a short engineering note: approach, files touched, risks, verification

    // Raw texts "pending", "in_progress", "completed", compared exactly.
    static QString toString(Status status);
    static std::optional<Status> parseStatus(const QString &raw);

    QJsonObject toJson() const; // "note" left out when absent
    // Throws DecodeError naming the field when content or status is missing or unreadable.
    static TodoItem fromJson(const QJsonObject &object);

    friend bool operator==(const TodoItem &a, const TodoItem &b);
};

} // namespace pellox
