/*
 * Splits markdown into a flat list of blocks for display and prepares text for Qt's own markdown
 * reader. parse() walks the lines once, gathering plain lines into a paragraph until another kind
 * of block or an empty line ends it. Each block records its offset in the whole text, which lets
 * blocksExtending() resume at the last block when text is appended. inlineSource() works
 * separately, escaping what would otherwise start a block, and isOpenableLink() filters link
 * targets by scheme.
 */
#include "AppModel/Notebook/MarkdownBlocks.h"

#include <QRegularExpression>

namespace pellox::MarkdownBlocks {

namespace {

using namespace Qt::StringLiterals;

// Spaces and tabs only: a carriage return stays part of its line.
QStringView trimmed(QStringView line)
{
    // The result is a view into the caller's text; a line of blanks only gives an empty one.
    qsizetype from = 0;
    qsizetype to = line.size();
    while (from < to && (line[from] == u' ' || line[from] == u'\t'))
        ++from;
    while (to > from && (line[to - 1] == u' ' || line[to - 1] == u'\t'))
        --to;
    return line.sliced(from, to - from);
}

bool isFence(QStringView trimmedLine)
{
    return trimmedLine.startsWith(u"```");
}

bool isSeparatorRow(QStringView line)
{
    const QStringList cells = splitTableRow(line);
    if (cells.isEmpty())
        return false;
    // Each cell needs a dash and may hold only dashes and colons: "|:--|--:|" passes, while "| a |
    // - |" and a lone ":" do not. The number of cells is not compared with the header's.
    for (const QString &cell : cells) {
        if (cell.isEmpty() || !cell.contains(u'-'))
            return false;
        for (const QChar c : cell) {
            if (c != u'-' && c != u':')
                return false;
        }
    }
    return true;
}

// The text's lines from `from` on, as (start, length) pairs; line feeds
// separate them, so a text ending in one has an empty last line.
struct Line {
    qsizetype start;
    qsizetype length;
};

QList<Line> linesFrom(QStringView text, qsizetype from)
{
    QList<Line> lines;
    // Offsets count from the start of the whole text, not from the starting point: "ab\nc" read
    // from 0 gives (0, 2) and (3, 1).
    qsizetype start = from;
    while (true) {
        const qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) {
            lines.append({start, text.size() - start});
            return lines;
        }
        lines.append({start, end - start});
        start = end + 1;
    }
}

// Parses from `from`, which begins a line, appending to `out`.
void parse(QStringView text, qsizetype from, QList<Block> &out)
{
    const QList<Line> lines = linesFrom(text, from);
    const auto lineAt = [&](qsizetype i) { return text.sliced(lines[i].start, lines[i].length); };

    QStringList pending;
    qsizetype pendingStart = 0;
    // Ends the open paragraph, joining its lines with spaces. Its start is that of its first line,
    // and nothing is added when no line is waiting.
    const auto flush = [&] {
        if (pending.isEmpty())
            return;
        out.append({Kind::paragraph, 0, pending.join(u' '), {}, {}, pendingStart});
        pending.clear();
    };
    // Flushes first, so that a paragraph standing before the new block also comes before it in the
    // list.
    const auto append = [&](Block block) {
        flush();
        out.append(std::move(block));
    };

    qsizetype i = 0;
    while (i < lines.size()) {
        const QStringView t = trimmed(lineAt(i));
        const qsizetype start = lines[i].start;

        // Fences are tested first and consume their lines whole, so pipes or hashes inside code
        // are never taken for tables or headings. Code lines keep their indentation, and whatever
        // follows the opening backticks is dropped. Without a closing fence the block runs to the
        // end of the text.
        if (isFence(t)) {
            QStringList code;
            qsizetype j = i + 1;
            for (; j < lines.size() && !isFence(trimmed(lineAt(j))); ++j)
                code.append(lineAt(j).toString());
            append({Kind::code, 0, code.join(u'\n'), {}, {}, start});
            i = j + 1;  // past the closing fence, or the end
            continue;
        }

        // A header is known only by the separator on the next line, hence the look ahead; without
        // one, a line with pipes falls through to the rules below. Rows begin two lines down and
        // end at the first line that is empty or has no pipe. They may have more or fewer cells
        // than the header.
        if (t.contains(u'|') && i + 1 < lines.size() && isSeparatorRow(lineAt(i + 1))) {
            Block table{Kind::table, 0, {}, splitTableRow(t), {}, start};
            qsizetype j = i + 2;
            for (; j < lines.size(); ++j) {
                const QStringView row = trimmed(lineAt(j));
                if (row.isEmpty() || !row.contains(u'|'))
                    break;
                table.rows.append(splitTableRow(row));
            }
            append(std::move(table));
            i = j;
            continue;
        }

        // Advances before the single-line rules, as each of them uses up exactly this line.
        ++i;
        if (t.isEmpty()) {
            flush();
        } else if (const std::optional<int> level = headingLevel(t)) {
            qsizetype hashes = 0;
            while (hashes < t.size() && t[hashes] == u'#')
                ++hashes;
            append({Kind::heading, *level, trimmed(t.sliced(hashes)).toString(), {}, {}, start});
        } else if (t.startsWith(u"- ") || t.startsWith(u"* ")) {
            append({Kind::bullet, 0, t.sliced(2).toString(), {}, {}, start});
        } else if (isOrdered(t)) {
            // The number stays in the text, unlike the markers of bullets and quotes, which are
            // cut off.
            append({Kind::ordered, 0, t.toString(), {}, {}, start});
        } else if (t.startsWith(u"> ")) {
            append({Kind::quote, 0, t.sliced(2).toString(), {}, {}, start});
        } else {
            if (pending.isEmpty())
                pendingStart = start;
            pending.append(t.toString());
        }
    }
    flush();
}

} // namespace

