#include "NotebookKit/IpynbInterop.h"

#include "Support/Ids.h"
#include "Support/JsonFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::IpynbInterop {

namespace {

QJsonObject markdownCell(const QUuid &id, const QString &source)
{
    return QJsonObject{
        {QLatin1String("cell_type"), QLatin1String("markdown")},
        {QLatin1String("id"), Ids::uuidText(id)},
        {QLatin1String("metadata"), QJsonObject{}},
        {QLatin1String("source"), source},
    };
}

// nbformat takes any JSON value under application/json and application/…+json
// (the chart type among them); under every other type only a string or a list
// of strings.
bool isJsonMimeType(const QString &mimeType)
{
    static const QLatin1String prefix("application/");
    if (!mimeType.startsWith(prefix))
        return false;
    const QStringView subtype = QStringView(mimeType).mid(prefix.size());
    return subtype == QLatin1String("json") || subtype.endsWith(QLatin1String("+json"));
}

bool isMultilineText(const JSONValue &value)
{
    if (value.asString())
        return true;
    const JSONValue::Array *lines = value.asArray();
    return lines && std::all_of(lines->begin(), lines->end(), [](const JSONValue &line) { return line.asString(); });
}

// The bundle as Jupyter's "data": a value a text type cannot hold (a number
// under text/plain, say) is written as its compact JSON text, so that the
// export always validates.
QJsonObject exportedData(const MimeBundle &bundle)
{
    QJsonObject data = JSONValue::toJson(bundle.representations);
    for (const QString &mimeType : data.keys()) {
        if (isJsonMimeType(mimeType))
            continue;
        const std::optional<JSONValue> value = bundle.representation(mimeType);
        if (value && !isMultilineText(*value))
            data.insert(mimeType, QString::fromUtf8(value->encode(QJsonDocument::Compact)));
    }
    return data;
}

// Interactive outputs have no Jupyter counterpart and give none.
std::optional<QJsonObject> exportedOutput(const Output &output)
{
    switch (output.kind()) {
    case Output::Kind::stream: {
        const Stream &stream = *output.asStream();
        return QJsonObject{
            {QLatin1String("output_type"), QLatin1String("stream")},
            {QLatin1String("name"), toString(stream.channel)},
            {QLatin1String("text"), stream.text},
        };
    }
    case Output::Kind::error: {
        const ExecError &error = *output.asError();
        return QJsonObject{
            {QLatin1String("output_type"), QLatin1String("error")},
            {QLatin1String("ename"), error.name},
            {QLatin1String("evalue"), error.message},
            {QLatin1String("traceback"), QJsonArray::fromStringList(error.traceback)},
        };
    }
    case Output::Kind::data:
        return QJsonObject{
            {QLatin1String("output_type"), QLatin1String("execute_result")},
            {QLatin1String("metadata"), QJsonObject{}},
            {QLatin1String("execution_count"), QJsonValue::Null},
            {QLatin1String("data"), exportedData(*output.asData())},
        };
    case Output::Kind::interactive:
        return std::nullopt;
    }
    return std::nullopt;
}

QJsonObject codeCell(const Cell &cell)
{
    QJsonArray outputs;
    for (const Output &output : cell.outputs) {
        if (auto exported = exportedOutput(output))
            outputs.append(*exported);
    }
    return QJsonObject{
        {QLatin1String("cell_type"), QLatin1String("code")},
        {QLatin1String("id"), Ids::uuidText(cell.id)},
        {QLatin1String("metadata"), QJsonObject{}},
        {QLatin1String("execution_count"), QJsonValue::Null},
        {QLatin1String("source"), cell.source},
        {QLatin1String("outputs"), outputs},
    };
}

QJsonObject exportedCell(const Cell &cell)
{
    switch (cell.kind.kind()) {
    case CellKind::Kind::subagents:
        return markdownCell(cell.id, cell.source.isEmpty() ? QStringLiteral("Sub-agents") : cell.source);
    case CellKind::Kind::diff:
        return markdownCell(cell.id, diffMarkdown(cell));
    case CellKind::Kind::markdown:
        return markdownCell(cell.id, cell.source);
    case CellKind::Kind::code:
    case CellKind::Kind::richDoc:
    case CellKind::Kind::custom:
        break;
    }
    return codeCell(cell);
}

// A fence of backticks longer than any run of them in `content` (three at
// least), so that no line of the content can close the block early.
QString codeFence(const QString &content)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : content) {
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return QString(std::max<qsizetype>(3, longest + 1), u'`');
}

