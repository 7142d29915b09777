#include "MCPKit/MCPSlug.h"

#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace pellox::MCPSlug {

QString make(const QString &name)
{
    const QString lower = name.toLower();
    QString slug;
    slug.reserve(lower.size());
    // By user-perceived character, so a letter keeps its combining marks.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, lower);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QStringView character = QStringView(lower).mid(start, end - start);
        start = end;
        const char32_t first = character.toUcs4().value(0);
        if (QChar::isLetterOrNumber(first))
            slug += character;
        else if (!slug.endsWith(u'_'))
            slug += u'_';
    }
    while (slug.startsWith(u'_'))
        slug.remove(0, 1);
    while (slug.endsWith(u'_'))
        slug.chop(1);
    return slug.isEmpty() ? u"server"_s : slug;
}

} // namespace pellox::MCPSlug
