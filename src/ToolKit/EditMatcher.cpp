/*
 * Finds a snippet in a text and returns the text with the snippet replaced. `apply` first adapts
 * line endings to the file, then looks for verbatim occurrences, and turns to a
 * whitespace-tolerant regular expression only when there are none. If that fails as well,
 * `nearestHint` picks similar lines for the error message. Everything works on strings in memory
 * and no state is kept between calls, so a throw leaves the caller's text as it was.
 */
#include "ToolKit/EditMatcher.h"

#include "ToolKit/ToolError.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace pellox::EditMatcher {

using namespace Qt::StringLiterals;

namespace {

// Has to agree with what "\s" matches in whitespaceTolerantRanges; a character treated differently
// there could keep a snippet from matching its own source.
bool isWhitespace(QChar c)
{
    return c.isSpace();
}

// Leading and trailing whitespace and line breaks removed.
QString trimmedText(const QString &text)
{
    return text.trimmed();
}

// Starts of the non-overlapping occurrences of `needle`, scanned from the start.
QList<qsizetype> occurrences(const QString &needle, const QString &text)
{
    // `needle` must not be empty, or `from` would stop advancing and the loop would never end;
    // apply rejects an empty snippet first. Searching "aa" in "aaaa" gives 0 and 2, not 1, so
    // replacements cannot overlap.
    QList<qsizetype> starts;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(needle, from);
        if (at < 0)
            break;
        starts.append(at);
        from = at + needle.size();
    }
    return starts;
}

// Every line of the text ends in CR LF (and there is at least one).
bool usesCRLF(const QString &text)
{
    // Every CR LF also contains a line feed, so equal counts mean there is no bare one. "a\r\nb\n"
    // has 1 against 2 and is not treated as a CR LF text.
    const qsizetype crlf = text.count(u"\r\n"_s);
    return crlf > 0 && crlf == text.count(QLatin1Char('\n'));
}

// Bare line feeds turned into CR LF.
QString withCRLF(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A line feed that already follows a CR is left alone, so "a\nb\r\n" becomes "a\r\nb\r\n"
        // and no CR is doubled.
        if (text.at(i) == QLatin1Char('\n') && (i == 0 || text.at(i - 1) != QLatin1Char('\r')))
            out.append(QLatin1Char('\r'));
        out.append(text.at(i));
    }
    return out;
}

// The file's lines split at line feeds; a CR before the line feed is not part of the line.
QStringList fileLines(const QString &text)
{
    // Empty pieces are kept, so indexes stay equal to line numbers minus one; "a\r\nb\n" gives
    // "a", "b" and a last empty line.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

// Counts whole graphemes from the start, so an accented letter or emoji made of several code units
// counts once and is never half matched. "return foo" and "return bar" share 7, the space
// included.
qsizetype commonPrefixLength(const QString &a, const QString &b)
{
    QTextBoundaryFinder left(QTextBoundaryFinder::Grapheme, a);
    QTextBoundaryFinder right(QTextBoundaryFinder::Grapheme, b);
    qsizetype count = 0;
    qsizetype startA = 0;
    qsizetype startB = 0;
    while (true) {
        const qsizetype endA = left.toNextBoundary();
        const qsizetype endB = right.toNextBoundary();
        // A finder returns -1 past its last boundary, so the shorter text ends the comparison.
        if (endA < 0 || endB < 0)
            break;
        if (QStringView(a).mid(startA, endA - startA) != QStringView(b).mid(startB, endB - startB))
            break;
        ++count;
        startA = endA;
        startB = endB;
    }
    return count;
}

std::optional<qsizetype> bestPrefixIndex(const QString &needle, const QStringList &lines)
{
    std::optional<qsizetype> best;
    // Starting at 5 demands at least 6 shared graphemes, so "int a" is no hint for "int b", which
    // shares 4. The strict comparison below keeps the earliest line on a tie.
    qsizetype bestCount = 5;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype count = commonPrefixLength(trimmedText(lines.at(i)), needle);
        if (count > bestCount) {
            best = i;
            bestCount = count;
        }
    }
    return best;
}

