#include "ComputerKit/ScriptLibrary.h"

using namespace Qt::StringLiterals;

namespace pellox::ScriptLibrary {

namespace {

// Spaces and tabs only: a line break inside a title stays part of it.
QString trimSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

std::optional<QStringList> parseMenuPath(const QString &path)
{
    QStringList titles;
    for (const QString &piece : path.split(u'>', Qt::SkipEmptyParts)) {
        const QString title = trimSpacesAndTabs(piece);
        if (!title.isEmpty())
            titles.append(title);
    }
    if (titles.size() < 2 || titles.size() > 3)
        return std::nullopt;
    return titles;
}

QStringList parseAppleScriptList(const QString &text)
{
    QStringList items;
    for (const QString &piece : text.split(u',', Qt::SkipEmptyParts)) {
        const QString item = piece.trimmed();
        if (!item.isEmpty() && item != u"missing value"_s)
            items.append(item);
    }
    return items;
}

} // namespace pellox::ScriptLibrary
