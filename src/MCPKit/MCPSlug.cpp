#include "MCPKit/MCPSlug.h"

#include "Support/Text.h"

#include <QList>

using namespace Qt::StringLiterals;

namespace pellox::MCPSlug {

QString make(const QString &name)
{
    // By user-perceived character, so a letter keeps its combining marks.
    return Text::slug(
        name, [](QStringView character) { return QChar::isLetterOrNumber(character.toUcs4().value(0)); }, u'_',
        u"server"_s);
}

} // namespace pellox::MCPSlug
