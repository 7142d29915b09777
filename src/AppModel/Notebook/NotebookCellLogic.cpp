/*
 * Derives what a notebook card shows and offers from its cell, and what the view needs to follow
 * the notebook's end. The cell's kind and its string metadata decide nearly everything: they pick
 * a look, the look picks the style, and the same tests gate previews, diffs and sub-agent lanes.
 * Missing or malformed metadata gives an empty result instead of an error. The functions keep no
 * state, so they may be called in any order and as often as the view redraws.
 */
#include "AppModel/Notebook/NotebookCellLogic.h"

#include "AppModel/Notebook/NotebookRenderer.h"
#include "NotebookKit/ArtifactNaming.h"
#include "Support/Text.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace pellox {

QString notebookStreamText(const QList<Output> &outputs)
{
    QString text;
    for (const Output &output : outputs) {
        if (const Stream *stream = output.asStream())
            text += stream->text;
        else if (const ExecError *error = output.asError())
            text += error->traceback.isEmpty() ? error->name + u": "_s + error->message : error->traceback.join(u'\n');
    }
    // Texts are appended without a separator and trimmed once at the end, so white space between
    // two outputs survives.
    return text.trimmed();
}

namespace NotebookCellLogic {

namespace {

const QString *metadataString(const Cell &cell, const QString &key)
{
    return cell.metadataString(key);
}

CellKind::Kind kindOf(const Cell &cell)
{
    return cell.kind.kind();
}

} // namespace

bool isConversation(const Cell &cell)
{
    // Only the presence of the string counts: a markdown cell with an empty role is still a
    // conversation.
    return kindOf(cell) == CellKind::Kind::markdown && metadataString(cell, u"role"_s);
}

bool isUser(const Cell &cell)
{
    // The cell's kind is not looked at here. `look` asks isConversation first, so a code cell with
    // role "user" still looks like code.
    const QString *role = metadataString(cell, u"role"_s);
    return role && *role == u"user"_s;
}

Look look(const Cell &cell)
{
    switch (kindOf(cell)) {
    case CellKind::Kind::code:
        return Look::code;
    case CellKind::Kind::subagents:
        return Look::subagents;
    case CellKind::Kind::markdown:
        if (isConversation(cell))
            return isUser(cell) ? Look::userPrompt : Look::agentReply;
        return Look::other;
    // Diff and rich document cells, among others, end here and get their title and symbol from
    // ArtifactNaming in `style`.
    default:
        return Look::other;
    }
}

LookStyle style(const Cell &cell)
{
    switch (look(cell)) {
    case Look::code:
        return {u"Python"_s, u"chevron.left.forwardslash.chevron.right"_s, ColorRole::secondary, ColorRole::primary,
                0.02};
    case Look::userPrompt:
        return {u"You"_s, u"person.fill"_s, ColorRole::blue, ColorRole::blue, 0.06};
    case Look::agentReply:
        return {u"pellox"_s, u"sparkles"_s, ColorRole::indigo, ColorRole::indigo, 0.06};
    case Look::subagents:
        return {u"Sub-agents"_s, u"person.2.wave.2.fill"_s, ColorRole::purple, ColorRole::purple, 0.05};
    case Look::other:
        break;
    }
    return {ArtifactNaming::title(cell), ArtifactNaming::symbol(cell), ColorRole::secondary, ColorRole::primary, 0.02};
}

std::optional<QString> previewLine(const Cell &cell)
{
    // Sub-agents cells preview their stored summary and never fall back to their source.
    if (kindOf(cell) == CellKind::Kind::subagents) {
        const QString *summary = metadataString(cell, u"subagents.summary"_s);
        if (summary && !summary->isEmpty())
            return *summary;
        return std::nullopt;
    }
    if (kindOf(cell) != CellKind::Kind::code && !isConversation(cell))
        return std::nullopt;
    // Trimming before the split makes the first piece start with visible text: "\n\n  x = 1\ny"
    // gives "x = 1". A source of white space alone gives no pieces.
    const QStringList lines = cell.source.trimmed().split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return std::nullopt;
    return lines.first();
}

std::optional<ChangePreview> changePreview(const Cell &cell)
{
    if (kindOf(cell) != CellKind::Kind::diff)
        return std::nullopt;
    const QString *path = metadataString(cell, u"diff.path"_s);
    const QString *kind = metadataString(cell, u"diff.kind"_s);
    const QString *before = metadataString(cell, u"diff.before"_s);
    const QString *after = metadataString(cell, u"diff.after"_s);
    // Only absence rejects the cell. Empty strings pass, so a created file may have an empty
    // `before`.
    if (!path || !kind || !before || !after)
        return std::nullopt;
    if (*kind == u"create"_s)
        return ChangePreview(*path, ChangePreview::Kind::create, *before, *after);
    if (*kind == u"modify"_s)
        return ChangePreview(*path, ChangePreview::Kind::modify, *before, *after);
    return std::nullopt;
}

QList<SubagentLane> subagentLanes(const Cell &cell)
{
    if (kindOf(cell) != CellKind::Kind::subagents)
        return {};
    const QString *text = metadataString(cell, u"subagents"_s);
    if (!text)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<SubagentLane> lanes;
    try {
        for (const QJsonValue &lane : document.array()) {
            // One entry that is not an object drops the whole list, as does a lane whose decoding
            // throws below, so callers get all lanes or none.
            if (!lane.isObject())
                return {};
            lanes << SubagentLane::fromJson(lane.toObject());
        }
    } catch (const Error &) {
        return {};
    }
    return lanes;
}

QList<Output> richSelection(const QList<Output> &outputs)
{
    QList<Output> kept;
    for (const Output &output : outputs) {
        if (NotebookRenderer::isRenderable(output))
            kept << output;
    }
    return kept;
}

int webViewHeight(const QList<Output> &outputs)
{
    return NotebookRenderer::hasChart(outputs) ? 500 : 340;
}

bool isCollapsed(const Cell &cell)
{
    const auto found = cell.metadata.find(u"collapsed"_s);
    if (found == cell.metadata.end())
        return false;
    // asBool gives a pointer, so a value of another type reads as not collapsed, and a stored
    // false is told apart from it by the second test.
    const bool *value = found.value().asBool();
    return value && *value;
}

bool showsErroredCTA(const Cell &cell, bool errored, bool canRunAbove)
{
    return kindOf(cell) == CellKind::Kind::code && errored && canRunAbove;
}

} // namespace NotebookCellLogic

