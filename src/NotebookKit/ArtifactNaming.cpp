/*
 * Derives a cell's title and icon name from its kind, metadata, outputs and source. title settles
 * diffs and rich documents that have a source first, then asks caption for a title in the content,
 * and last falls back on the kind of output. caption tries chart documents, HTML captions and
 * source comments in that order, passing what it finds through normalized. symbol makes its own,
 * similar checks in a different order. The compiled patterns are the only shared state, and they
 * are not changed once built.
 */
#include "NotebookKit/ArtifactNaming.h"

#include "Support/Paths.h"
#include "Support/Text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace pellox::ArtifactNaming {

using namespace Qt::StringLiterals;

namespace {

const QRegularExpression &tagRegex()
{
    // The static is initialised once, even with several threads calling, and later calls reuse the
    // compiled pattern.
    static const QRegularExpression regex = [] {
        QRegularExpression compiled(u"<[^>]+>"_s);
        if (!compiled.isValid())
            qFatal("ArtifactNaming: a built-in pattern does not compile");
        compiled.optimize();
        return compiled;
    }();
    return regex;
}

// Any white space, line breaks and non-ASCII spaces included.
const QRegularExpression &whitespaceRegex()
{
    static const QRegularExpression regex = [] {
        // Without the Unicode option, \s would miss spaces such as the no-break space, and they
        // would stay in titles.
        QRegularExpression compiled(u"\\s+"_s, QRegularExpression::UseUnicodePropertiesOption);
        if (!compiled.isValid())
            qFatal("ArtifactNaming: a built-in pattern does not compile");
        compiled.optimize();
        return compiled;
    }();
    return regex;
}

const QLatin1String kImageTypes[] = {MimeType::png, MimeType::jpeg, MimeType::svg};

// White space is collapsed before the length limit applies, so a long run of spaces uses up one
// character of it. Text of nothing but white space gives no title, which lets caption go on to its
// next source.
std::optional<QString> normalized(QString text)
{
    text.replace(whitespaceRegex(), u" "_s);
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return Text::leftGraphemes(text, maxTitleLength);
}

// The string values stored under `mimeType` in the cell's data outputs, in order.
QStringList dataStrings(const Cell &cell, QLatin1String mimeType)
{
    QStringList strings;
    for (const Output &output : cell.outputs) {
        const MimeBundle *bundle = output.asData();
        if (!bundle)
            continue;
        const std::optional<JSONValue> value = bundle->representation(mimeType);
        if (value && value->asString())
            strings.append(*value->asString());
    }
    return strings;
}

// Unlike dataStrings, this accepts a value that is not a string: a chart stored as a JSON object
// yields no title, yet the cell still counts as a chart.
bool anyDataHolds(const Cell &cell, QLatin1String mimeType)
{
    for (const Output &output : cell.outputs) {
        const MimeBundle *bundle = output.asData();
        if (bundle && bundle->representation(mimeType))
            return true;
    }
    return false;
}

bool hasImage(const Cell &cell)
{
    for (QLatin1String type : kImageTypes) {
        if (anyDataHolds(cell, type))
            return true;
    }
    return false;
}

bool hasHtmlTable(const Cell &cell)
{
    for (const QString &html : dataStrings(cell, MimeType::html)) {
        if (html.contains(u"<table"_s, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

std::optional<QString> chartTitle(const QString &document)
{
    const QJsonDocument parsed = QJsonDocument::fromJson(document.toUtf8());
    // Text that fails to parse gives a null document, which is not an object, so broken charts
    // simply have no title.
    if (!parsed.isObject())
        return std::nullopt;
    const QJsonValue title = parsed.object().value(u"title"_s);
    if (!title.isString())
        return std::nullopt;
    return normalized(title.toString());
}

// Spaces and tabs only: a title line keeps any other character for normalising.
QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text.at(begin) == u' ' || text.at(begin) == u'\t'))
        ++begin;
    while (end > begin && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString title(const Cell &cell)
{
    // Diffs and rich documents with a source return before caption runs, so their content is not
    // searched for a title.
    const CellKind::Kind kind = cell.kind.kind();
    if (kind == CellKind::Kind::diff) {
        const QString *path = cell.metadataString(u"diff.path"_s);
        return path && !path->isEmpty() ? Paths::lastPathComponent(*path) : u"File Edit"_s;
    }
    if (kind == CellKind::Kind::richDoc && !cell.source.isEmpty())
        return Paths::lastPathComponent(cell.source);
    if (const std::optional<QString> found = caption(cell))
        return *found;
    if (hasImage(cell))
        return u"Image"_s;
    if (anyDataHolds(cell, chartMIME))
        return u"Chart"_s;
    if (hasHtmlTable(cell))
        return u"Table"_s;
    return kind == CellKind::Kind::code ? u"Output"_s : u"Document"_s;
}

QString symbol(const Cell &cell)
{
    // The image check comes before the kind here, unlike in title: a diff cell with an image
    // output gets "photo" but is still titled by its path.
    const CellKind::Kind kind = cell.kind.kind();
    if (hasImage(cell))
        return u"photo"_s;
    if (kind == CellKind::Kind::diff) {
        const QString *diffKind = cell.metadataString(u"diff.kind"_s);
        // A diff without the "diff.kind" entry is shown as an edit, not as a new file.
        return diffKind && *diffKind == u"create"
            ? u"doc.badge.plus"_s
            : u"pencil.and.outline"_s;
    }
    if (kind == CellKind::Kind::richDoc && !cell.source.isEmpty())
        return u"doc.text"_s;
    if (anyDataHolds(cell, chartMIME))
        return u"chart.bar"_s;
    if (hasHtmlTable(cell))
        return u"tablecells"_s;
    return kind == CellKind::Kind::code ? u"chart.bar"_s : u"cube"_s;
}

std::optional<QString> caption(const Cell &cell)
{
    for (const QString &document : dataStrings(cell, chartMIME)) {
        if (const std::optional<QString> found = chartTitle(document))
            return found;
    }
    for (const QString &html : dataStrings(cell, MimeType::html)) {
        if (const std::optional<QString> raw = htmlCaption(html)) {
            // A blank caption does not end the search; the next HTML output is tried, and after
            // the last one the source. Only the first caption of each output is looked at.
            if (const std::optional<QString> found = normalized(*raw))
                return found;
        }
    }
    return sourceTitle(cell.source);
}

std::optional<QString> htmlCaption(const QString &html)
{
    const QLatin1String open("<caption");
    const QLatin1String close("</caption>");
    const qsizetype openAt = html.indexOf(open, 0, Qt::CaseInsensitive);
    if (openAt < 0)
        return std::nullopt;
    // Searching for ">" past the tag name skips attributes. In <caption id="a">Q1
    // <b>sales</b></caption> the text starts after the first ">", and removing the inner tags
    // leaves "Q1 sales".
    const qsizetype tagEnd = html.indexOf(u'>', openAt + open.size());
    if (tagEnd < 0)
        return std::nullopt;
    const qsizetype closeAt = html.indexOf(close, tagEnd + 1, Qt::CaseInsensitive);
    if (closeAt < 0)
        return std::nullopt;

    QString text = html.mid(tagEnd + 1, closeAt - tagEnd - 1);
    // Tags go before entities are decoded; the other way round, an escaped "&lt;b&gt;" would
    // become a tag and be deleted instead of showing as "<b>".
    text.remove(tagRegex());
    // "&amp;" last, so that "&amp;lt;" becomes "&lt;" and not "<".
    text.replace(u"&lt;"_s, u"<"_s);
    text.replace(u"&gt;"_s, u">"_s);
    text.replace(u"&quot;"_s, u"\""_s);
    text.replace(u"&#39;"_s, u"'"_s);
    text.replace(u"&amp;"_s, u"&"_s);
    return text;
}

std::optional<QString> sourceTitle(const QString &source)
{
    static const QString prefixes[] = {u"title:"_s, u"@title:"_s, u"artifact:"_s};
    // With CRLF line ends each line keeps its "\r", which trimBlanks leaves alone and normalized
    // trims from the title.
    const QStringList lines = source.split(u'\n');
    // Blank lines and code count towards the six. Only lines that start with "#" qualify, so a
    // comment after code on the same line is ignored.
    for (qsizetype index = 0; index < lines.size() && index < 6; ++index) {
        QString rest = trimBlanks(lines.at(index));
        if (!rest.startsWith(u'#'))
            continue;
        qsizetype hashes = 0;
        while (hashes < rest.size() && rest.at(hashes) == u'#')
            ++hashes;
        rest = trimBlanks(rest.mid(hashes));
        const QString lowered = rest.toLower();
        for (const QString &prefix : prefixes) {
            // The match runs on the lower-cased copy but the title is cut from `rest`, which keeps
            // its letter case. For "## @Title: Sales", two hashes are dropped, "@title:" matches,
            // and the text after its 7 characters becomes "Sales".
            if (lowered.startsWith(prefix))
                return normalized(rest.mid(prefix.size()));
        }
    }
    return std::nullopt;
}

} // namespace pellox::ArtifactNaming
