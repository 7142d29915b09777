/*
 * Works out how to undo one recorded edit, given the file's current content or none if the file
 * does not exist. It touches no file: `revert` returns an action for the caller to carry out
 * (write, delete or rename), or a conflict with its reason. Modified files are undone by finding
 * each hunk's new text and putting the old text back through EditMatcher, so unrelated later
 * changes elsewhere in the file survive.
 */
#include "ToolKit/EditReverser.h"

#include "ToolKit/EditMatcher.h"
#include "ToolKit/ToolError.h"

#include <algorithm>

namespace pellox::EditReverser {

using namespace Qt::StringLiterals;

namespace {

// Hunk texts carry no final line feed; a file's last line usually has one.
QString withoutFinalLineBreaks(QString text)
{
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

// The text a create entry produced: its hunks' after sides, in file order.
QString createdText(const EditLogEntry &entry)
{
    QStringList parts;
    for (const EditHunk &hunk : entry.hunks)
        parts.append(hunk.after);
    return parts.join(QLatin1Char('\n'));
}

// Final line breaks and the choice between composed and decomposed characters do not count as
// changes, so "a\n" equals "a".
bool sameText(const QString &a, const QString &b)
{
    return withoutFinalLineBreaks(a).normalized(QString::NormalizationForm_C)
        == withoutFinalLineBreaks(b).normalized(QString::NormalizationForm_C);
}

Outcome revertModify(const EditLogEntry &entry, const QString &current)
{
    QList<EditHunk> hunks = entry.hunks;
    // Works from the bottom of the file up. Line numbers decide only this order; the place of each
    // hunk is found by its text.
    std::stable_sort(hunks.begin(), hunks.end(),
                     [](const EditHunk &a, const EditHunk &b) { return a.startLine > b.startLine; });
    QString running = current;
    bool tolerated = false;
    for (const EditHunk &hunk : hunks) {
        // Nothing to undo, and searching for it could still raise a needless conflict if the text
        // occurs twice.
        if (hunk.before == hunk.after)
            continue;
        // The edit only removed text here, so nothing is left in the file to show where the old
        // text belongs.
        if (hunk.after.isEmpty())
            return Conflict{u"can't anchor an un-contextualized insertion in "_s + entry.file};
        try {
            // The default options ask for a single match, so a region that now occurs twice is a
            // conflict, just like one that is missing.
            const auto result = EditMatcher::apply(hunk.after, hunk.before, {}, running, entry.file, QString());
            running = result.content;
            tolerated = tolerated || result.ignoredWhitespace;
        } catch (const ToolError &) {
            // Drops `running` with the hunks already undone, so a file is reverted completely or
            // not at all.
            return Conflict{u"the edited region in "_s + entry.file + u" changed since"_s};
        }
    }
    // Emptying a file is only safe when what is there is exactly what the edit left.
    if (tolerated && running.trimmed().isEmpty() && !current.trimmed().isEmpty())
        return Conflict{u"the edited region in "_s + entry.file + u" changed since"_s};
    return Write{running};
}

} // namespace

Outcome revert(const EditLogEntry &entry, const std::optional<QString> &currentContent)
{
    switch (entry.kind) {
    case EditLogEntry::Kind::create:
        if (!currentContent)
            return Conflict{entry.file + u" is already gone"_s};
        // Deleting is allowed only while the file still holds what was created; any later work in
        // it makes this a conflict.
        if (!sameText(*currentContent, createdText(entry)))
            return Conflict{entry.file + u" changed since it was created"_s};
        return Delete{};
    case EditLogEntry::Kind::delete_:
        if (currentContent)
            return Conflict{entry.file + u" exists again"_s};
        // An entry without hunks brings the file back empty.
        return Write{entry.hunks.isEmpty() ? QString() : entry.hunks.first().before};
    case EditLogEntry::Kind::rename:
        // Decided from the entry alone, without looking at the content. Without a recorded old
        // name, both names are the same.
        return Rename{entry.file, entry.renamedFrom.value_or(entry.file)};
    case EditLogEntry::Kind::modify:
        if (!currentContent)
            return Conflict{entry.file + u" is gone"_s};
        return revertModify(entry, *currentContent);
    }
    // Reached only for a kind that no case above handles, so that every path returns an outcome.
    return Conflict{entry.file + u" is gone"_s};
}

} // namespace pellox::EditReverser