// Works with line endings already adapted by apply. Any verbatim occurrence rules out the tolerant
// search, so one call never mixes the two kinds of match. `hintSnippet` is the snippet as the
// caller wrote it and serves only the not-found message.
Result applyAdapted(const QString &oldText, const QString &newText, Replacement replacement, const QString &text,
                    const QString &path, const QString &label, const QString &hintSnippet)
{
    const QList<qsizetype> exact = occurrences(oldText, text);
    if (exact.size() == 1 && !replacement.replaceAll) {
        QString content = text;
        content.replace(exact.first(), oldText.size(), newText);
        return Result{.content = content, .replacements = 1, .ignoredWhitespace = false};
    }
    if (exact.size() > 1 && !replacement.replaceAll) {
        throw ToolError::ambiguous(label + u"old_string occurs "_s + QString::number(exact.size())
                                   + u"× — pass replace_all or add surrounding context to make it unique"_s);
    }
    if (!exact.isEmpty()) {
        QString content;
        // With 3 occurrences in 100 characters, growing from 4 to 10 characters each, this
        // reserves 100 + 3 * 6 = 118.
        content.reserve(text.size() + exact.size() * (newText.size() - oldText.size()));
        qsizetype from = 0;
        // Builds the result from the original text, so the offsets stay valid and inserted text is
        // not searched again, even when it contains the old snippet.
        for (const qsizetype at : exact) {
            content.append(QStringView(text).mid(from, at - from));
            content.append(newText);
            from = at + oldText.size();
        }
        content.append(QStringView(text).mid(from));
        return Result{.content = content, .replacements = int(exact.size()), .ignoredWhitespace = false};
    }

    const QString trimmedOld = trimmedText(oldText);
    // Whitespace alone would become a bare "\s+" and match nearly everywhere.
    if (trimmedOld.isEmpty())
        throw ToolError::badArguments(label + u"old_string is only whitespace"_s);
    auto ranges = whitespaceTolerantRanges(trimmedOld, text);
    if (ranges.isEmpty())
        throw ToolError::notFound(label + u"old_string not present in "_s + path + u"."_s + nearestHint(hintSnippet, text));
    if (ranges.size() > 1 && !replacement.replaceAll) {
        throw ToolError::ambiguous(label + u"old_string matches "_s + QString::number(ranges.size())
                                   + u" places (ignoring whitespace) — pass replace_all or add surrounding context to make it unique"_s);
    }
    // Both snippets lose their outer whitespace, so what surrounds the match in the file survives.
    // If the model indents with a tab where the file has four spaces, the first line keeps the
    // four spaces; inner lines come out as the model wrote them.
    const QString trimmedNew = trimmedText(newText);
    if (!replacement.replaceAll)
        ranges = ranges.mid(0, 1);
    QString content = text;
    // Last first, so the earlier ranges stay valid.
    for (auto range = ranges.crbegin(); range != ranges.crend(); ++range)
        content.replace(range->first, range->second, trimmedNew);
    return Result{.content = content, .replacements = int(ranges.size()), .ignoredWhitespace = true};
}

} // namespace

Result apply(const QString &oldText, const QString &newText, Replacement replacement, const QString &text,
             const QString &path, const QString &label)
{
    // Also protects `occurrences`, which needs a non-empty needle.
    if (oldText.isEmpty())
        throw ToolError::badArguments(label + u"old_string is empty"_s);
    // Models write line feeds; a CR LF file keeps its line endings through the edit.
    if (usesCRLF(text) && !oldText.contains(QLatin1Char('\r')) && oldText.contains(QLatin1Char('\n')))
        return applyAdapted(withCRLF(oldText), withCRLF(newText), replacement, text, path, label, oldText);
    // The old snippet has no bare line feeds to adapt here, but the new one may add lines, which
    // must not bring bare line feeds into a CR LF file.
    if (usesCRLF(text) && !newText.contains(QLatin1Char('\r')))
        return applyAdapted(oldText, withCRLF(newText), replacement, text, path, label, oldText);
    return applyAdapted(oldText, newText, replacement, text, path, label, oldText);
}

