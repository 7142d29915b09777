/*
 * Converts a plan step to and from JSON and compares steps. Members that fromJson does not
 * recognise travel in unknownMembers and are merged back by toJson.
 */
#include "ToolKit/TodoItem.h"

#include "Support/RecordFields.h"
#include "Support/Error.h"
#include "Support/Text.h"

namespace pellox {

using namespace Qt::StringLiterals;

namespace {
constexpr const char *record = "TodoItem";
}

QJsonObject TodoItem::toJson() const
{
    QJsonObject object{
        {u"content"_s, content},
        {u"status"_s, toString(status)},
    };
    if (note)
        object.insert(u"note"_s, *note);
    return RecordFields::withUnknownMembers(object, unknownMembers);
}

TodoItem TodoItem::fromJson(const QJsonObject &object)
{
    using namespace RecordFields;
    TodoItem item;
    item.content = requiredString(object, "content", record);
    item.status = requiredCase<Status>(object, "status", record);
    item.note = optionalString(object, "note", record);
    // These names must match the keys read above and written by toJson; a known key missing here
    // would also be kept as unknown.
    item.unknownMembers = RecordFields::unknownMembers(FieldValue(object), {"content", "status", "note"});
    return item;
}

bool operator==(const TodoItem &a, const TodoItem &b)
{
    // Steps differing only in unknown members are unequal.
    return Text::canonicallyEqual(a.content, b.content) && a.status == b.status && RecordFields::sameText(a.note, b.note)
        && a.unknownMembers == b.unknownMembers;
}

} // namespace pellox
