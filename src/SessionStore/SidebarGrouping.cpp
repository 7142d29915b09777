#include "SessionStore/SidebarGrouping.h"

#include <QLocale>

namespace pellox::SidebarGrouping {

using namespace Qt::StringLiterals;

QString folderName(const QString &directory)
{
    if (directory.isEmpty())
        return u"No folder"_s;
    qsizetype end = directory.size();
    while (end > 0 && directory.at(end - 1) == u'/')
        --end;
    // Only slashes: the root is its own last component.
    if (end == 0)
        return u"/"_s;
    const qsizetype start = directory.lastIndexOf(u'/', end - 1) + 1;
    return directory.mid(start, end - start);
}

bool matches(const QString &query, const QStringList &fields)
{
    if (query.isEmpty())
        return true;
    // Composed forms on both sides: an "e" followed by a combining accent is
    // an accented letter, which the query "e" does not match.
    const QLocale locale;
    const auto folded = [&](const QString &text) {
        return locale.toLower(text.normalized(QString::NormalizationForm_C));
    };
    const QString needle = folded(query);
    return std::any_of(fields.begin(), fields.end(),
                       [&](const QString &field) { return folded(field).contains(needle); });
}

} // namespace pellox::SidebarGrouping
