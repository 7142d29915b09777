/*
 * Checks a line diff and its cache from several independent sides: fixed cases with hand-written
 * results, GNU diff, and a plain table-based diff that must agree row for row on random texts.
 * Texts go through compute or CachedDiff into numbered lines, and from those into edit hunks and
 * folded display rows. Hunks are proved by replaying them in both directions, and folded rows by
 * walking them back over the lines. The cache tests compare bundle addresses, so a hit means the
 * very same object. The random texts come from fixed seeds, so a failing round can be run again.
 */
#include "ToolKit/DiffCache.h"
#include "ToolKit/LineDiff.h"

#include "Support/ChildProcess.h"
#include "Support/Text.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>
#include <random>
#include <vector>

// Readable failure messages; internal linkage, so other test files of this
// binary may print hunks their own way.
namespace pellox {
// GoogleTest finds a PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// EditHunk rather than in the unnamed one below. A static function that ends up uncalled would
// draw a warning, hence maybe_unused.
[[maybe_unused]] static void PrintTo(const EditHunk &hunk, std::ostream *os)
{
    *os << "EditHunk(" << hunk.startLine << ", \"" << hunk.before.toStdString() << "\" -> \""
        << hunk.after.toStdString() << "\")";
}
} // namespace pellox

using namespace pellox;
using namespace pellox::LineDiff;

