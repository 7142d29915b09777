/*
 * Stores card comments and finds the instruction a comment addresses to an agent. A mention is an
 * executor's token that stands apart from the text before it, and the trimmed text after it is the
 * instruction. make uses this search to set mentionsAgent for a new comment, whereas fromJson
 * takes the flag as stored.
 */
#include "BoardKit/Comment.h"

#include "BoardKit/BoardJson.h"
#include "Support/Ids.h"
#include "Support/RecordFields.h"

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

constexpr const char *record = "comment";

// A mention counts only at the start of the text or after a character that is
// not a letter or digit; "me@codex.dev" is an address, not a mention.
bool standsApart(const QString &text, qsizetype at)
{
    if (at == 0)
        return true;
    char32_t before = text.at(at - 1).unicode();
    // A letter beyond the basic plane takes two UTF-16 units; judged by its low surrogate alone it
    // would not count as a letter, and the token after it would pass as a mention.
    if (at >= 2 && text.at(at - 1).isLowSurrogate() && text.at(at - 2).isHighSurrogate())
        before = QChar::surrogateToUcs4(text.at(at - 2), text.at(at - 1));
    return !QChar::isLetterOrNumber(before);
}

// Where `token` first stands apart in `text`, matched without regard to letter
// case; positions are in `text` itself so the instruction keeps its own case.
qsizetype firstMention(const QString &text, const QString &token)
{
    // A hit inside a word does not end the search. It goes on one unit further, so a real mention
    // after an address is still found.
    for (qsizetype at = text.indexOf(token, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(token, at + 1, Qt::CaseInsensitive)) {
        if (standsApart(text, at))
            return at;
    }
    return -1;
}

} // namespace

Comment Comment::make(QUuid id, Author author, QString body, QDateTime createdAt)
{
    // Has to be worked out before body is moved into the result below.
    const bool mentions = containsMention(body);
    return {
        .id = id,
        .author = toString(author),
        .body = std::move(body),
        .createdAt = std::move(createdAt),
        .mentionsAgent = mentions,
    };
}

Comment::Author Comment::resolvedAuthor() const
{
    // An author text that names no known case counts as the user.
    return commentAuthorFromRawValue(author) == Author::pellox ? Author::pellox : Author::user;
}

QString Comment::mentionToken()
{
    return pellox::mentionToken(QueuedInstruction::Executor::pellox);
}

std::optional<QueuedInstruction> Comment::extractTagged(const QString &text)
{
    std::optional<QueuedInstruction::Executor> chosen;
    qsizetype chosenAt = -1;
    qsizetype chosenEnd = -1;
    for (const auto executor : RawValue::all<QueuedInstruction::Executor>()) {
        const QString token = pellox::mentionToken(executor);
        const qsizetype at = firstMention(text, token);
        // The earliest mention in the text wins, whatever the order of the executors: with one at
        // 12 and another at 3, the one at 3 is chosen. On a tie the executor tried first stays.
        if (at >= 0 && (!chosen || at < chosenAt)) {
            chosen = executor;
            chosenAt = at;
            chosenEnd = at + token.size();
        }
    }
    if (!chosen)
        return std::nullopt;
    // Takes everything after the chosen token, so any later mention remains part of the
    // instruction.
    const QString instruction = text.mid(chosenEnd).trimmed();
    // A bare mention with nothing but white space after it asks for nothing, so it does not count
    // as one in containsMention either.
    if (instruction.isEmpty())
        return std::nullopt;
    return QueuedInstruction{.executor = *chosen, .text = instruction};
}

bool Comment::containsMention(const QString &text)
{
    return extractTagged(text).has_value();
}

std::optional<QString> Comment::extractInstruction(const QString &text)
{
    // Looks for the pellox token alone, so unlike extractTagged it returns the text after that
    // token even when another executor is mentioned earlier.
    const QString token = mentionToken();
    const qsizetype at = firstMention(text, token);
    if (at < 0)
        return std::nullopt;
    const QString instruction = text.mid(at + token.size()).trimmed();
    if (instruction.isEmpty())
        return std::nullopt;
    return instruction;
}

QJsonObject Comment::toJson() const
{
    const QJsonObject json{
        {u"id"_s, Ids::uuidText(id)},
        {u"author"_s, author},
        {u"body"_s, body},
        {u"createdAt"_s, BoardJson::dateText(createdAt)},
        {u"mentionsAgent"_s, mentionsAgent},
    };
    return BoardJson::withUnknownMembers(json, unknownMembers);
}

Comment Comment::fromJson(const QJsonValue &json)
{
    const QJsonObject object = RecordFields::object(json, record);
    return {
        .id = BoardJson::requiredUuid(object, "id", record),
        .author = RecordFields::requiredString(object, "author", record),
        .body = RecordFields::requiredString(object, "body", record),
        .createdAt = BoardJson::requiredDate(object, "createdAt", record),
        .mentionsAgent = RecordFields::requiredBool(object, "mentionsAgent", record),
        .unknownMembers = BoardJson::unknownMembers(object, {"id", "author", "body", "createdAt", "mentionsAgent"}),
    };
}

} // namespace pellox
