/*
 * Builds the rich document cell that shows a file, and brings older cells of that kind to the same
 * form. The file name decides the form: Markdown files are stored as their text, all others as a
 * JSON payload with code and path. Migration recovers the text from the HTML of an old output and
 * passes it through the same builders that new cells use.
 */
#include "NotebookKit/FileArtifact.h"

#include "Support/Paths.h"
#include "Support/Text.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace pellox::FileArtifact {

using namespace Qt::StringLiterals;

namespace {

bool endsAsMarkdown(const QString &name)
{
    // Lowering the name first lets "README.MD" match.
    const QString lowered = name.toLower();
    return lowered.endsWith(u".md"_s) || lowered.endsWith(u".markdown"_s);
}

Output singleRepresentation(QLatin1String mimeType, const QString &text)
{
    MimeBundle bundle;
    bundle.setRepresentation(mimeType, JSONValue::string(text));
    return Output(std::move(bundle));
}

} // namespace

bool isMarkdownFile(const QString &path)
{
    return endsAsMarkdown(Paths::lastPathComponent(path));
}

QString codePayload(const QString &path, const QString &code)
{
    // The code is cut before the JSON is built; cutting the finished payload could leave it
    // malformed.
    const QJsonObject payload{
        {u"code"_s, Text::leftGraphemes(code, codeLimit)},
        {u"path"_s, path},
    };
    // Qt writes members sorted and never escapes "/"; the viewer's payloads
    // escape it. A "/" can only occur inside the two string values here.
    QByteArray json = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    // This has to follow serialization: a backslash put into the strings beforehand would itself
    // be escaped. The path "src/a.py" is written as "src\/a.py", which JSON parsers read back as
    // the same path.
    json.replace("/", "\\/");
    return QString::fromUtf8(json);
}

Output output(const QString &path, const QString &content)
{
    if (isMarkdownFile(path))
        return singleRepresentation(markdownMIME, Text::leftGraphemes(content, markdownLimit));
    return singleRepresentation(codeMIME, codePayload(path, content));
}

Cell cell(const QString &path, const QString &content)
{
    // Each call makes a new id, so two cells for the same file remain distinct.
    return Cell{
        .id = QUuid::createUuid(),
        .kind = CellKind::richDoc(),
        .source = path,
        .language = std::nullopt,
        .outputs = {output(path, content)},
        .metadata = {},
        .createdAt = std::nullopt,
    };
}

std::optional<QString> rawFromPre(const QString &html)
{
    const QLatin1String open("<pre");
    const qsizetype openAt = html.indexOf(open);
    if (openAt < 0)
        return std::nullopt;
    // Looking for ">" separately allows attributes on the tag. Only the first block is read, and
    // an empty one gives an empty text rather than none.
    const qsizetype tagEnd = html.indexOf(u'>', openAt + open.size());
    if (tagEnd < 0)
        return std::nullopt;
    const qsizetype closeAt = html.indexOf(u"</pre>"_s, tagEnd + 1);
    if (closeAt < 0)
        return std::nullopt;
    QString text = html.mid(tagEnd + 1, closeAt - tagEnd - 1);
    text.replace(u"&gt;"_s, u">"_s);
    text.replace(u"&lt;"_s, u"<"_s);
    // "&amp;" must come last: "&amp;lt;" then ends as "&lt;", whereas replacing it first would
    // turn it into "<".
    text.replace(u"&amp;"_s, u"&"_s);
    return text;
}

Cell migratedCell(const Cell &cell)
{
    if (cell.kind.kind() != CellKind::Kind::richDoc || cell.source.isEmpty())
        return cell;
    const bool markdown = endsAsMarkdown(cell.source);
    const QLatin1String target = markdown ? markdownMIME : codeMIME;

    Cell migrated = cell;
    for (Output &output : migrated.outputs) {
        const MimeBundle *bundle = output.asData();
        // Outputs that already hold the target form are skipped, so migrating a cell twice changes
        // nothing more.
        if (!bundle || bundle->representations.isEmpty() || bundle->representation(target))
            continue;
        const std::optional<JSONValue> html = bundle->representation(MimeType::html);
        if (!html || !html->asString())
            continue;
        const std::optional<QString> raw = rawFromPre(*html->asString());
        if (!raw)
            continue;
        // `raw` is a copy, so the output it came from can be overwritten. The whole bundle is
        // replaced, HTML included, while the cell keeps its id and metadata.
        output = markdown ? singleRepresentation(markdownMIME, *raw)
                          : singleRepresentation(codeMIME, codePayload(cell.source, *raw));
    }
    return migrated;
}

} // namespace pellox::FileArtifact