namespace {

// An empty text has no lines here, while QString::split would return one empty string for it. A
// final line feed does count: "x\n" splits into "x" and "", which is why adding that line feed
// shows up as one added empty line in the expected results.
QStringList splitText(const QString &text)
{
    return text.isEmpty() ? QStringList{} : text.split(u'\n');
}

// Joins before normalising, so two lists compare equal when their lines are canonically
// equivalent. An empty list and a list holding one empty line both give an empty string and cannot
// be told apart by this.
QString nfcLines(const QStringList &lines)
{
    return Text::nfc(lines.join(u'\n'));
}

// The line diff written the plain way: the whole table of suffix LCS lengths
// and the greedy walk through it. Only for small inputs.
QList<Line> referenceCompute(const QString &before, const QString &after, qsizetype maxLines)
{
    QStringList a = splitText(before);
    QStringList b = splitText(after);
    // Against an empty text a final line feed starts no line.
    if (before.isEmpty() && after.endsWith(u'\n'))
        b.removeLast();
    // The check looks at the original strings, so it holds for deleted texts just as the one above
    // does for created ones. "a\nb\n" splits into three parts and keeps two; a lone "\n" splits
    // into two empty parts and keeps one, a single blank line.
    if (after.isEmpty() && before.endsWith(u'\n'))
        a.removeLast();
    // Lines as numbers, equal for canonically equivalent lines.
    QHash<QString, int> numbers;
    // The map is captured by reference and shared by both calls, so a line gets the same number in
    // either text. A new key takes the current map size as its number: 0 for the first distinct
    // line, 1 for the next. From here on lines are compared as ints only.
    const auto number = [&numbers](const QStringList &lines) {
        std::vector<int> out;
        for (const QString &line : lines) {
            const QString key = Text::nfc(line);
            if (!numbers.contains(key))
                numbers.insert(key, int(numbers.size()));
            out.push_back(numbers.value(key));
        }
        return out;
    };
    const std::vector<int> na = number(a);
    const std::vector<int> nb = number(b);
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    qsizetype p = 0;
    while (p < n && p < m && na[p] == nb[p])
        ++p;
    // The suffix may use only what the prefix left over. For "a\na" against "a" the prefix takes
    // one line, min(1, 0) stops the suffix at 0, and the second "a" stays as a removal. Without
    // that bound a line would be counted twice and the middle length would turn negative.
    qsizetype s = 0;
    while (s < std::min(n - p, m - p) && na[n - 1 - s] == nb[m - 1 - s])
        ++s;
    QList<Line> out;
    // The id is the list size before the append, so ids run 0, 1, 2 in output order. Line numbers
    // are 1-based; a removed line has no after number and an added line no before number.
    const auto push = [&out](Op op, const QString &text, std::optional<qint64> bn, std::optional<qint64> an) {
        out.append(Line{out.size(), op, text, bn, an});
    };
    for (qsizetype i = 0; i < p; ++i)
        push(Op::same, a[i], i + 1, i + 1);
    const qsizetype n2 = n - p - s;
    const qsizetype m2 = m - p - s;
    // The limit applies to the middle alone, after equal head and tail lines are taken off, and a
    // middle of exactly maxLines is still matched. If either side is longer, nothing in the middle
    // is matched: the removals come first, then the additions, even for lines both sides share.
    if (n2 > maxLines || m2 > maxLines) {
        for (qsizetype i = p; i < n - s; ++i)
            push(Op::remove, a[i], i + 1, std::nullopt);
        for (qsizetype j = p; j < m - s; ++j)
            push(Op::add, b[j], std::nullopt, j + 1);
    } else {
        // table[i][j] is the length of the longest common subsequence of the middles from i and
        // from j to their ends. The extra row and column stay 0 and stand for an exhausted side.
        // Filling runs from the end backwards because each cell reads its neighbours at i + 1 and
        // j + 1.
        std::vector<std::vector<int>> table(std::size_t(n2 + 1), std::vector<int>(std::size_t(m2 + 1), 0));
        for (qsizetype i = n2 - 1; i >= 0; --i)
            for (qsizetype j = m2 - 1; j >= 0; --j)
                table[i][j] = na[p + i] == nb[p + j] ? table[i + 1][j + 1] + 1
                                                        : std::max(table[i + 1][j], table[i][j + 1]);
        qsizetype i = 0;
        qsizetype j = 0;
        // Walks from the top, moving to the neighbour that keeps the longer match; >= sends ties
        // to the removal. For p,x,x,q against r,x,s, the first two cells tie at 1 and 1, so p and
        // the first x are removed. At the second x the values are 0 and 1, so r is added, and then
        // the x lines match.
        while (i < n2 && j < m2) {
            if (na[p + i] == nb[p + j]) {
                push(Op::same, a[p + i], p + i + 1, p + j + 1);
                ++i;
                ++j;
            } else if (table[i + 1][j] >= table[i][j + 1]) {
                push(Op::remove, a[p + i], p + i + 1, std::nullopt);
                ++i;
            } else {
                push(Op::add, b[p + j], std::nullopt, p + j + 1);
                ++j;
            }
        }
        // The walk stops once one side is used up, so at most one of these two loops has anything
        // left to emit.
        for (; i < n2; ++i)
            push(Op::remove, a[p + i], p + i + 1, std::nullopt);
        for (; j < m2; ++j)
            push(Op::add, b[p + j], std::nullopt, p + j + 1);
    }
    // Equal lines carry the before side's text, here as in the prefix and the middle, which
    // matters when the two sides spell a line in different Unicode forms. The two numbers differ
    // by m - n, the net number of lines added.
    for (qsizetype k = 0; k < s; ++k)
        push(Op::same, a[n - s + k], n - s + k + 1, m - s + k + 1);
    return out;
}

// "before after mark text", e.g. "3 - -old" or "- 4 +new"; texts byte for byte.
QStringList render(const QList<Line> &lines)
{
    QStringList rows;
    for (const Line &line : lines) {
        const QString mark = line.op == Op::same ? QStringLiteral("=") : line.op == Op::add ? QStringLiteral("+") : QStringLiteral("-");
        // The four values go in through one arg call, which replaces the markers in a single pass.
        // Chained calls would also replace a "%1" that happens to occur in the line's own text.
        rows.append(QStringLiteral("%1 %2 %3%4")
                        .arg(line.beforeNumber ? QString::number(*line.beforeNumber) : QStringLiteral("-"),
                             line.afterNumber ? QString::number(*line.afterNumber) : QStringLiteral("-"), mark, line.text));
    }
    return rows;
}

// The folded rows reuse line ids as row ids, so a line's id must be its position. ASSERT_EQ needs
// a function returning void and leaves only this helper, so a caller that wants to stop has to ask
// HasFailure itself.
void expectIdsArePositions(const QList<Line> &lines)
{
    for (qsizetype k = 0; k < lines.size(); ++k)
        ASSERT_EQ(lines[k].id, k);
}

// Replays hunks as the edit log does: forward puts each `after` in place of its
// `before` (startLine counting in the text as rewritten so far); backward, from
// the last hunk, puts each `before` back in place of its `after`.
QString applyHunks(const QString &text, const QList<EditHunk> &hunks, bool forward)
{
    QStringList lines = splitText(text);
    // The same startLine serves both directions. Going forward, the earlier hunks are already
    // applied when a hunk is reached; going backward from the last, the earlier ones are not yet
    // undone. Either way the lines above the hunk are those of the after text, so no offset is
    // needed.
    QList<EditHunk> order = hunks;
    if (!forward)
        std::reverse(order.begin(), order.end());
    for (const EditHunk &hunk : order) {
        const QStringList from = splitText(forward ? hunk.before : hunk.after);
        const QStringList to = splitText(forward ? hunk.after : hunk.before);
        const qsizetype at = hunk.startLine - 1;
        EXPECT_LE(at + from.size(), lines.size());
        if (at + from.size() > lines.size())
            return {};
        // Compared in canonical form because a hunk's unchanged lines carry the before side's
        // spelling. Replayed backward over an after text that has the decomposed "é", a byte
        // comparison would fail on a correct hunk.
        EXPECT_EQ(nfcLines(lines.mid(at, from.size())), nfcLines(from)) << "hunk at line " << hunk.startLine;
        lines.remove(at, from.size());
        for (qsizetype k = 0; k < to.size(); ++k)
            lines.insert(at + k, to[k]);
    }
    return lines.join(u'\n');
}

void expectHunksReplay(const QString &before, const QString &after, const QList<EditHunk> &hunks)
{
    EXPECT_EQ(Text::nfc(applyHunks(before, hunks, true)), Text::nfc(after));
    EXPECT_EQ(Text::nfc(applyHunks(after, hunks, false)), Text::nfc(before));
}

// Random texts over a few distinct lines, so that lines repeat and the longest
// common subsequence has many ties; "é" comes precomposed and decomposed.
class TextGenerator {
public:
    // The mt19937 sequence is fixed by the C++ standard for a given seed, but how
    // uniform_int_distribution maps it is left to the library. One seed therefore gives the same
    // texts from run to run, though not necessarily with another standard library.
    explicit TextGenerator(unsigned seed) : m_random(seed) {}

