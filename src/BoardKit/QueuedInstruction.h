#pragma once

#include "Support/RawValue.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace pellox {

// One instruction waiting in a card's queue for an agent.
struct QueuedInstruction {
    // Who carries it out: the program's own agent or a command-line coding agent.
    enum class Executor { pellox, codex, claude };

    Executor executor = Executor::pellox;
    QString text;
    QJsonObject unknownMembers{}; // members a newer version wrote

    // A bare instruction goes to the program's own agent.
    static QueuedInstruction forPellox(QString text) { return {.executor = Executor::pellox, .text = std::move(text)}; }

    // Always the object form {"executor", "text"}.
    QJsonObject toJson() const;
    // A JSON string is an instruction for pellox; an object needs "text", and an
    // "executor" that is missing or names no executor reads as pellox.
    static QueuedInstruction fromJson(const QJsonValue &json);

    // Executor and text.
    friend bool operator==(const QueuedInstruction &a, const QueuedInstruction &b)
    {
        return a.executor == b.executor && a.text == b.text;
    }
};

constexpr CaseTexts<QueuedInstruction::Executor, 3> rawValues(QueuedInstruction::Executor)
{
    return {{
        {QueuedInstruction::Executor::pellox, u"pellox"},
        {QueuedInstruction::Executor::codex, u"codex"},
        {QueuedInstruction::Executor::claude, u"claude"},
    }};
}

inline std::optional<QueuedInstruction::Executor> executorFromRawValue(QStringView raw)
{
    return RawValue::find<QueuedInstruction::Executor>(raw);
}

// "@" and the raw value: the token that tags a comment to the executor.
QString mentionToken(QueuedInstruction::Executor executor);

// Combines the executor's raw value, then the text.
size_t qHash(const QueuedInstruction &instruction, size_t seed = 0) noexcept;

} // namespace pellox
