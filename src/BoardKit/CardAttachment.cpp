/*
 * Turns an attachment record into JSON and back, and derives from it the size text to show and the
 * path of the stored copy. fromJson and toJson cover the same six members; whatever else the
 * object held travels in unknownMembers and goes back through BoardJson::withUnknownMembers.
 */
#include "BoardKit/CardAttachment.h"

#include "BoardKit/BoardJson.h"
#include "Support/Ids.h"
#include "Support/RecordFields.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {
constexpr const char *record = "card attachment";
}

QString CardAttachment::sizeLabel() const
{
    if (bytes <= 999)
        return QString::number(bytes) + u" B"_s;
    // Whole kilobytes are cut, not rounded, so 999999 bytes gives "999 KB" and 1000000 is the
    // first size shown as "1.0 MB".
    if (bytes <= 999999)
        return QString::number(bytes / 1000) + u" KB"_s;
    return QString::asprintf("%.1f MB", double(bytes) / 1000000.0);
}

QString CardAttachment::fileURL(const QString &folder) const
{
    if (folder.endsWith(u'/'))
        return folder + fileName;
    return folder + u'/' + fileName;
}

QJsonObject CardAttachment::toJson() const
{
    const QJsonObject json{
        {u"id"_s, Ids::uuidText(id)},
        {u"name"_s, name},
        {u"fileName"_s, fileName},
        {u"bytes"_s, bytes},
        {u"isImage"_s, isImage},
        {u"createdAt"_s, BoardJson::dateText(createdAt)},
    };
    return BoardJson::withUnknownMembers(json, unknownMembers);
}

CardAttachment CardAttachment::fromJson(const QJsonValue &json)
{
    // A new member must be added to the name list below as well as to toJson, or it would also be
    // collected as an unknown one.
    const QJsonObject object = RecordFields::object(json, record);
    return {
        .id = BoardJson::requiredUuid(object, "id", record),
        .name = RecordFields::requiredString(object, "name", record),
        .fileName = RecordFields::requiredString(object, "fileName", record),
        .bytes = RecordFields::requiredInteger(object, "bytes", record),
        .isImage = RecordFields::requiredBool(object, "isImage", record),
        .createdAt = BoardJson::requiredDate(object, "createdAt", record),
        .unknownMembers = BoardJson::unknownMembers(object, {"id", "name", "fileName", "bytes", "isImage", "createdAt"}),
    };
}

bool operator==(const CardAttachment &a, const CardAttachment &b)
{
    // unknownMembers is left out, so records that differ only there compare equal.
    return a.id == b.id && a.name == b.name && a.fileName == b.fileName && a.bytes == b.bytes
        && a.isImage == b.isImage && a.createdAt == b.createdAt;
}

} // namespace pellox
