/*
 * Splits a document into header fields and body, reading the header line by line without ever
 * failing. split() finds the two fences and hands the lines between them to parseFields(), which
 * keeps one shared index that the value readers move forward, so a value spanning several lines is
 * consumed before the next key is looked for. definition() builds on split() to trim and cap the
 * body, while list() and text() convert between the two stored shapes when a field is looked up.
 */
#include "AgentCore/Frontmatter.h"

#include "AgentCore/AgentText.h"

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

bool isBlankLine(QStringView line)
{
    return AgentText::trimmed(line).isEmpty();
}

bool isIndented(QStringView line)
{
    return !line.isEmpty() && (line.front() == u' ' || line.front() == u'\t');
}

// One pair of enclosing quote marks, both double or both single, removed.
QString unquote(const QString &text)
{
    // The size check keeps a lone quote mark from matching itself as both opening and closing
    // mark, which would ask for a slice of length -1.
    if (text.size() >= 2) {
        const QChar first = text.front();
        if ((first == u'"' || first == u'\'') && text.back() == first)
            return text.sliced(1, text.size() - 2);
    }
    return text;
}

// The block of blank or indented lines from `index` on, folded (joined with
// spaces) or literal (joined with line feeds). Advances `index` past it.
QString readBlock(const QStringList &lines, qsizetype &index, bool folded)
{
    QStringList entries;
    while (index < lines.size() && (isBlankLine(lines[index]) || isIndented(lines[index]))) {
        // Each line is trimmed by itself, so deeper indentation inside a block is lost. Blank
        // lines stay as empty entries: in a literal block they remain empty lines, in a folded one
        // they add a further space.
        entries.append(isBlankLine(lines[index]) ? QString() : AgentText::trimmed(lines[index]));
        ++index;
    }
    while (!entries.isEmpty() && entries.last().isEmpty())
        entries.removeLast();
    return AgentText::trimmed(entries.join(folded ? u' ' : u'\n'));
}

QStringList inlineList(const QString &rest)
{
    // Expects `rest` to start with "[". Text after the first "]" is ignored, and without one the
    // list runs to the end of the line. "[a, 'b', ] x" gives a and b, as the piece before "]"
    // trims to nothing.
    QStringView inner = QStringView(rest).sliced(1);
    if (const qsizetype close = inner.indexOf(u']'); close >= 0)
        inner = inner.first(close);
    QStringList items;
    for (QStringView piece : inner.split(u',', Qt::SkipEmptyParts)) {
        const QString item = unquote(AgentText::trimmed(piece));
        if (!item.isEmpty())
            items.append(item);
    }
    return items;
}

QMap<QString, Frontmatter::Value> parseFields(const QStringList &lines)
{
    QMap<QString, Frontmatter::Value> fields;
    qsizetype index = 0;
    while (index < lines.size()) {
        // The index moves past the key's line at once, so readBlock() and the list loop below
        // start on the line after it.
        const QString &line = lines[index++];
        const QString trimmedLine = AgentText::trimmed(line);
        // An indented line reaching this point belongs to no value being read, so a nested "name:
        // x" never becomes a top-level field.
        if (trimmedLine.isEmpty() || trimmedLine.startsWith(u'#') || isIndented(line))
            continue;
        // Only the first colon separates, so "note: a: b" has the key "note" and the value "a: b".
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString key = AgentText::trimmed(QStringView(line).first(colon)).toLower();
        if (key.isEmpty())
            continue;
        const QString rest = AgentText::trimmed(QStringView(line).sliced(colon + 1));

        // The indicator must be the whole value. The forms with "-" need no handling of their own,
        // because readBlock() drops trailing blank lines anyway.
        if (rest == u">" || rest == u"|" || rest == u">-" || rest == u"|-") {
            fields.insert(key, Frontmatter::Scalar{readBlock(lines, index, rest.startsWith(u'>'))});
        } else if (rest.startsWith(u'[')) {
            fields.insert(key, Frontmatter::List{inlineList(rest)});
        } else if (!rest.isEmpty()) {
            fields.insert(key, Frontmatter::Scalar{unquote(rest)});
        } else {
            // Looks ahead without moving `index`, since readBlock() must still see these lines
            // when they turn out not to be a list.
            qsizetype next = index;
            while (next < lines.size() && isBlankLine(lines[next]))
                ++next;
            // Dash lines count as a list only when indented.
            const bool blockList = next < lines.size() && isIndented(lines[next])
                && AgentText::trimmed(lines[next]).startsWith(u'-');
            if (!blockList) {
                // Plain indented lines under a bare key fold into one scalar. With none below, the
                // key is still stored, with empty text.
                fields.insert(key, Frontmatter::Scalar{readBlock(lines, index, true)});
                continue;
            }
            QStringList items;
            while (index < lines.size()) {
                if (isBlankLine(lines[index])) {
                    ++index;
                    continue;
                }
                const QString item = AgentText::trimmed(lines[index]);
                // `index` stays on the line that ended the list, so the outer loop examines it as
                // a possible key.
                if (!isIndented(lines[index]) || !item.startsWith(u'-'))
                    break;
                const QString value = unquote(AgentText::trimmed(QStringView(item).sliced(1)));
                if (!value.isEmpty())
                    items.append(value);
                ++index;
            }
            fields.insert(key, Frontmatter::List{items});
        }
    }
    return fields;
}

} // namespace