    QStringList lines(int count, int alphabet)
    {
        // The order matters, since an alphabet of k draws from the first k entries. Three gives
        // "a", "b" and the empty line; the two spellings of "é" can only meet from an alphabet of
        // 6 upwards. Larger alphabets than the pool are cut to its 10 entries.
        static const QStringList pool = {
            QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("c"),
            QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301"), QStringLiteral("d"),
            QStringLiteral("  indented"), QStringLiteral("e"), QStringLiteral("f"),
        };
        QStringList out;
        for (int k = 0; k < count; ++k)
            out.append(pool[below(std::min(alphabet, int(pool.size())))]);
        return out;
    }

    // A copy of `lines` with a few lines inserted, deleted or replaced.
    QStringList edited(QStringList lines, int edits, int alphabet)
    {
        // The position may equal the line count, where there is nothing to remove or replace, so
        // that case inserts, as does an empty list. Each edit touches one line and so costs a
        // minimal diff at most one removal and one addition; the bound on large files rests on
        // this.
        for (int e = 0; e < edits; ++e) {
            const int kind = below(3);
            const int at = below(int(lines.size()) + 1);
            if (kind == 0 || lines.isEmpty() || at == lines.size())
                lines.insert(at, this->lines(1, alphabet).first());
            else if (kind == 1)
                lines.removeAt(at);
            else
                lines[at] = this->lines(1, alphabet).first();
        }
        return lines;
    }

    QString text(const QStringList &lines)
    {
        QString text = lines.join(u'\n');
        // About one text in four gets a final line feed. An empty list is left alone, so it stays
        // an empty text and does not turn into a blank line.
        if (!lines.isEmpty() && below(4) == 0)
            text += u'\n';
        return text;
    }

    // Returns 0 to bound - 1, and 0 for a bound of 0 or less, since the distribution requires its
    // lower end not to exceed its upper end.
    int below(int bound) { return std::uniform_int_distribution<int>(0, std::max(0, bound - 1))(m_random); }

private:
    std::mt19937 m_random;
};

// Both ends are included, without a final line feed; a range with from above to gives an empty
// text.
QString numberedLines(int from, int to, const QString &prefix = QStringLiteral("line "))
{
    QStringList lines;
    for (int k = from; k <= to; ++k)
        lines.append(prefix + QString::number(k));
    return lines.join(u'\n');
}

} // namespace