QList<Block> blocks(QStringView markdown)
{
    QList<Block> result;
    // Empty input gives no blocks and skips the parser.
    if (!markdown.isEmpty())
        parse(markdown, 0, result);
    return result;
}

QList<Block> blocksExtending(const QList<Block> &previous, QStringView markdown)
{
    if (previous.isEmpty())
        return blocks(markdown);
    // Only the last block can still change: every earlier one was ended by a
    // later line, and no rule looks further ahead than the line after.
    QList<Block> result = previous.first(previous.size() - 1);
    // The stored start is an offset into the earlier text, so markdown must begin with that same
    // text. The last block is dropped above and parsed anew from its own first line.
    parse(markdown, previous.last().start, result);
    return result;
}

QStringList splitTableRow(QStringView line)
{
    QStringView t = trimmed(line);
    // Only one pipe is dropped at each end, so inner empty cells survive: "| a || b |" gives "a",
    // "" and "b".
    if (t.startsWith(u'|'))
        t = t.sliced(1);
    if (t.endsWith(u'|'))
        t = t.chopped(1);
    QStringList cells;
    for (const QStringView piece : t.split(u'|'))
        cells.append(trimmed(piece).toString());
    return cells;
}

std::optional<int> headingLevel(QStringView line)
{
    qsizetype hashes = 0;
    while (hashes < line.size() && line[hashes] == u'#')
        ++hashes;
    // One to six hashes followed by a space: "### Plan" gives 3, while "#Plan", seven hashes or a
    // bare "#" give none.
    if (hashes == 0 || hashes > 6 || hashes >= line.size() || line[hashes] != u' ')
        return std::nullopt;
    return int(hashes);
}

bool isOrdered(QStringView line)
{
    const qsizetype space = line.indexOf(u' ');
    // Judges only the word before the first space: "12. Buy" leaves "12" and is ordered, while
    // "1.5 kg" is not, as its word does not end in a dot.
    const QStringView word = space < 0 ? line : line.first(space);
    if (!word.endsWith(u'.'))
        return false;
    const QStringView number = word.chopped(1);
    const qsizetype digitsFrom = number.startsWith(u'+') || number.startsWith(u'-') ? 1 : 0;
    if (number.size() <= digitsFrom)
        return false;
    for (qsizetype k = digitsFrom; k < number.size(); ++k) {
        if (number[k] < u'0' || number[k] > u'9')
            return false;
    }
    bool fits = false;
    // toLongLong reads no "+": the sign was checked above.
    [[maybe_unused]] const qlonglong value = number.sliced(number.startsWith(u'+') ? 1 : 0).toLongLong(&fits);
    // Digits that overflow 64 bits do not count as a list number.
    return fits;
}

QString inlineSource(QStringView text)
{
    // A thematic break: three or more of one of "-", "*", "_", spaces between.
    static const QRegularExpression rule(u"^([-*_])( *\\1){2,} *$"_s);
    // A link reference definition would vanish from the text.
    static const QRegularExpression definition(u"^\\[[^\\]]+\\]:"_s);
    // A list item number ("12." or "12)") at the start of a line.
    static const QRegularExpression number(u"^[0-9]{1,9}[.)]"_s);

    QString out;
    out.reserve(text.size() + 8);
    qsizetype from = 0;
    // Uses <= so that the empty line after a final line break gets its turn; moving past the end
    // then stops the loop. A carriage return and line feed pair counts as two line ends, and both
    // are copied.
    while (from <= text.size()) {
        // Qt's markdown reader ends lines at carriage returns too.
        qsizetype end = from;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        QStringView line = text.sliced(from, end - from);

        // Indentation stays as it is: markers are escaped behind it.
        qsizetype indent = 0;
        while (indent < line.size() && (line[indent] == u' ' || line[indent] == u'\t'))
            ++indent;
        out += line.first(indent);
        line = line.sliced(indent);
        const QChar first = line.isEmpty() ? QChar() : line.front();
        // A missing second character counts as a space, so a lone "*" is escaped like a bullet.
        const QChar second = line.size() > 1 ? line[1] : QChar(u' ');
        const bool spaceAfter = second == u' ' || second == u'\t';
        const auto matches = [&](const QRegularExpression &re) { return re.match(line).hasMatch(); };
        // The asterisk and underscore are escaped only where they would form a bullet or a break,
        // so "*word*" at the start of a line keeps its emphasis. "# hi" becomes "\# hi".
        if (first == u'#' || first == u'>' || first == u'-' || first == u'+' || first == u'=' || first == u'|'
            || (first == u'*' && (spaceAfter || matches(rule))) || (first == u'_' && matches(rule))
            || (first == u'`' && line.startsWith(u"```")) || (first == u'~' && line.startsWith(u"~~~"))
            || (first == u'[' && matches(definition))) {
            out += u'\\';
            out += line;
        } else if (const auto m = number.match(line); m.hasMatch()) {
            // The backslash goes before the dot or bracket, not the digits: "12. x" becomes "12\.
            // x".
            out += line.first(m.capturedEnd() - 1);
            out += u'\\';
            out += line.sliced(m.capturedEnd() - 1);
        } else {
            out += line;
        }
        if (end < text.size())
            out += text[end];
        from = end + 1;
    }
    return out;
}

bool isOpenableLink(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"mailto")
        return !url.path().isEmpty();
    // Web links need a host and mail links an address part; any other scheme, or a relative link
    // with none, is turned down.
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace pellox::MarkdownBlocks
