#include "NotebookKit/ArtifactNaming.h"

#include "Support/Text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace pellox::ArtifactNaming {

namespace {

const QRegularExpression &tagRegex()
{
    static const QRegularExpression regex = [] {
        QRegularExpression compiled(QStringLiteral("<[^>]+>"));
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
        QRegularExpression compiled(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
        if (!compiled.isValid())
            qFatal("ArtifactNaming: a built-in pattern does not compile");
        compiled.optimize();
        return compiled;
    }();
    return regex;
}

const QLatin1String kHtml("text/html");
const QLatin1String kImageTypes[] = {MimeType::png, MimeType::jpeg, MimeType::svg};

std::optional<QString> normalized(QString text)
{
    text.replace(whitespaceRegex(), QStringLiteral(" "));
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return Text::leftGraphemes(text, maxTitleLength);
}

QString lastPathComponent(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path == QLatin1String("/"))
        return path;
    return path.mid(path.lastIndexOf(u'/') + 1);
}

std::optional<QString> stringMetadata(const Cell &cell, const QString &key)
{
    const auto found = cell.metadata.constFind(key);
    if (found == cell.metadata.constEnd())
        return std::nullopt;
    if (const QString *text = found->asString())
        return *text;
    return std::nullopt;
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
    for (const QString &html : dataStrings(cell, kHtml)) {
        if (html.contains(QLatin1String("<table"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

std::optional<QString> chartTitle(const QString &document)
{
    const QJsonDocument parsed = QJsonDocument::fromJson(document.toUtf8());
    if (!parsed.isObject())
        return std::nullopt;
    const QJsonValue title = parsed.object().value(QLatin1String("title"));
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
    const CellKind::Kind kind = cell.kind.kind();
    if (kind == CellKind::Kind::diff) {
        const std::optional<QString> path = stringMetadata(cell, QStringLiteral("diff.path"));
        return path && !path->isEmpty() ? lastPathComponent(*path) : QStringLiteral("File Edit");
    }
    if (kind == CellKind::Kind::richDoc && !cell.source.isEmpty())
        return lastPathComponent(cell.source);
    if (const std::optional<QString> found = caption(cell))
        return *found;
    if (hasImage(cell))
        return QStringLiteral("Image");
    if (anyDataHolds(cell, chartMIME))
        return QStringLiteral("Chart");
    if (hasHtmlTable(cell))
        return QStringLiteral("Table");
    return kind == CellKind::Kind::code ? QStringLiteral("Output") : QStringLiteral("Document");
}

QString symbol(const Cell &cell)
{
    const CellKind::Kind kind = cell.kind.kind();
    if (hasImage(cell))
        return QStringLiteral("photo");
    if (kind == CellKind::Kind::diff) {
        return stringMetadata(cell, QStringLiteral("diff.kind")) == QLatin1String("create")
            ? QStringLiteral("doc.badge.plus")
            : QStringLiteral("pencil.and.outline");
    }
    if (kind == CellKind::Kind::richDoc && !cell.source.isEmpty())
        return QStringLiteral("doc.text");
    if (anyDataHolds(cell, chartMIME))
        return QStringLiteral("chart.bar");
    if (hasHtmlTable(cell))
        return QStringLiteral("tablecells");
    return kind == CellKind::Kind::code ? QStringLiteral("chart.bar") : QStringLiteral("cube");
}

std::optional<QString> caption(const Cell &cell)
{
    for (const QString &document : dataStrings(cell, chartMIME)) {
        if (const std::optional<QString> found = chartTitle(document))
            return found;
    }
    for (const QString &html : dataStrings(cell, kHtml)) {
        if (const std::optional<QString> raw = htmlCaption(html)) {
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
    const qsizetype tagEnd = html.indexOf(u'>', openAt + open.size());
    if (tagEnd < 0)
        return std::nullopt;
    const qsizetype closeAt = html.indexOf(close, tagEnd + 1, Qt::CaseInsensitive);
    if (closeAt < 0)
        return std::nullopt;

    QString text = html.mid(tagEnd + 1, closeAt - tagEnd - 1);
    text.remove(tagRegex());
    // "&amp;" last, so that "&amp;lt;" becomes "&lt;" and not "<".
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

std::optional<QString> sourceTitle(const QString &source)
{
    static const QLatin1String prefixes[] = {QLatin1String("title:"), QLatin1String("@title:"),
                                             QLatin1String("artifact:")};
    const QStringList lines = source.split(u'\n');
    for (qsizetype index = 0; index < lines.size() && index < 6; ++index) {
        QString rest = trimBlanks(lines.at(index));
        if (!rest.startsWith(u'#'))
            continue;
        qsizetype hashes = 0;
        while (hashes < rest.size() && rest.at(hashes) == u'#')
            ++hashes;
        rest = trimBlanks(rest.mid(hashes));
        const QString lowered = rest.toLower();
        for (QLatin1String prefix : prefixes) {
            if (lowered.startsWith(prefix))
                return normalized(rest.mid(prefix.size()));
        }
    }
    return std::nullopt;
}

} // namespace pellox::ArtifactNaming
