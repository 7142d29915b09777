#include "AppModel/Workspace/ProjectFolders.h"

#include "Support/Text.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace pellox {

QString slug(const QString &name)
{
    // Lower-cased first: a letter outside ASCII whose lower case is an ASCII
    // letter (the Kelvin sign gives "k") counts as that letter. A character is
    // what the reader sees as one, so an "e" with a combining accent is no "e".
    return Text::slug(
        name,
        [](QStringView character) {
            const QChar c = character.front();
            return character.size() == 1 && ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'));
        },
        u'-', u"project"_s);
}

QString uniqueFolder(const QString &name, const QString &parent)
{
    const QString base = slug(name);
    const QDir dir(parent);
    QString candidate = dir.filePath(base);
    // A dangling link is something existing too: it would take the new folder's name.
    for (int n = 2; QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink(); ++n)
        candidate = dir.filePath(base + u'-' + QString::number(n));
    return candidate;
}

} // namespace pellox