// Jupyter writes texts either whole or as a list of lines; anything else is empty.
QString multilineText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (!value.isArray())
        return {};
    QString joined;
    for (const QJsonValue &line : value.toArray()) {
        if (!line.isString())
            return {};
        joined += line.toString();
    }
    return joined;
}

// Only text streams survive the import; displayed data, results and errors are
// dropped. nbformat 3 names a stream's channel under "stream", 4 under "name".
QList<Output> importedOutputs(const QJsonObject &cell, QLatin1String channelKey)
{
    const QJsonValue outputs = cell.value(QLatin1String("outputs"));
    if (!outputs.isArray())
        return {};
    const QJsonArray outputArray = outputs.toArray();
    for (const QJsonValue &output : outputArray) {
        if (!output.isObject())
            return {};
    }

    QList<Output> imported;
    for (const QJsonValue &value : outputArray) {
        const QJsonObject output = value.toObject();
        if (output.value(QLatin1String("output_type")).toString() != QLatin1String("stream"))
            continue;
        const bool standardError = output.value(channelKey).toString() == QLatin1String("stderr");
        imported.append(Stream{
            standardError ? Stream::Channel::standardError : Stream::Channel::standardOutput,
            multilineText(output.value(QLatin1String("text"))),
        });
    }
    return imported;
}

// The language of the notebook's code cells: the kernel's language as
// Jupyter records it, python when the notebook names none, and none when it
// names a language the session notebooks have no kind for.
std::optional<Language> notebookLanguage(const QJsonObject &metadata)
{
    QJsonValue name = metadata.value(QLatin1String("language_info")).toObject().value(QLatin1String("name"));
    if (!name.isString())
        name = metadata.value(QLatin1String("kernelspec")).toObject().value(QLatin1String("language"));
    if (!name.isString())
        return Language::python;
    const QString language = name.toString().trimmed().toLower();
    for (const auto shell : {"bash", "sh", "zsh"}) {
        if (language == QLatin1String(shell))
            return Language::shell;
    }
    return languageFromRawValue(language);
}

// One cell of an nbformat 4 notebook; raw cells, which no kernel runs, give none.
std::optional<Cell> importedCell(const QJsonObject &object, std::optional<Language> language)
{
    const QJsonValue type = object.value(QLatin1String("cell_type"));
    const QString source = multilineText(object.value(QLatin1String("source")));
    if (type.isString() && type.toString() == QLatin1String("markdown"))
        return Cell{QUuid::createUuid(), CellKind::markdown(), source, std::nullopt, {}, {}, std::nullopt};
    if (type.isString() && type.toString() == QLatin1String("raw"))
        return std::nullopt;
    // Code and any other cell type.
    return Cell{QUuid::createUuid(), CellKind::code(), source, language,
                importedOutputs(object, QLatin1String("name")), {}, std::nullopt};
}

// One cell of an nbformat 3 notebook, upgraded as Jupyter upgrades it: a
// code cell's source under "input", a heading a markdown line of its level's
// hashes and its text on one line, an HTML cell markdown.
std::optional<Cell> importedVersion3Cell(const QJsonObject &object, std::optional<Language> language)
{
    const QString type = object.value(QLatin1String("cell_type")).toString();
    if (type == QLatin1String("code")) {
        return Cell{QUuid::createUuid(), CellKind::code(), multilineText(object.value(QLatin1String("input"))),
                    language, importedOutputs(object, QLatin1String("stream")), {}, std::nullopt};
    }
    QString source = multilineText(object.value(QLatin1String("source")));
    if (type == QLatin1String("heading")) {
        const int level = object.value(QLatin1String("level")).toInt(1);
        // Python's line breaks, and no empty last line after a final one.
        static const QRegularExpression lineBreak(u"\\r\\n|[\\n\\r\\v\\f\\x{1c}\\x{1d}\\x{1e}\\x{85}\\x{2028}\\x{2029}]"_s);
        QStringList lines = source.split(lineBreak);
        if (lines.size() > 1 && lines.last().isEmpty())
            lines.removeLast();
        source = QString(level, u'#') + u' ' + lines.join(u' ');
        return Cell{QUuid::createUuid(), CellKind::markdown(), source, std::nullopt, {}, {}, std::nullopt};
    }
    if (type == QLatin1String("markdown") || type == QLatin1String("html"))
        return Cell{QUuid::createUuid(), CellKind::markdown(), source, std::nullopt, {}, {}, std::nullopt};
    if (type == QLatin1String("raw"))
        return std::nullopt;
    return importedCell(object, language);
}

