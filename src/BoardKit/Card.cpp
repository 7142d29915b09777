/*
 * Turns a card into JSON and back, and works out the answers that callers want from its stored
 * members. Reading goes through fromJson, which takes the required members first, then the
 * optional ones, and finally sets aside the members it does not recognise; toJson writes all three
 * groups out again. An optional member that was absent stays absent on this round trip, because
 * defaults are applied in the accessors and not while reading. The accessors are const and compute
 * their result afresh on each call, so nothing here has to be kept in step when a card changes.
 */
#include "BoardKit/Card.h"

#include "BoardKit/BoardJson.h"
#include "Support/Ids.h"
#include "Support/RecordFields.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Handed to the field readers in fromJson next to the member's name; plan elements go by "plan
// item" instead.
constexpr const char *record = "card";

// Has one row per Complexity case, and the 6 in the type must grow with the enum. The empty text
// for `unspecified` is what makes guidance() return an empty string for an unrated card.
constexpr CaseTexts<Card::Complexity, 6> complexityGuidance()
{
    return {{
        {Card::Complexity::unspecified, u""},
        {Card::Complexity::trivial,
         u"The user rates this task TRIVIAL — a tiny, obvious change. Prefer the smallest correct edit and avoid "
         u"over-engineering or lengthy investigation."},
        {Card::Complexity::simple,
         u"The user rates this task SIMPLE — a straightforward, well-scoped change. Keep it direct; a single focused "
         u"edit should suffice."},
        {Card::Complexity::moderate,
         u"The user rates this task MODERATE — some thought or a few coordinated edits, but no deep investigation "
         u"needed."},
        {Card::Complexity::complex,
         u"The user rates this task COMPLEX — likely multi-step, cross-file, or subtle. Investigate thoroughly, check "
         u"related call sites, and verify."},
        {Card::Complexity::involved,
         u"The user rates this task INVOLVED — the hardest tier: architectural, many moving parts, or high-risk. "
         u"Design before building and verify carefully."},
    }};
}

// The start of the year 1, earlier than any real date, so such cards sort oldest.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

// Reads the elements in order with `read`. An exception from one element leaves the whole list
// unread, so a single bad comment or event fails the card.
template<typename T, typename Read>
QList<T> listOf(const QJsonArray &array, Read read)
{
    QList<T> list;
    list.reserve(array.size());
    for (const QJsonValue &element : array)
        list.append(read(element));
    return list;
}

// An empty list becomes an empty array, which keeps a plan that is present but empty distinct from
// one that is absent.
template<typename T>
QJsonArray arrayOf(const QList<T> &list)
{
    QJsonArray array;
    for (const T &element : list)
        array.append(element.toJson());
    return array;
}

} // namespace

QString label(Card::Complexity complexity)
{
    return RawValue::textOf(complexityLabels(), complexity).toString();
}

QString guidance(Card::Complexity complexity)
{
    return RawValue::textOf(complexityGuidance(), complexity).toString();
}

Card::Complexity Card::resolvedComplexity() const
{
    // Absent text is looked up as an empty string, which is no case's raw value, so it ends as
    // `unspecified` just as an unknown word does. The unknown word itself stays in `complexity`,
    // and toJson writes it back unchanged.
    return complexityFromRawValue(complexity.value_or(QString())).value_or(Complexity::unspecified);
}

QDateTime Card::resolvedUpdatedAt() const
{
    std::optional<QDateTime> latest = updatedAt;
    // Looks at each event instead of trusting the last one, so the list need not be in time order.
    // With `updatedAt` at 10:00 and events at 11:00 and 09:00, the result is 11:00.
    for (const CardEvent &event : events) {
        if (!latest || event.at > *latest)
            latest = event.at;
    }
    return latest.value_or(distantPast());
}

bool Card::isAgentCreated() const
{
    for (const CardEvent &event : events) {
        // Returns at the first match, so a later "createdBy" event cannot change the answer. A
        // card with no such event counts as not created by the agent.
        if (event.kind == toString(CardEvent::Kind::createdBy))
            return event.actor == toString(CardEvent::Actor::pellox);
    }
    return false;
}

std::optional<QString> Card::externalSessionIDFor(QueuedInstruction::Executor executor) const
{
    // An absent executor is unequal to every executor, so an id stored without one is given to
    // nobody.
    if (externalSessionExecutor != executor)
        return std::nullopt;
    return externalSessionID;
}