TEST(LineDiff, SmallPairsGiveTheirLinesHunksAndRows)
{
    struct Case {
        const char *name;
        QString before;
        QString after;
        QStringList lines;
        QList<EditHunk> hunks;  // context 3
        qint64 adds;
        qint64 removes;
    };
    const QString eight = QStringLiteral("1\n2\n3\n4\nOLD\n5\n6\n7\n8");
    const std::vector<Case> cases = {
        {"equal texts", QStringLiteral("a\nb"), QStringLiteral("a\nb"), {"1 1 =a", "2 2 =b"}, {}, 0, 0},
        {"two empty texts", QString(), QString(), {}, {}, 0, 0},
        {"empty before", QString(), QStringLiteral("x\ny"), {"- 1 +x", "- 2 +y"},
         {EditHunk{QString(), QStringLiteral("x\ny"), 1}}, 2, 0},
        {"line feed added at the end", QStringLiteral("x"), QStringLiteral("x\n"), {"1 1 =x", "- 2 +"},
         {EditHunk{QStringLiteral("x"), QStringLiteral("x\n"), 1}}, 1, 0},
        {"line feed removed at the end", QStringLiteral("x\n"), QStringLiteral("x"), {"1 1 =x", "2 - -"},
         {EditHunk{QStringLiteral("x\n"), QStringLiteral("x"), 1}}, 0, 1},
        {"one line replaced between equal lines", eight, QString(eight).replace(QStringLiteral("OLD"), QStringLiteral("NEW")),
         {"1 1 =1", "2 2 =2", "3 3 =3", "4 4 =4", "5 - -OLD", "- 5 +NEW", "6 6 =5", "7 7 =6", "8 8 =7", "9 9 =8"},
         {EditHunk{QStringLiteral("2\n3\n4\nOLD\n5\n6\n7"), QStringLiteral("2\n3\n4\nNEW\n5\n6\n7"), 2}}, 1, 1},
        {"whole text removed", QStringLiteral("a\nb"), QString(), {"1 - -a", "2 - -b"},
         {EditHunk{QStringLiteral("a\nb"), QString(), 1}}, 0, 2},
        {"replaced block: removals first", QStringLiteral("k\na\nb\nk"), QStringLiteral("k\nc\nd\nk"),
         {"1 1 =k", "2 - -a", "3 - -b", "- 2 +c", "- 3 +d", "4 4 =k"},
         {EditHunk{QStringLiteral("k\na\nb\nk"), QStringLiteral("k\nc\nd\nk"), 1}}, 2, 2},
        // Both x lines could match; on a tie the removal comes first, so the second one does.
        {"ties go to the removal", QStringLiteral("p\nx\nx\nq"), QStringLiteral("r\nx\ns"),
         {"1 - -p", "2 - -x", "- 1 +r", "3 2 =x", "4 - -q", "- 3 +s"},
         {EditHunk{QStringLiteral("p\nx\nx\nq"), QStringLiteral("r\nx\ns"), 1}}, 2, 3},
        {"canonically equal lines match", QStringLiteral("caf\u00e9\nold"), QStringLiteral("cafe\u0301\nnew"),
         {"1 1 =caf\u00e9", "2 - -old", "- 2 +new"},
         {EditHunk{QStringLiteral("caf\u00e9\nold"), QStringLiteral("caf\u00e9\nnew"), 1}}, 1, 1},
        // A created or deleted file has only its real lines, as diff shows
        // them; its hunk holds the whole text, final line feed included.
        {"created file ending in a line feed", QString(), QStringLiteral("x\ny\n"), {"- 1 +x", "- 2 +y"},
         {EditHunk{QString(), QStringLiteral("x\ny\n"), 1}}, 2, 0},
        {"deleted file ending in a line feed", QStringLiteral("a\nb\n"), QString(), {"1 - -a", "2 - -b"},
         {EditHunk{QStringLiteral("a\nb\n"), QString(), 1}}, 0, 2},
        {"created file of one blank line", QString(), QStringLiteral("\n"), {"- 1 +"},
         {EditHunk{QString(), QStringLiteral("\n"), 1}}, 1, 0},
        {"one line removed between context lines", QStringLiteral("a\nb\nc"), QStringLiteral("a\nc"),
         {"1 1 =a", "2 - -b", "3 2 =c"}, {EditHunk{QStringLiteral("a\nb\nc"), QStringLiteral("a\nc"), 1}}, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CachedDiff diff(c.before, c.after);
        EXPECT_EQ(render(diff.lines), c.lines);
        expectIdsArePositions(diff.lines);
        EXPECT_EQ(diff.hunks, c.hunks);
        // Hunk texts byte for byte too: the same lines carry the before side's text.
        for (qsizetype k = 0; k < std::min(diff.hunks.size(), c.hunks.size()); ++k) {
            EXPECT_EQ(diff.hunks[k].before, c.hunks[k].before);
            EXPECT_EQ(diff.hunks[k].after, c.hunks[k].after);
        }
        EXPECT_EQ(diff.adds, c.adds);
        EXPECT_EQ(diff.removes, c.removes);
        // The bundle must equal what the free functions give for the same texts, with the cached
        // line limit and 3 lines of context. A change to either default in the bundle shows up
        // here.
        EXPECT_EQ(diff.lines, compute(c.before, c.after, kCachedMaxLines));
        EXPECT_EQ(diff.hunks, editHunks(c.before, c.after, 3));
        expectHunksReplay(c.before, c.after, diff.hunks);
        // Without changes there is no line to keep context around, so the whole text folds into
        // one gap with id 0. Two empty texts have no lines and must give no rows, not a gap of
        // length 0.
        if (c.adds == 0 && c.removes == 0) {
            if (diff.lines.isEmpty()) {
                EXPECT_TRUE(diff.collapsed.isEmpty());
            } else {
                ASSERT_EQ(diff.collapsed.size(), 1);
                EXPECT_EQ(diff.collapsed.first(), DisplayRow::gap(0, diff.lines.size()));
            }
        }
    }
}

namespace {

// GNU diff's own lines: those it marks "<" (removed) and ">" (added).
std::pair<QStringList, QStringList> gnuDiffLines(const QString &before, const QString &after)
{
    const test::TempWorkspace workspace;
    const QString beforePath = workspace.write(QStringLiteral("before"), before.toUtf8());
    const QString afterPath = workspace.write(QStringLiteral("after"), after.toUtf8());
    // --minimal makes diff look for the smallest set of changes, which is what a longest common
    // subsequence gives, so the counts can be compared. diff exits with 0 for equal files, 1 for
    // different ones and more for trouble.
    const ProcessOutcome outcome = test::runTask(
        ChildProcess::run(QStringLiteral("diff"), {QStringLiteral("--minimal"), beforePath, afterPath}));
    EXPECT_LE(outcome.exitCode, 1) << outcome.standardError.toStdString();
    QStringList adds;
    QStringList removes;
    for (const QByteArray &line : outcome.standardOutput.split('\n')) {
        if (line.startsWith("> "))
            adds.append(QString::fromUtf8(line.mid(2)));
        if (line.startsWith("< "))
            removes.append(QString::fromUtf8(line.mid(2)));
    }
    return {adds, removes};
}

} // namespace

TEST(LineDiff, LinesAndCountsAgreeWithDiffForCreatedAndDeletedFilesAndLikeEndings)
{
    // In each pair the texts end alike or one is empty, because the two tools count a lone change
    // of the final line feed differently. For "x" against "x\n" GNU diff reports one line removed
    // and one added, while the line diff reports a single added empty line.
    const struct {
        const char *name;
        QString before;
        QString after;
    } cases[] = {
        {"created, final line feed", QString(), QStringLiteral("a\nb\n")},
        {"created, no final line feed", QString(), QStringLiteral("a\nb")},
        {"created, blank lines only", QString(), QStringLiteral("\n\n")},
        {"deleted, final line feed", QStringLiteral("a\nb\nc\n"), QString()},
        {"deleted, no final line feed", QStringLiteral("a\nb"), QString()},
        {"both end in a line feed", QStringLiteral("a\nb\nc\n"), QStringLiteral("a\nB\nc\nd\n")},
        {"neither ends in a line feed", QStringLiteral("a\nb\nc"), QStringLiteral("x\nb\ny\nc")},
        {"both empty", QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CachedDiff diff(c.before, c.after);
        const auto [adds, removes] = gnuDiffLines(c.before, c.after);
        EXPECT_EQ(diff.adds, adds.size());
        EXPECT_EQ(diff.removes, removes.size());
        // Against an empty text the lines themselves are diff's, one for one.
        if (c.before.isEmpty() || c.after.isEmpty()) {
            QStringList ours;
            for (const Line &line : diff.lines)
                ours.append(line.text);
            EXPECT_EQ(ours, c.before.isEmpty() ? adds : removes);
        }
    }
}

TEST(LineDiff, ReplacedLineFoldsTheFarUnchangedLinesIntoGaps)
{
    const QString before = numberedLines(1, 20);
    const QString after = QString(before).replace(QStringLiteral("line 10\n"), QStringLiteral("line ten\n"));
    const CachedDiff diff(before, after);
    // Lines 1-6 and 14-20 lie farther than 3 from the change.
    ASSERT_EQ(diff.collapsed.size(), 1 + 3 + 2 + 3 + 1);
    EXPECT_EQ(diff.collapsed.first(), DisplayRow::gap(0, 6));
    EXPECT_EQ(diff.collapsed.last(), DisplayRow::gap(1, 7));
    EXPECT_EQ(diff.collapsed[1].id(), 6);
    EXPECT_EQ(diff.collapsed.first().id(), -1'000'000);
    EXPECT_EQ(diff.collapsed.last().id(), -1'000'001);
    EXPECT_EQ(diff.hunks, (QList<EditHunk>{EditHunk{numberedLines(7, 13), numberedLines(7, 9) + QStringLiteral("\nline ten\n") + numberedLines(11, 13), 7}}));
}

TEST(LineDiff, NearbyChangesMergeWhenTheirContextTouches)
{
    struct Case {
        int unchangedBetween;
        qsizetype hunks;
        QList<qint64> gaps;  // gap lengths in row order
    };
    const std::vector<Case> cases = {
        {7, 2, {4, 1, 3}},
        {6, 1, {4, 4}},
        {0, 1, {4, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unchangedBetween);
        // Lines are inserted after line 7 and after line 7 + unchangedBetween.
        QStringList after = splitText(numberedLines(1, 20));
        // The later insertion goes first, so the earlier one cannot shift its index. With 0 lines
        // between, both use index 7 and "first" still lands above "second".
        after.insert(7 + c.unchangedBetween, QStringLiteral("second"));
        after.insert(7, QStringLiteral("first"));
        const QString before = numberedLines(1, 20);
        const CachedDiff diff(before, after.join(u'\n'));
        EXPECT_EQ(diff.hunks.size(), c.hunks);
        QList<qint64> gaps;
        QSet<qint64> ids;
        for (const DisplayRow &row : diff.collapsed) {
            ids.insert(row.id());
            if (const auto *gap = std::get_if<Gap>(&row.value)) {
                EXPECT_EQ(gap->id, gaps.size());
                EXPECT_LE(row.id(), -1'000'000);
                gaps.append(gap->count);
            }
        }
        EXPECT_EQ(gaps, c.gaps);
        EXPECT_EQ(ids.size(), diff.collapsed.size());
        expectHunksReplay(before, after.join(u'\n'), diff.hunks);
    }
}

TEST(LineDiff, GapsFoldRunsOfAnyLengthAndContextZeroShowsOnlyChanges)
{
    // The lines are =a, -b, +B, =c, =d. With no context the single line a folds as readily as the
    // pair c, d, so a gap of 1 is valid.
    const QList<Line> lines = compute(QStringLiteral("a\nb\nc\nd"), QStringLiteral("a\nB\nc\nd"), 100);
    const QList<DisplayRow> rows = collapsed(lines, 0);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], DisplayRow::gap(0, 1));
    EXPECT_EQ(rows[1], DisplayRow::line(lines[1]));
    EXPECT_EQ(rows[2], DisplayRow::line(lines[2]));
    EXPECT_EQ(rows[3], DisplayRow::gap(1, 2));
    EXPECT_EQ(hunks(lines, 0), (QList<EditHunk>{EditHunk{QStringLiteral("b"), QStringLiteral("B"), 2}}));
    EXPECT_EQ(hunks(lines, 1), (QList<EditHunk>{EditHunk{QStringLiteral("a\nb\nc"), QStringLiteral("a\nB\nc"), 1}}));
}

TEST(LineDiff, MiddlesAboveTheLimitAreNotMatched)
{
    struct Case {
        int beforeMiddle;
        int afterMiddle;
        bool matched;
    };
    const std::vector<Case> cases = {
        {4000, 4000, true},
        {4001, 4001, false},
        {4001, 4000, false},
        {4000, 4001, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(c.beforeMiddle).arg(c.afterMiddle).toStdString());
        // Equal head and tail around middles that share everything but their ends.
        const auto middle = [](int length, const QString &end) {
            return QStringLiteral("start ") + end + u'\n' + numberedLines(1, length - 2, QStringLiteral("common "))
                + QStringLiteral("\nend ") + end;
        };
        const QString before = QStringLiteral("head\n") + middle(c.beforeMiddle, QStringLiteral("A")) + QStringLiteral("\ntail");
        const QString after = QStringLiteral("head\n") + middle(c.afterMiddle, QStringLiteral("B")) + QStringLiteral("\ntail");
        const CachedDiff diff(before, after);
        expectIdsArePositions(diff.lines);
        if (c.matched) {
            EXPECT_EQ(diff.removes, 2);
            EXPECT_EQ(diff.adds, 2);
            EXPECT_EQ(diff.hunks.size(), 2);
        } else {
            EXPECT_EQ(diff.removes, c.beforeMiddle);
            EXPECT_EQ(diff.adds, c.afterMiddle);
            // Every middle line of the before text, then every one of the after text.
            ASSERT_EQ(diff.lines.size(), 2 + c.beforeMiddle + c.afterMiddle);
            for (int k = 0; k < c.beforeMiddle; ++k)
                ASSERT_EQ(diff.lines[1 + k].op, Op::remove);
            for (int k = 0; k < c.afterMiddle; ++k)
                ASSERT_EQ(diff.lines[1 + c.beforeMiddle + k].op, Op::add);
            // The head line is number 1 on both sides, so the first added line is number 2 of the
            // after text. The tail follows the middle, hence middle length plus 2.
            EXPECT_EQ(diff.lines[1 + c.beforeMiddle].afterNumber, 2);
            EXPECT_EQ(diff.lines.last().beforeNumber, c.beforeMiddle + 2);
            EXPECT_EQ(diff.lines.last().afterNumber, c.afterMiddle + 2);
        }
        expectHunksReplay(before, after, diff.hunks);
    }
}

TEST(LineDiff, MatchesThePlainTableWalkOnRandomTexts)
{
    TextGenerator random(20260117);
    for (int round = 0; round < 3000; ++round) {
        const int alphabet = 2 + random.below(9);
        const QStringList base = random.lines(random.below(round < 2000 ? 30 : 140), alphabet);
        // A third of the rounds compare unrelated texts, the others a text with 1 to 12 edits,
        // which leaves long equal stretches. A fifth of the rounds below also use a limit of 0 to
        // 39, so the unmatched path is reached with small texts too.
        const QStringList other = random.below(3) == 0 ? random.lines(random.below(140), alphabet)
                                                       : random.edited(base, 1 + random.below(12), alphabet);
        const QString before = random.text(base);
        const QString after = random.text(other);
        const qsizetype maxLines = random.below(5) == 0 ? random.below(40) : 1000;
        SCOPED_TRACE(QStringLiteral("round %1").arg(round).toStdString());
        const QList<Line> lines = compute(before, after, maxLines);
        ASSERT_EQ(render(lines), render(referenceCompute(before, after, maxLines)));
        expectIdsArePositions(lines);
        const int context = random.below(6);
        // From 3 lines of context up, a hunk side never consists of one empty
        // line alone, which its joined text could not tell from no line at all.
        expectHunksReplay(before, after, hunks(lines, before, after, 3 + random.below(3)));
        const QList<DisplayRow> rows = collapsed(lines, context);
        // The index of the next line not yet accounted for. A gap moves it by its count and a line
        // row by one, so ending exactly at the line count shows that no line is lost, repeated or
        // out of order.
        qsizetype covered = 0;
        for (const DisplayRow &row : rows) {
            if (const auto *gap = std::get_if<Gap>(&row.value)) {
                // Changed lines are never folded away.
                for (qsizetype k = covered; k < covered + gap->count && k < lines.size(); ++k)
                    ASSERT_EQ(lines[k].op, Op::same);
                covered += gap->count;
            } else {
                ASSERT_EQ(std::get<Line>(row.value), lines[covered]);
                ++covered;
            }
        }
        ASSERT_EQ(covered, lines.size());
        // Failures inside the void helpers do not end this test, so it stops here at the first bad
        // round and the traced round number stays easy to find.
        if (HasFailure())
            return;
    }
}

TEST(LineDiff, LargeMiddlesMatchThePlainTableWalk)
{
    // Wide enough that the rows are kept only in blocks; three distinct lines
    // make the longest common subsequence full of ties.
    TextGenerator random(7);
    const QStringList base = random.lines(3000, 3);
    const QString before = base.join(u'\n');
    const QString after = random.lines(3000, 3).join(u'\n');
    // The limit lies above both lengths, so the middles are really matched; 60 edits cannot bring
    // the second pair past 3060 lines either. The reference needs up to 3001 x 3001 ints for this,
    // about 36 MB with 4-byte ints.
    const QList<Line> lines = compute(before, after, 4000);
    EXPECT_EQ(render(lines), render(referenceCompute(before, after, 4000)));

    const QString edited = random.edited(base, 60, 3).join(u'\n');
    const QList<Line> editedLines = compute(before, edited, 4000);
    EXPECT_EQ(render(editedLines), render(referenceCompute(before, edited, 4000)));
}

TEST(LineDiff, LargeFilesWithoutALimitReplayExactly)
{
    TextGenerator random(99);
    QStringList base;
    for (int k = 0; k < 12000; ++k)
        base.append(QStringLiteral("row %1 %2").arg(k % 997).arg(random.below(3)));
    const QStringList other = random.edited(base, 40, 4);
    const QString before = base.join(u'\n') + u'\n';
    const QString after = other.join(u'\n');
    // The limit is far above the 12000 or so lines, so the unmatched path cannot be taken. The
    // plain reference could need some 144 million cells at this size; the change count and the
    // replay are checked instead.
    const QList<Line> lines = compute(before, after, 1'000'000);
    const auto adds = std::count_if(lines.begin(), lines.end(), [](const Line &l) { return l.op == Op::add; });
    const auto removes = std::count_if(lines.begin(), lines.end(), [](const Line &l) { return l.op == Op::remove; });
    // 40 single-line edits and the dropped final line feed.
    EXPECT_LE(adds + removes, 2 * 40 + 1);
    // Neither text is empty, so the lines alone are enough to build the hunks. Against an empty
    // text a final line feed starts no line, and the overload that also takes both texts is the
    // one used where that can happen.
    expectHunksReplay(before, after, hunks(lines, 3));
}

TEST(DiffCache, StoresBundlesAndFindsThemByCanonicalText)
{
    DiffCache cache(8);
    const QString before = numberedLines(1, 60, QStringLiteral("caf\u00e9 "));
    const QString after = QString(before).replace(QStringLiteral("caf\u00e9 30"), QStringLiteral("thirty"));
    const auto first = test::runTask(cache.diff(before, after));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, DiffCache::computeUncached(before, after));
    EXPECT_EQ(*first, CachedDiff(before, after));

    // Comparing addresses proves a hit, since an equal bundle computed anew would be another
    // object. A hit under another spelling also returns the first caller's bundle, so its text may
    // differ byte for byte from what was asked.
    const auto again = test::runTask(cache.diff(before, after));
    EXPECT_EQ(again.get(), first.get());
    QString decomposedBefore = before;
    decomposedBefore.replace(QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301"));
    const auto equivalent = test::runTask(cache.diff(decomposedBefore, after));
    EXPECT_EQ(equivalent.get(), first.get());
    EXPECT_EQ(cache.count(), 1);

    EXPECT_EQ(DiffCache::shared().cap(), 256);
    EXPECT_EQ(&DiffCache::shared(), &DiffCache::shared());
}

namespace {

// The texts are taken by value, so they live in the coroutine's frame across its suspensions; the
// cache is only pointed to and must outlive the task. Both calls are made before either is
// awaited, so the second can meet the first still at work. The addresses are taken while both
// results are held, so equal ones mean one object.
QCoro::Task<std::pair<const CachedDiff *, const CachedDiff *>> askTwiceAtOnce(DiffCache *cache, QString before, QString after)
{
    auto first = cache->diff(before, after);
    auto second = cache->diff(before, after);
    const auto a = co_await std::move(first);
    const auto b = co_await std::move(second);
    co_return std::make_pair(a.get(), b.get());
}

} // namespace

TEST(DiffCache, TwoCallsForOnePairAtOnceComputeItOnce)
{
    DiffCache cache(4);
    const QString before = numberedLines(1, 3000);
    const QString after = QString(before).replace(QStringLiteral("line 1500\n"), QString());
    const auto [first, second] = test::runTask(askTwiceAtOnce(&cache, before, after));
    EXPECT_EQ(first, second);
    EXPECT_EQ(cache.count(), 1);
}

TEST(DiffCache, EvictsByEntriesAndByBytes)
{
    {
        SCOPED_TRACE("entries");
        DiffCache cache(256);
        // Holding the last bundle keeps its address from being reused, so the comparison below
        // cannot succeed by chance. The 257th pair pushes the cache over its 256 entries, and the
        // newest must be among those that stay.
        std::shared_ptr<const CachedDiff> last;
        for (int k = 0; k < 257; ++k)
            last = test::runTask(cache.diff(QStringLiteral("a\nb"), QStringLiteral("a\n%1").arg(k)));
        EXPECT_EQ(cache.count(), 256);
        EXPECT_EQ(test::runTask(cache.diff(QStringLiteral("a\nb"), QStringLiteral("a\n256"))).get(), last.get());
        EXPECT_EQ(cache.count(), 256);
    }
    {
        SCOPED_TRACE("bytes");
        // The number in each line makes the pairs distinct, and with k from 0 to 7 it is always
        // one digit, so the texts of all pairs are equally long. The footprint measured for pair 0
        // thus serves for the rest.
        const auto pair = [](int k) {
            const QString before = numberedLines(1, 200, QStringLiteral("pair %1 line ").arg(k));
            return std::make_pair(before, QString(before).replace(QStringLiteral(" line 100\n"), QStringLiteral(" changed\n")));
        };
        const auto [b0, a0] = pair(0);
        const qint64 each = DiffCache::footprint(b0, a0, CachedDiff(b0, a0));
        // Room for three and a half bundles: three fit and a fourth does not. The entry cap of 100
        // is never reached, so any eviction here comes from the byte budget.
        DiffCache cache(100, each * 3 + each / 2);
        for (int k = 0; k < 8; ++k) {
            const auto [before, after] = pair(k);
            const auto stored = test::runTask(cache.diff(before, after));
            EXPECT_LE(cache.bytes(), cache.maxBytes());
            EXPECT_LE(cache.count(), 3);
            // Asks again right after storing, to show that eviction makes room for the new bundle
            // and does not drop it.
            EXPECT_EQ(test::runTask(cache.diff(before, after)).get(), stored.get());
        }
        EXPECT_EQ(cache.count(), 3);

        // A bundle larger than the whole budget is handed out but not kept.
        const QString huge = numberedLines(1, 5000);
        const auto big = test::runTask(cache.diff(huge, QString()));
        EXPECT_EQ(big->removes, 5000);
        EXPECT_EQ(cache.count(), 3);
        // The first bundle is still held by `big`, so a second one computed for the same texts
        // must have a different address. The count of 3 before this also shows that the oversized
        // bundle did not push out those already stored.
        EXPECT_NE(test::runTask(cache.diff(huge, QString())).get(), big.get());
        EXPECT_LE(cache.bytes(), cache.maxBytes());
    }
}