namespace NotebookViewLogic {

namespace {

// Wrapping arithmetic: unsigned overflow is defined.
quint64 step(quint64 key, quint64 value)
{
    // Multiplying before adding makes the order count: from key 5, the terms 2 then 3 give 4870,
    // while 3 then 2 give 4900.
    return key * 31u + value;
}

quint64 count(const QString &text)
{
    return quint64(Text::graphemeCount(text));
}

// A hint that is not finite or beyond the integer range counts 0.
quint64 heightTerm(const std::optional<double> &hint)
{
    if (!hint || !std::isfinite(*hint))
        return 0;
    const double truncated = std::trunc(*hint);
    // The bounds differ on purpose: the lowest qint64 is exact as a double, but the highest rounds
    // up to 2^63, which no longer fits, so that side must exclude equality.
    if (truncated < double(std::numeric_limits<qint64>::min()) || truncated >= double(std::numeric_limits<qint64>::max()))
        return 0;
    // The step through qint64 is needed for negative hints, since converting a negative double
    // straight to unsigned is undefined. A hint of -2.7 becomes -2 and then wraps.
    return quint64(qint64(truncated));
}

quint64 outputTerm(const Output &output)
{
    if (const Stream *stream = output.asStream())
        return count(stream->text);
    if (const ExecError *error = output.asError())
        return count(error->name) + count(error->message) + count(error->traceback.join(QString()));
    // Only the number of representations enters the key, not their content.
    if (const MimeBundle *data = output.asData())
        return quint64(data->representations.size());
    if (const InteractivePayload *interactive = output.asInteractive())
        return heightTerm(interactive->heightHint);
    return 0;
}

} // namespace

qint64 scrollKey(const Notebook &notebook)
{
    const qsizetype n = notebook.cells.size();
    // An empty notebook has no last cell to read, so it must leave before `last()`.
    if (n == 0)
        return 0;
    const Cell &last = notebook.cells.last();
    // With 3 cells, a last source of 10 characters and one stream output of 5, the key starts as
    // 10 + 93 + 1 = 104 and ends as 104 * 31 + 5 = 3229.
    quint64 key = count(last.source) + 31u * quint64(n) + quint64(last.outputs.size());
    for (const Output &output : last.outputs)
        key = step(key, outputTerm(output));
    return qint64(key);
}

ExpandAction expandAction(const Cell &cell, const std::function<std::optional<QUrl>(const Cell &)> &fileURL)
{
    // A backing file wins over the cell's kind. An empty `fileURL` counts as no file, because
    // calling an empty std::function throws.
    if (const std::optional<QUrl> file = fileURL ? fileURL(cell) : std::nullopt)
        return {ExpandAction::Kind::fullScreenFile, *file};
    const CellKind::Kind kind = cell.kind.kind();
    if (kind == CellKind::Kind::code || kind == CellKind::Kind::richDoc)
        return {ExpandAction::Kind::fullScreenCell, {}};
    return {};
}

bool canRun(const Cell &cell)
{
    return cell.kind.kind() == CellKind::Kind::code;
}

} // namespace NotebookViewLogic

} // namespace pellox