// nbformat 3 keeps its cells in worksheets; Jupyter reads them one after the
// other (in practice there is only ever one).
std::optional<QJsonArray> version3Cells(const QJsonObject &top)
{
    const QJsonValue worksheets = top.value(QLatin1String("worksheets"));
    if (top.value(QLatin1String("nbformat")).toInt() != 3 || !worksheets.isArray())
        return std::nullopt;
    QJsonArray cells;
    for (const QJsonValue &worksheet : worksheets.toArray()) {
        const QJsonValue inner = worksheet.toObject().value(QLatin1String("cells"));
        if (!inner.isArray())
            return std::nullopt;
        for (const QJsonValue &cell : inner.toArray())
            cells.append(cell);
    }
    return cells;
}

} // namespace

QString diffMarkdown(const Cell &cell)
{
    const QString *pathValue = cell.metadataString(QStringLiteral("diff.path"));
    const QString path = pathValue ? *pathValue : cell.source;
    const QString *kind = cell.metadataString(QStringLiteral("diff.kind"));
    const QString verb = kind && *kind == QLatin1String("create") ? QStringLiteral("Created") : QStringLiteral("Edited");

    QString text = QStringLiteral("**%1** `%2`").arg(verb, path);
    const QString *after = cell.metadataString(QStringLiteral("diff.after"));
    if (after && !after->isEmpty()) {
        const QString fence = codeFence(*after);
        text += u"\n\n"_s + fence + u'\n' + *after + u'\n' + fence;
    }
    return text;
}

QByteArray exportNotebook(const Notebook &notebook)
{
    QJsonObject metadata{
        {QLatin1String("pellox"), QJsonObject{{QLatin1String("schemaVersion"), notebook.metadata.schemaVersion}}},
    };
    if (notebook.metadata.title)
        metadata.insert(QLatin1String("title"), *notebook.metadata.title);

    QJsonArray cells;
    for (const Cell &cell : notebook.cells)
        cells.append(exportedCell(cell));

    return JsonFile::encode(QJsonDocument(QJsonObject{
        {QLatin1String("nbformat"), 4},
        {QLatin1String("nbformat_minor"), 5},
        {QLatin1String("metadata"), metadata},
        {QLatin1String("cells"), cells},
    }));
}

Notebook importNotebook(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw DecodeError(QStringLiteral("The notebook is not valid JSON: %1 at offset %2")
                              .arg(parseError.errorString(), QString::number(parseError.offset)));

    const QJsonObject top = document.object();
    const std::optional<QJsonArray> oldCells = document.isObject() ? version3Cells(top) : std::nullopt;
    const QJsonValue cells = oldCells ? QJsonValue(*oldCells) : top.value(QLatin1String("cells"));
    if (!document.isObject() || !cells.isArray())
        throw InteropError::malformed(QStringLiteral("missing cells"));
    const QJsonArray cellArray = cells.toArray();
    for (const QJsonValue &cell : cellArray) {
        if (!cell.isObject())
            throw InteropError::malformed(QStringLiteral("missing cells"));
    }

    Notebook notebook{QUuid::createUuid(), NotebookMetadata{1, std::nullopt, std::nullopt}, {}};
    const QJsonValue metadata = top.value(QLatin1String("metadata"));
    const QJsonValue title = metadata.toObject().value(QLatin1String("title"));
    if (metadata.isObject() && title.isString())
        notebook.metadata.title = title.toString();

    const std::optional<Language> language = notebookLanguage(metadata.toObject());
    notebook.cells.reserve(cellArray.size());
    for (const QJsonValue &cell : cellArray) {
        std::optional<Cell> imported = oldCells ? importedVersion3Cell(cell.toObject(), language)
                                                : importedCell(cell.toObject(), language);
        if (imported)
            notebook.cells.append(std::move(*imported));
    }
    return notebook;
}

} // namespace pellox::IpynbInterop
