/*
 * Builds the paths of boards and attachments as strings and checks text that is to become a path
 * or an id. The functions make no file-system calls of their own, so a returned path does not show
 * that anything exists there. Input that fails a check comes back as none, not as an exception.
 */
#include "BoardKit/BoardPaths.h"

#include "Support/Ids.h"
#include "Support/Paths.h"

using namespace Qt::StringLiterals;

namespace pellox::BoardPaths {

QString root()
{
    return Paths::userDataDir() + u"/boards"_s;
}

QString attachmentsDirectory(const QString &storeRoot, const QUuid &cardID)
{
    QString folder = storeRoot;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + u"attachments/"_s + Ids::uuidText(cardID);
}

QString attachmentFileName(const QUuid &id, const QString &name)
{
    QString cleaned = name;
    cleaned.replace(u'/', u'-');
    cleaned.replace(u':', u'-');
    // Trimming comes before the empty test, so a name of spaces alone also becomes "attachment",
    // while "a/b" is kept as "a-b".
    cleaned = cleaned.trimmed();
    if (cleaned.isEmpty())
        cleaned = u"attachment"_s;
    return Ids::uuidText(id).left(8) + u'-' + cleaned;
}

bool isPlainFileName(const QString &fileName)
{
    return !fileName.isEmpty() && fileName != u"."_s && fileName != u".."_s && !fileName.contains(u'/')
        && !fileName.contains(QChar(0));
}

std::optional<QString> fileInside(const QString &folder, const QString &fileName)
{
    if (!isPlainFileName(fileName))
        return std::nullopt;
    return folder.endsWith(u'/') ? folder + fileName : folder + u'/' + fileName;
}

std::optional<QUuid> idFromText(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // QChar::isDigit also accepts digits of other scripts; the bound of 128 below leaves only
        // 0 to 9.
        const QChar c = text.at(i);
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace) {
            if (c != u'-')
                return std::nullopt;
        } else if (!(c.isDigit() && c.unicode() < 128) && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F')) {
            return std::nullopt;
        }
    }
    const QUuid id = QUuid::fromString(text);
    // QUuid::fromString returns the null id for a failed parse, so only the text can tell a
    // failure from a null id that was really written out.
    if (id.isNull() && text != u"00000000-0000-0000-0000-000000000000"_s)
        return std::nullopt;
    return id;
}

} // namespace pellox::BoardPaths