bool Card::matches(const QString &query) const
{
    const QString needle = query.trimmed();
    // A blank query matches every card. Otherwise the needle is one phrase: " fix login " looks
    // for "fix login", not for the two words separately.
    if (needle.isEmpty())
        return true;
    if (title.contains(needle, Qt::CaseInsensitive) || description.contains(needle, Qt::CaseInsensitive))
        return true;
    for (const QString &label : resolvedLabels()) {
        if (label.contains(needle, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

std::optional<QString> Card::costLabel() const
{
    const double cost = resolvedCostUSD();
    // Written as a negation so that NaN gives no label either, along with zero and negative costs.
    // Amounts under a cent get four decimals because two would show 0.004 as "$0.00".
    if (!(cost > 0))
        return std::nullopt;
    // asprintf formats in the C locale: always a decimal point.
    return cost >= 0.01 ? QString::asprintf("$%.2f", cost) : QString::asprintf("$%.4f", cost);
}

QJsonObject Card::toJson() const
{
    QJsonArray queueArray;
    for (const QueuedInstruction &instruction : queue)
        queueArray.append(instruction.toJson());
    // These are the members fromJson requires, so they are written even when empty; leaving out an
    // empty queue would make the card unreadable.
    QJsonObject json{
        {u"id"_s, Ids::uuidText(id)},
        {u"title"_s, title},
        {u"description"_s, description},
        {u"columnID"_s, Ids::uuidText(columnID)},
        {u"order"_s, order},
        {u"targetDirectory"_s, targetDirectory},
        {u"queue"_s, queueArray},
        {u"comments"_s, arrayOf(comments)},
        {u"events"_s, arrayOf(events)},
    };
    // From here on the test is for presence, not for value: `completed` set to false, a cost of 0
    // or an empty label list is still written.
    if (sessionID)
        json.insert(u"sessionID"_s, Ids::uuidText(*sessionID));
    if (externalSessionID)
        json.insert(u"externalSessionID"_s, *externalSessionID);
    if (externalSessionExecutor)
        json.insert(u"externalSessionExecutor"_s, toString(*externalSessionExecutor));
    if (pendingQuestion)
        json.insert(u"pendingQuestion"_s, *pendingQuestion);
    if (labels)
        json.insert(u"labels"_s, QJsonArray::fromStringList(*labels));
    if (plan)
        json.insert(u"plan"_s, arrayOf(*plan));
    if (actionChainDepth)
        json.insert(u"actionChainDepth"_s, *actionChainDepth);
    if (updatedAt)
        json.insert(u"updatedAt"_s, BoardJson::dateText(*updatedAt));
    if (completed)
        json.insert(u"completed"_s, *completed);
    if (attachments)
        json.insert(u"attachments"_s, arrayOf(*attachments));
    // Writes the stored text, not the resolved case, so a rating this code does not know survives
    // a save.
    if (complexity)
        json.insert(u"complexity"_s, *complexity);
    if (costUSD)
        json.insert(u"costUSD"_s, *costUSD);
    return BoardJson::withUnknownMembers(json, unknownMembers);
}

Card Card::fromJson(const QJsonValue &json)
{
    const QJsonObject object = RecordFields::object(json, record);
    // Designated initializers must follow the order in which Card declares its members, so a field
    // moved there has to move here too.
    Card card{
        .id = BoardJson::requiredUuid(object, "id", record),
        .title = RecordFields::requiredString(object, "title", record),
        .description = RecordFields::requiredString(object, "description", record),
        .columnID = BoardJson::requiredUuid(object, "columnID", record),
        .order = RecordFields::requiredInteger(object, "order", record),
        .targetDirectory = RecordFields::requiredString(object, "targetDirectory", record),
        .sessionID = BoardJson::optionalUuid(object, "sessionID", record),
        .queue = listOf<QueuedInstruction>(RecordFields::requiredArray(object, "queue", record),
                                           &QueuedInstruction::fromJson),
        .externalSessionID = RecordFields::optionalString(object, "externalSessionID", record),
        .externalSessionExecutor = RecordFields::optionalCase<QueuedInstruction::Executor>(
            object, "externalSessionExecutor", record),
        .pendingQuestion = RecordFields::optionalString(object, "pendingQuestion", record),
        .comments = listOf<Comment>(RecordFields::requiredArray(object, "comments", record), &Comment::fromJson),
        .labels = RecordFields::optionalStringList(object, "labels", record),
        .events = listOf<CardEvent>(RecordFields::requiredArray(object, "events", record), &CardEvent::fromJson),
    };
    // The list is set only when the member is there, so an absent plan stays distinct from an
    // empty one.
    if (const auto plan = RecordFields::optionalArray(object, "plan", record)) {
        card.plan = listOf<TodoItem>(*plan, [](const QJsonValue &element) {
            return TodoItem::fromJson(RecordFields::object(element, "plan item"));
        });
    }
    card.actionChainDepth = RecordFields::optionalInteger(object, "actionChainDepth", record);
    card.updatedAt = BoardJson::optionalDate(object, "updatedAt", record);
    card.completed = RecordFields::optionalBool(object, "completed", record);
    if (const auto attachments = RecordFields::optionalArray(object, "attachments", record))
        card.attachments = listOf<CardAttachment>(*attachments, &CardAttachment::fromJson);
    card.complexity = RecordFields::optionalString(object, "complexity", record);
    card.costUSD = RecordFields::optionalDouble(object, "costUSD", record);
    // Must name each member read above. A new field needs its name here as well as its read and
    // its write in toJson; otherwise its old value is also kept among the unknown members.
    card.unknownMembers = BoardJson::unknownMembers(
        object, {"id", "title", "description", "columnID", "order", "targetDirectory", "sessionID", "queue",
                 "externalSessionID", "externalSessionExecutor", "pendingQuestion", "comments", "labels", "events",
                 "plan", "actionChainDepth", "updatedAt", "completed", "attachments", "complexity", "costUSD"});
    return card;
}

} // namespace pellox
