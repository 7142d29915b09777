#pragma once

#include "NotebookKit/EditLogEntry.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

// The system's one line diff, and what the views, the edit log and undo derive
// from it. Lines compare as Unicode text: canonically equivalent lines are equal.
namespace pellox::LineDiff {

enum class Op { same, add, remove };

inline size_t qHash(Op op, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(op), seed);
}

// One line of a diff. A same line carries the before side's text.
struct Line {
    qint64 id = 0;  // position in the diff, from 0
    Op op = Op::same;
    QString text;   // without its line feed
    std::optional<qint64> beforeNumber;  // 1-based; absent for an added line
    std::optional<qint64> afterNumber;   // 1-based; absent for a removed line

    bool operator==(const Line &other) const;
};

// A run of unchanged lines folded away in the compact view.
struct Gap {
    qint64 id = 0;  // numbers the gaps of one row list from 0
    qint64 count = 0;

    bool operator==(const Gap &other) const = default;
};

// One row of the compact view: a diff line or a gap.
struct DisplayRow {
    std::variant<Line, Gap> value;

    static DisplayRow line(Line line);
    static DisplayRow gap(qint64 id, qint64 count);

    // The line's id, or −1,000,000 − the gap's id, so line and gap rows never
    // share an identity within one list.
    qint64 id() const;

    bool isGap() const { return std::holds_alternative<Gap>(value); }

    bool operator==(const DisplayRow &other) const = default;
};

// The lines of both texts, matched by their longest common subsequence once the
// common head and tail are set aside. Every line feed ends a line, so a final
// one leaves an empty last line, except against an empty text: a created or
// deleted file has the lines diff shows. When either unmatched middle has more than
// `maxLines` lines it is not matched: all its before lines come out removed,
// then all its after lines added.
QList<Line> compute(const QString &before, const QString &after, qsizetype maxLines);

// Unchanged lines farther than `context` lines from every change fold into gap
// rows (one per run, of any length). No change at all gives one gap for all lines.
QList<DisplayRow> collapsed(const QList<Line> &lines, qsizetype context);

// The changed regions with `context` lines around them, in line order; regions
// whose context overlaps or touches merge. `startLine` counts on the after side
// (on the before side for a region of removals only).
QList<EditHunk> hunks(const QList<Line> &lines, qsizetype context);
// The same for `lines` computed from these two texts: against an empty text
// the one hunk holds the other text whole, its final line feed included,
// which the lines leave out.
QList<EditHunk> hunks(const QList<Line> &lines, const QString &before, const QString &after, qsizetype context);

// hunks(compute(before, after, 4000), before, after, context).
QList<EditHunk> editHunks(const QString &before, const QString &after, qsizetype context);

// The limit and context a CachedDiff is computed with.
inline constexpr qsizetype kCachedMaxLines = 4000;
inline constexpr qsizetype kCachedContext = 3;

// Everything the views and the edit log need of one pair of texts.
struct CachedDiff {
    QList<Line> lines;
    QList<DisplayRow> collapsed;
    QList<EditHunk> hunks;
    // Counted over `lines`.
    qint64 adds = 0;
    qint64 removes = 0;

    CachedDiff() = default;
    // Diffs the two texts with the limit 4000; rows and hunks with context 3.
    CachedDiff(const QString &before, const QString &after);

    bool operator==(const CachedDiff &other) const = default;
};

} // namespace pellox::LineDiff