QString tolerantPattern(const QString &snippet)
{
    QString pattern;
    QString literal;
    bool inWhitespace = false;
    // Characters are gathered until whitespace and escaped as one piece, which keeps the two
    // halves of a surrogate pair together. A run of any length adds a single "\s+": "a \n b"
    // becomes "a\s+b", which matches "a b" but not "ab".
    for (const QChar c : snippet) {
        if (isWhitespace(c)) {
            if (!inWhitespace) {
                if (!literal.isEmpty())
                    pattern += QRegularExpression::escape(literal);
                literal.clear();
                pattern += u"\\s+"_s;
                inWhitespace = true;
            }
            continue;
        }
        inWhitespace = false;
        literal.append(c);
    }
    if (!literal.isEmpty())
        pattern += QRegularExpression::escape(literal);
    return pattern;
}

QList<std::pair<qsizetype, qsizetype>> whitespaceTolerantRanges(const QString &trimmedSnippet, const QString &text)
{
    QList<std::pair<qsizetype, qsizetype>> ranges;
    const QString pattern = tolerantPattern(trimmedSnippet);
    // An empty pattern would match at every position.
    if (pattern.isEmpty())
        return ranges;
    // Unicode properties, so "\s" is every kind of whitespace the snippet's runs were made of.
    const QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    // An expression that does not compile yields no ranges, which applyAdapted reports as not
    // found.
    if (!expression.isValid())
        return ranges;
    auto matches = expression.globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const qsizetype start = match.capturedStart();
        const qsizetype end = match.capturedEnd();
        // A match that splits a surrogate pair is not a range of characters.
        if ((start > 0 && start < text.size() && text.at(start).isLowSurrogate())
            || (end > 0 && end < text.size() && text.at(end).isLowSurrogate()))
            continue;
        ranges.append({start, end - start});
    }
    return ranges;
}

QString nearestHint(const QString &oldText, const QString &text)
{
    QString needle;
    // Takes the first line with at least 3 characters after trimming, so a lone brace does not
    // become the anchor.
    for (const QString &piece : fileLines(oldText)) {
        const QString trimmed = trimmedText(piece);
        if (trimmed.size() > 2) {
            needle = trimmed;
            break;
        }
    }
    if (needle.isEmpty())
        return {};

    const QStringList lines = fileLines(text);
    std::optional<qsizetype> anchor;
    // Three searches from strict to loose, each run only while there is no anchor: a line equal
    // apart from outer whitespace, a line containing the needle, then the longest common
    // beginning.
    for (qsizetype i = 0; i < lines.size() && !anchor; ++i) {
        if (trimmedText(lines.at(i)) == needle)
            anchor = i;
    }
    for (qsizetype i = 0; i < lines.size() && !anchor; ++i) {
        if (lines.at(i).contains(needle))
            anchor = i;
    }
    if (!anchor)
        anchor = bestPrefixIndex(needle, lines);
    if (!anchor)
        return u" No similar text found — re-read the file to get its exact current contents."_s;

    const qsizetype i = *anchor;
    QString hint = u"\n  Nearest text is around line "_s + QString::number(i + 1)
        + u" — copy it EXACTLY (with whitespace):\n"_s;
    for (qsizetype j = std::max<qsizetype>(i - 2, 0); j <= std::min<qsizetype>(i + 2, lines.size() - 1); ++j)
        hint += u"  "_s + QString::number(j + 1) + u"| "_s + lines.at(j) + QLatin1Char('\n');
    hint += u"  (tip: keep old_string to the smallest unique snippet to avoid whitespace mismatches)"_s;
    return hint;
}

} // namespace pellox::EditMatcher