Frontmatter::Split Frontmatter::split(const QString &document)
{
    // A byte-order mark left by an editor would hide the opening fence.
    const QString text = document.startsWith(QChar(0xFEFF)) ? document.sliced(1) : document;
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        // Carriage returns go before the fences are compared, so the body after a header has plain
        // line feeds even when the document used CR LF.
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    qsizetype open = 0;
    while (open < lines.size() && isBlankLine(lines[open]))
        ++open;
    if (open == lines.size() || AgentText::trimmed(lines[open]) != u"---")
        return {.frontmatter = {}, .body = document};
    qsizetype close = open + 1;
    while (close < lines.size() && AgentText::trimmed(lines[close]) != u"---")
        ++close;
    // An opening fence that is never closed may be an ordinary rule in the text, so no field is
    // taken from it.
    if (close == lines.size())
        return {.frontmatter = {}, .body = document};
    return {
        .frontmatter = Frontmatter{parseFields(lines.mid(open + 1, close - open - 1))},
        .body = lines.mid(close + 1).join(u'\n'),
    };
}

std::optional<QStringList> Frontmatter::list(const QString &key) const
{
    // Stored keys are lower-cased but `key` is compared as given, so callers must pass it in lower
    // case. None means the key is absent; a present but empty field gives an empty list.
    const auto found = fields.constFind(key);
    if (found == fields.constEnd())
        return std::nullopt;
    if (const auto *list = std::get_if<List>(&*found))
        return list->items;
    QStringList pieces;
    for (QStringView piece : QStringView(std::get<Scalar>(*found).text).split(u',', Qt::SkipEmptyParts)) {
        const QString item = AgentText::trimmed(piece);
        if (!item.isEmpty())
            pieces.append(item);
    }
    return pieces;
}

std::optional<QString> Frontmatter::text(const QString &key) const
{
    const auto found = fields.constFind(key);
    if (found == fields.constEnd())
        return std::nullopt;
    if (const auto *list = std::get_if<List>(&*found))
        return list->items.join(u", "_s);
    return std::get<Scalar>(*found).text;
}

std::optional<Frontmatter::Split> Frontmatter::definition(const QString &document, qsizetype maxBodyBytes,
                                                          const QString &marker)
{
    Split parts = split(document);
    parts.body = AgentText::trimmedWithLineBreaks(parts.body);
    if (parts.frontmatter.fields.isEmpty() && parts.body.isEmpty())
        return std::nullopt;
    // The limit applies to the body alone; the marker is added on top of it.
    if (const QByteArray bytes = parts.body.toUtf8(); bytes.size() > maxBodyBytes)
        parts.body = QString::fromUtf8(bytes.first(maxBodyBytes)) + marker;
    return parts;
}

} // namespace pellox
