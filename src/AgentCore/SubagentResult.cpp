/*
 * Derives a run's outcome from its stored fields and renders it as markdown for the parent model.
 * digestText drives the rest: it asks status for the heading, merges repeated previews with
 * coalesce, and appends a compactDiff for each file that has a preview. Nothing here changes the
 * result, so the methods can be called in any order and repeatedly.
 */
#include "AgentCore/SubagentResult.h"

#include "Support/Text.h"
#include "ToolKit/LineDiff.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

constexpr qsizetype taskLimit = 400;

QString changeSymbol(ChangePreview::Kind kind)
{
    return kind == ChangePreview::Kind::create ? u"＋"_s : u"✎"_s;
}

} // namespace

// The report's own word wins, even when hard errors were recorded. Without a report, a hard error
// means failed and its absence means partial; recoverable errors play no part.
SubagentReport::Status SubagentResult::status() const
{
    if (report)
        return report->status;
    return hardErrors.isEmpty() ? SubagentReport::Status::partial : SubagentReport::Status::failed;
}

// Stricter than the absence of failure: a run without a report has not succeeded, even if it met
// no error.
bool SubagentResult::succeeded() const
{
    return report && report->status == SubagentReport::Status::completed;
}

QStringList SubagentResult::errors() const
{
    return hardErrors + recoverableErrors;
}

QList<ChangePreview> SubagentResult::coalesce(const QList<ChangePreview> &previews)
{
    QList<ChangePreview> merged;
    // Maps a path to its position in merged. Positions stay valid because entries are only
    // appended. Paths are compared as exact strings, so two spellings of one file would stay two
    // entries.
    QHash<QString, qsizetype> indexOf;
    for (const ChangePreview &preview : previews) {
        const auto found = indexOf.constFind(preview.path);
        if (found == indexOf.constEnd()) {
            indexOf.insert(preview.path, merged.size());
            merged.append(preview);
            continue;
        }
        ChangePreview &entry = merged[*found];
        entry.after = preview.after;
        // A file the run created stays a creation however often it is edited later: create ""→"x",
        // then edit "x"→"y", merges to create ""→"y".
        if (entry.kind != ChangePreview::Kind::create)
            entry.kind = preview.kind;
    }
    return merged;
}

QString SubagentResult::compactDiff(const ChangePreview &preview, int maxLines)
{
    const QList<LineDiff::DisplayRow> rows =
        LineDiff::collapsed(LineDiff::compute(preview.before, preview.after, 4000), 3);
    // Empty text, without even a line break, lets digestText append the result directly after the
    // path line.
    if (rows.isEmpty())
        return {};
    QStringList lines;
    const qsizetype shown = std::min<qsizetype>(rows.size(), maxLines);
    for (qsizetype i = 0; i < shown; ++i) {
        const LineDiff::DisplayRow &row = rows[i];
        if (const auto *gap = std::get_if<LineDiff::Gap>(&row.value)) {
            lines.append(u"    ⋯ "_s + QString::number(gap->count) + u" unchanged"_s);
            continue;
        }
        const LineDiff::Line &line = std::get<LineDiff::Line>(row.value);
        const QChar sign = line.op == LineDiff::Op::add ? u'+' : line.op == LineDiff::Op::remove ? u'-' : u' ';
        lines.append(u"    "_s + sign + u' ' + line.text);
    }
    // Counts display rows, and a gap is one row however many lines it hides: 30 rows with a limit
    // of 24 end in "… 6 more line(s)".
    if (rows.size() > maxLines)
        lines.append(u"    … "_s + QString::number(rows.size() - maxLines) + u" more line(s)"_s);
    return lines.join(u'\n') + u'\n';
}

QString SubagentResult::digestText() const
{
    QString text = u"### Sub-agent `"_s + name + u"` — "_s + toString(status()) + u" _(model "_s
        + (model.isEmpty() ? u"n/a"_s : model) + u" · "_s + QString::number(toolCalls) + u" tool call(s))_\n"_s;
    // Measured in graphemes, so the cut cannot split a combined character; a task of exactly 400
    // is shown in full.
    text += u"Task: "_s
        + (Text::graphemeCount(task) > taskLimit
               ? Text::leftGraphemes(task, taskLimit) + u"… [task truncated — you wrote the rest]"_s
               : task)
        + u'\n';
    // Falls back in order: the report's summary, the final reply, then this placeholder.
    QString summary = u"(no summary returned)"_s;
    if (report && !report->summary.isEmpty())
        summary = report->summary;
    else if (!finalText.isEmpty())
        summary = finalText;
    text += u"Summary: "_s + summary + u'\n';
    if (report && !report->findings.isEmpty()) {
        text += u"Findings:\n"_s;
        for (const QString &finding : report->findings)
            text += u"- "_s + finding + u'\n';
    }
    if (report && !report->followups.isEmpty()) {
        text += u"Follow-ups:\n"_s;
        for (const QString &followup : report->followups)
            text += u"- "_s + followup + u'\n';
    }
    const QList<ChangePreview> changes = coalesce(filesChanged);
    if (worktree && (!changes.isEmpty() || !worktreeChanges.isEmpty())) {
        text += u"Changed files (in an isolated worktree — apply with `apply_subagent_changes` run_id="_s + runID
            + u"):\n"_s;
        // The paths git reports, each with its diff where a tool previewed it.
        QHash<QString, ChangePreview> byPath;
        for (const ChangePreview &preview : changes)
            byPath.insert(preview.path, preview);
        // Starts from git's list and adds previewed paths it lacks, so a file known from either
        // source is listed once. The lookup in byPath relies on both using the same relative form.
        QStringList paths = worktreeChanges;
        for (const ChangePreview &preview : changes) {
            if (!paths.contains(preview.path))
                paths.append(preview.path);
        }
        for (const QString &path : paths) {
            const auto preview = byPath.constFind(path);
            if (preview == byPath.constEnd()) {
                // A path without a preview, such as one written by a command, gets the edit mark
                // and no diff.
                text += u"  ✎ "_s + path + u'\n';
                continue;
            }
            text += u"  "_s + changeSymbol(preview->kind) + u' ' + path + u'\n' + compactDiff(*preview, 24);
        }
    } else if (!changes.isEmpty()) {
        // Reached only by runs without a worktree, since a worktree run with any change takes the
        // branch above.
        text += u"Changed files (made directly in the workspace):\n"_s;
        for (const ChangePreview &preview : changes)
            text += u"  "_s + changeSymbol(preview.kind) + u' ' + preview.path + u'\n' + compactDiff(preview, 24);
    }
    if (!hardErrors.isEmpty())
        text += u"Errors: "_s + QString::number(hardErrors.size()) + u" (e.g. "_s
            + Text::leftGraphemes(hardErrors.first(), 160) + u")\n"_s;
    if (!recoverableErrors.isEmpty())
        text += u"Recoverable tool errors (the sub-agent hit these and continued): "_s
            + QString::number(recoverableErrors.size()) + u" (e.g. "_s
            + Text::leftGraphemes(recoverableErrors.first(), 140) + u")\n"_s;
    // Every section ends in a line break, so exactly the last one is removed; the heading and task
    // lines mean the text is never empty here.
    text.chop(1);
    return text;
}

} // namespace pellox
