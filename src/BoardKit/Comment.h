#pragma once

#include "BoardKit/QueuedInstruction.h"
#include "Support/RawValue.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <optional>

namespace pellox {

// One entry of a card's comment thread. The author is kept as the text read.
struct Comment {
    enum class Author { user, pellox };

    QUuid id{};
    QString author; // raw value of an Author
    QString body{};
    QDateTime createdAt{};
    bool mentionsAgent = false; // taken as stored, never recomputed on reading
    QJsonObject unknownMembers{}; // members a newer version wrote

    // `mentionsAgent` is whether the body tags an instruction to an agent; a
    // caller that knows better sets the member afterwards.
    static Comment make(QUuid id, Author author, QString body, QDateTime createdAt);

    // `pellox` only for exactly "pellox".
    Author resolvedAuthor() const;

    // "@pellox".
    static QString mentionToken();

    // The instruction a text addresses to an agent: the earliest mention of
    // "@pellox", "@codex" or "@claude" (any letter case) that starts the text or
    // follows a character that is neither a letter nor a digit, so that an
    // e-mail address never counts; the instruction is the rest of the text as
    // written, trimmed. None when there is no mention or nothing follows it.
    static std::optional<QueuedInstruction> extractTagged(const QString &text);
    static bool containsMention(const QString &text);
    // The same for "@pellox" alone.
    static std::optional<QString> extractInstruction(const QString &text);

    QJsonObject toJson() const;
    static Comment fromJson(const QJsonValue &json);
};

constexpr CaseTexts<Comment::Author, 2> rawValues(Comment::Author)
{
    return {{
        {Comment::Author::user, u"user"},
        {Comment::Author::pellox, u"pellox"},
    }};
}

inline std::optional<Comment::Author> commentAuthorFromRawValue(QStringView raw)
{
    return RawValue::find<Comment::Author>(raw);
}

} // namespace pellox
