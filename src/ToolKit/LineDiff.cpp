#include "ToolKit/LineDiff.h"

#include "Support/Text.h"

#include <QStringView>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace pellox::LineDiff {

namespace {

using Word = std::uint64_t;
constexpr int kWordBits = 64;

// Below this many words the whole table of rows is kept (1 MiB); above it only
// every K-th row is, and the rows of one block at a time are recomputed.
constexpr std::size_t kWholeTableWords = std::size_t(1) << 17;

// The lines of a text: an empty text has none; otherwise every line feed ends a
// line, so a trailing line feed leaves an empty last line.
std::vector<QStringView> splitLines(QStringView text)
{
    std::vector<QStringView> lines;
    if (text.isEmpty())
        return lines;
    lines.reserve(std::size_t(std::count(text.utf16(), text.utf16() + text.size(), u'\n')) + 1);
    qsizetype start = 0;
    for (;;) {
        const qsizetype feed = text.indexOf(u'\n', start);
        if (feed < 0) {
            lines.push_back(text.mid(start));
            return lines;
        }
        lines.push_back(text.mid(start, feed - start));
        start = feed + 1;
    }
}

// A hash of a line's UTF-16 units, taken eight units at a time, and whether the
// line is already in NFC because nothing in it lies at or above U+0300 (nothing
// below decomposes or combines with what precedes it), found in the same pass.
struct LineScan {
    std::uint64_t hash = 0;
    bool triviallyNfc = true;
};

LineScan scanLine(QStringView line)
{
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    // A unit is below U+0300 when its bits 10-15 are clear and bits 8 and 9 are not both set.
    const auto outsideLatin = [](std::uint64_t w) {
        return (w & 0xFC00FC00FC00FC00ull) | (w & (w << 1) & 0x0200020002000200ull);
    };
    const char16_t *units = line.utf16();
    qsizetype left = line.size();
    std::uint64_t hash = std::uint64_t(left) * kMultiplier;
    std::uint64_t outside = 0;
    // Two independent lanes over eight units at a time, joined after.
    std::uint64_t other = hash ^ 0x5851F42D4C957F2Dull;
    for (; left >= 8; left -= 8, units += 8) {
        std::uint64_t w[2];
        std::memcpy(w, units, sizeof w);
        outside |= outsideLatin(w[0]) | outsideLatin(w[1]);
        hash = std::rotl((hash ^ w[0]) * kMultiplier, 29);
        other = std::rotl((other ^ w[1]) * 0xC2B2AE3D27D4EB4Full, 31);
    }
    hash ^= std::rotl(other, 17);
    if (left >= 4) {
        std::uint64_t w;
        std::memcpy(&w, units, sizeof w);
        outside |= outsideLatin(w);
        hash = std::rotl((hash ^ w) * kMultiplier, 29);
        left -= 4;
        units += 4;
    }
    if (left > 0) {
        std::uint64_t w = 0;
        std::memcpy(&w, units, std::size_t(left) * sizeof(char16_t));
        outside |= outsideLatin(w);
        hash = std::rotl((hash ^ w) * kMultiplier, 29);
    }
    hash ^= hash >> 32;
    hash *= 0xD6E8FEB86659FD93ull;
    hash ^= hash >> 32;
    return {hash, outside == 0};
}

bool sameUnits(QStringView a, QStringView b)
{
    return a.size() == b.size() && std::memcmp(a.utf16(), b.utf16(), std::size_t(a.size()) * sizeof(char16_t)) == 0;
}

// Canonical equivalence, without a copy when the units are equal or neither
// line can change under NFC.
bool canonicallyEqualLines(QStringView a, QStringView b)
{
    if (sameUnits(a, b))
        return true;
    if (scanLine(a).triviallyNfc && scanLine(b).triviallyNfc)
        return false;
    return Text::nfc(a.toString()) == Text::nfc(b.toString());
}

// Numbers lines so that canonically equivalent lines get the same number, and
// the rest of the diff compares integers. An open-addressing table sized once
// for all the lines it will see (at most two thirds full, so it never grows): a
// line costs one pass over its units and, mostly, one probe, with no
// allocation of its own.
class LineInterner {
public:
    explicit LineInterner(std::size_t maxLines)
        : m_mask(std::bit_ceil(std::max<std::size_t>(16, maxLines + maxLines / 2)) - 1)
        , m_slots(m_mask + 1)
    {
        m_keys.reserve(maxLines);
    }

    std::vector<int> intern(std::span<const QStringView> lines)
    {
        std::vector<int> ids;
        ids.reserve(lines.size());
        for (const QStringView line : lines)
            ids.push_back(internLine(line));
        return ids;
    }

    // Numbers the lines of the second text. Where it follows the first text
    // line by line (most of it, in the usual edit) a line equal in its units to
    // the next line of the first text takes that line's number without being
    // hashed; after a line that had to be looked up, the guess moves to the
    // line after that line's last place in the first text.
    std::vector<int> internAlong(std::span<const QStringView> lines, std::span<const QStringView> reference,
                                 const std::vector<int> &referenceIds)
    {
        std::vector<int> lastPlace(m_keys.size(), -1);
        for (std::size_t k = 0; k < referenceIds.size(); ++k)
            lastPlace[std::size_t(referenceIds[k])] = int(k);
        std::vector<int> ids;
        ids.reserve(lines.size());
        std::size_t guess = 0;
        for (const QStringView line : lines) {
            if (guess < reference.size() && sameUnits(line, reference[guess])) {
                ids.push_back(referenceIds[guess++]);
                continue;
            }
            const int id = internLine(line);
            if (std::size_t(id) < lastPlace.size() && lastPlace[std::size_t(id)] >= 0)
                guess = std::size_t(lastPlace[std::size_t(id)]) + 1;
            ids.push_back(id);
        }
        return ids;
    }

    int count() const { return int(m_keys.size()); }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::int32_t id = -1;  // -1: empty
    };

    int internLine(QStringView line)
    {
        LineScan scan = scanLine(line);
        QStringView key = line;
        if (!scan.triviallyNfc) {
            m_normalized.append(Text::nfc(line.toString()));
            key = m_normalized.constLast();
            scan.hash = scanLine(key).hash;
        }
        const auto tag = std::uint32_t(scan.hash);
        for (std::size_t at = std::size_t(scan.hash >> 32) & m_mask;; at = (at + 1) & m_mask) {
            Slot &slot = m_slots[at];
            if (slot.id < 0) {
                slot = {tag, int(m_keys.size())};
                m_keys.push_back(key);
                return slot.id;
            }
            if (slot.hash == tag && sameUnits(m_keys[std::size_t(slot.id)], key))
                return slot.id;
        }
    }

    std::size_t m_mask;
    std::vector<Slot> m_slots;
    std::vector<QStringView> m_keys;  // by id
    // Keys view either the callers' texts or these normalized copies; QList of
    // QString keeps each copy's characters in place as the list grows.
    QList<QString> m_normalized;
};

enum class Step : char { same, remove, add };

// Rows of the suffix LCS table L[i][j] = LCS(a[i..], b[j..]), bit-parallel: row i
// is a bit vector over b read backwards (bit q stands for b[M-1-q]) in which a
// zero bit marks a column where L grows by one, so L[i][j] is the number of zero
// bits among the first M-j. Processing a backwards builds row i from row i+1.
class SuffixLcsRows {
public:
    SuffixLcsRows(const std::vector<int> &a, const std::vector<int> &b, int symbolCount)
        : m_a(a)
        , m_columns(qsizetype(b.size()))
        , m_words(std::size_t((b.size() + kWordBits - 1) / kWordBits))
        , m_scratch(m_words, 0)
    {
        // Occurrences of each symbol in b, as ascending bit positions.
        m_occurrenceStart.assign(std::size_t(symbolCount) + 1, 0);
        for (const int symbol : b)
            ++m_occurrenceStart[std::size_t(symbol) + 1];
        for (std::size_t s = 1; s < m_occurrenceStart.size(); ++s)
            m_occurrenceStart[s] += m_occurrenceStart[s - 1];
        m_occurrences.resize(b.size());
        std::vector<int> fill(m_occurrenceStart.begin(), m_occurrenceStart.end() - 1);
        for (qsizetype q = 0; q < m_columns; ++q) {
            const int symbol = b[std::size_t(m_columns - 1 - q)];
            m_occurrences[std::size_t(fill[std::size_t(symbol)]++)] = int(q);
        }
    }

    std::size_t words() const { return m_words; }

    // The last row: L is 0 everywhere, so every bit is one (its ceiling is 0).
    void fillLastRow(Word *row) const { std::fill(row, row + m_words, ~Word(0)); }

    // Turns row i+1 into row i: V' = (V + U) | (V - U) with U = V & match(a[i]).
    // U holds only bits of V, so V - U is V & ~U and needs no borrow.
    // `ceiling` bounds the words that may hold a zero bit: from it up every
    // word is all ones, where a carry passes through and changes nothing, so
    // the carry stops there instead of running to the top of every row.
    void stepInPlace(Word *row, qsizetype i, std::size_t &ceiling) const
    {
        const int symbol = m_a[std::size_t(i)];
        const int begin = m_occurrenceStart[std::size_t(symbol)];
        const int end = m_occurrenceStart[std::size_t(symbol) + 1];
        if (begin == end)
            return;  // a line that b lacks changes nothing
        std::size_t first = m_words;
        std::size_t last = 0;
        for (int k = begin; k < end; ++k) {
            const auto q = std::size_t(m_occurrences[std::size_t(k)]);
            const Word bit = Word(1) << (q % kWordBits);
            const std::size_t w = q / kWordBits;
            if (row[w] & bit) {
                m_scratch[w] |= bit;
                first = std::min(first, w);
                last = std::max(last, w);
            }
        }
        if (first == m_words)
            return;
        Word carry = 0;
        std::size_t w = first;
        for (; w <= last; ++w) {
            const Word v = row[w];
            const Word u = m_scratch[w];
            m_scratch[w] = 0;
            Word sum = v + u;
            Word nextCarry = sum < v;
            sum += carry;
            nextCarry |= Word(sum < carry);
            row[w] = sum | (v & ~u);
            carry = nextCarry;
        }
        // Past the last match only the carry can change anything.
        for (; carry && w < ceiling; ++w) {
            const Word v = row[w];
            const Word sum = v + 1;
            carry = sum == 0;
            row[w] = sum | v;
        }
        // New zero bits can only lie where U had bits.
        ceiling = std::max(ceiling, last + 1);
    }

    // L for the row and column j: the zero bits among the first M-j positions.
    qint64 valueAt(const Word *row, qsizetype j) const
    {
        const auto length = std::size_t(m_columns - j);
        const std::size_t full = length / kWordBits;
        qint64 ones = 0;
        for (std::size_t w = 0; w < full; ++w)
            ones += std::popcount(row[w]);
        if (const std::size_t rest = length % kWordBits)
            ones += std::popcount(row[full] & ((Word(1) << rest) - 1));
        return qint64(length) - ones;
    }

    // L[i][j] - L[i][j+1] for the row: 1 where b[j] extends the subsequence.
    int stepAt(const Word *row, qsizetype j) const
    {
        const auto q = std::size_t(m_columns - 1 - j);
        return int(((row[q / kWordBits] >> (q % kWordBits)) & 1) ^ 1);
    }

private:
    const std::vector<int> &m_a;
    qsizetype m_columns;
    std::size_t m_words;
    mutable std::vector<Word> m_scratch;  // U, all zero between steps
    std::vector<int> m_occurrenceStart;
    std::vector<int> m_occurrences;
};

// The rows of L in increasing i without holding them all: every K-th row is kept
// from one backward pass; a block of K rows is rebuilt from the kept row below
// it when the walk enters the block. Memory O(sqrt(N) * M / 64) words.
class RowBlocks {
public:
    RowBlocks(const SuffixLcsRows &rows, qsizetype n)
        : m_rows(rows)
        , m_n(n)
    {
        const std::size_t words = rows.words();
        m_blockSize = (std::size_t(n) + 1) * words <= kWholeTableWords
            ? std::max<qsizetype>(n, 1)
            : std::max<qsizetype>(1, qsizetype(std::ceil(std::sqrt(double(n)))));
        const qsizetype blocks = (n + m_blockSize - 1) / m_blockSize;
        // Kept row t is row min((t + 1) * K, n): the row just below block t.
        m_kept.assign(std::size_t(blocks) * words, 0);
        m_keptCeiling.assign(std::size_t(blocks), 0);
        std::vector<Word> row(words);
        std::size_t ceiling = 0;
        rows.fillLastRow(row.data());
        if (blocks > 0)
            std::copy(row.begin(), row.end(), keptRow(blocks - 1));
        for (qsizetype i = n - 1; i >= m_blockSize; --i) {
            rows.stepInPlace(row.data(), i, ceiling);
            if (i % m_blockSize == 0) {
                std::copy(row.begin(), row.end(), keptRow(i / m_blockSize - 1));
                m_keptCeiling[std::size_t(i / m_blockSize - 1)] = ceiling;
            }
        }
        m_block.assign(std::size_t(m_blockSize + 1) * words, 0);
    }

    // Row i and row i + 1, for 0 <= i < n.
    std::pair<const Word *, const Word *> rowsAt(qsizetype i)
    {
        if (i < m_blockStart || i >= m_blockEnd)
            loadBlock(i / m_blockSize);
        return {blockRow(i - m_blockStart), blockRow(i + 1 - m_blockStart)};
    }

private:
    Word *keptRow(qsizetype t) { return m_kept.data() + std::size_t(t) * m_rows.words(); }
    Word *blockRow(qsizetype k) { return m_block.data() + std::size_t(k) * m_rows.words(); }

    void loadBlock(qsizetype t)
    {
        m_blockStart = t * m_blockSize;
        m_blockEnd = std::min(m_blockStart + m_blockSize, m_n);
        const std::size_t words = m_rows.words();
        Word *below = blockRow(m_blockEnd - m_blockStart);
        std::copy_n(keptRow(t), words, below);
        std::size_t ceiling = m_keptCeiling[std::size_t(t)];
        for (qsizetype i = m_blockEnd - 1; i >= m_blockStart; --i) {
            Word *row = blockRow(i - m_blockStart);
            std::copy_n(row + words, words, row);
            m_rows.stepInPlace(row, i, ceiling);
        }
    }

    const SuffixLcsRows &m_rows;
    qsizetype m_n;
    qsizetype m_blockSize = 1;
    std::vector<Word> m_kept;
    std::vector<std::size_t> m_keptCeiling;  // parallel to the kept rows
    std::vector<Word> m_block;
    qsizetype m_blockStart = 0;
    qsizetype m_blockEnd = 0;
};

// Matches a against b by their longest common subsequence and returns the walk
// through the suffix table from (0, 0): a match when the lines are equal, else a
// removal when it keeps the most matches still reachable (also on a tie), else
// an addition; then whatever is left of a removed and of b added.
std::vector<Step> matchLines(const std::vector<int> &a, const std::vector<int> &b, int symbolCount)
{
    const auto n = qsizetype(a.size());
    const auto m = qsizetype(b.size());
    std::vector<Step> steps;
    steps.reserve(std::size_t(n + m));
    qsizetype i = 0;
    qsizetype j = 0;
    if (n > 0 && m > 0) {
        const SuffixLcsRows rows(a, b, symbolCount);
        RowBlocks blocks(rows, n);
        // L[i+1][j] and L[i][j+1] for the cell (i, knownColumn).
        qsizetype knownRow = -1;
        qsizetype knownColumn = -1;
        qint64 below = 0;
        qint64 right = 0;
        while (i < n && j < m) {
            if (a[std::size_t(i)] == b[std::size_t(j)]) {
                steps.push_back(Step::same);
                ++i;
                ++j;
                continue;
            }
            const auto [row, nextRow] = blocks.rowsAt(i);
            if (knownRow != i) {
                below = rows.valueAt(nextRow, j);
                right = rows.valueAt(row, j + 1);
                knownRow = i;
            } else {
                // Same row: only additions moved j since the values were taken.
                for (qsizetype c = knownColumn; c < j; ++c) {
                    below -= rows.stepAt(nextRow, c);
                    right -= rows.stepAt(row, c + 1);
                }
            }
            knownColumn = j;
            if (below >= right) {
                steps.push_back(Step::remove);
                ++i;
            } else {
                steps.push_back(Step::add);
                ++j;
            }
        }
    }
    steps.insert(steps.end(), std::size_t(n - i), Step::remove);
    steps.insert(steps.end(), std::size_t(m - j), Step::add);
    return steps;
}

// Marks every line within `context` lines of an added or removed line.
std::vector<char> contextMarks(const QList<Line> &lines, qsizetype context)
{
    const qsizetype count = lines.size();
    std::vector<char> marks(std::size_t(count), 0);
    qsizetype lastChange = -1;
    for (qsizetype i = 0; i < count; ++i) {
        if (lines[i].op != Op::same)
            lastChange = i;
        if (lastChange >= 0 && i - lastChange <= context)
            marks[std::size_t(i)] = 1;
    }
    qsizetype nextChange = -1;
    for (qsizetype i = count - 1; i >= 0; --i) {
        if (lines[i].op != Op::same)
            nextChange = i;
        if (nextChange >= 0 && nextChange - i <= context)
            marks[std::size_t(i)] = 1;
    }
    return marks;
}

} // namespace

bool Line::operator==(const Line &other) const
{
    return id == other.id && op == other.op && beforeNumber == other.beforeNumber
        && afterNumber == other.afterNumber && Text::canonicallyEqual(text, other.text);
}

DisplayRow DisplayRow::line(Line line)
{
    return DisplayRow{std::move(line)};
}

DisplayRow DisplayRow::gap(qint64 id, qint64 count)
{
    return DisplayRow{Gap{id, count}};
}

qint64 DisplayRow::id() const
{
    if (const auto *gap = std::get_if<Gap>(&value))
        return -1'000'000 - gap->id;
    return std::get<Line>(value).id;
}

QList<Line> compute(const QString &before, const QString &after, qsizetype maxLines)
{
    std::vector<QStringView> beforeLines = splitLines(before);
    std::vector<QStringView> afterLines = splitLines(after);
    // Against an empty text, a final line feed ends the last line rather than
    // starting another: a created or deleted file has the lines diff shows.
    if (before.isEmpty() && after.endsWith(u'\n'))
        afterLines.pop_back();
    if (after.isEmpty() && before.endsWith(u'\n'))
        beforeLines.pop_back();
    const auto n = qsizetype(beforeLines.size());
    const auto m = qsizetype(afterLines.size());

    // The common head and tail compare the lines themselves: only the middle
    // needs numbering.
    qsizetype prefix = 0;
    while (prefix < n && prefix < m && canonicallyEqualLines(beforeLines[std::size_t(prefix)], afterLines[std::size_t(prefix)]))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < std::min(n - prefix, m - prefix)
           && canonicallyEqualLines(beforeLines[std::size_t(n - 1 - suffix)], afterLines[std::size_t(m - 1 - suffix)]))
        ++suffix;

    QList<Line> lines;
    lines.reserve(n + m - prefix - suffix);
    const auto push = [&lines](Op op, QStringView text, std::optional<qint64> beforeNumber,
                               std::optional<qint64> afterNumber) {
        lines.emplaceBack(Line{lines.size(), op, text.toString(), beforeNumber, afterNumber});
    };

    for (qsizetype i = 0; i < prefix; ++i)
        push(Op::same, beforeLines[std::size_t(i)], i + 1, i + 1);

    const qsizetype middleBefore = n - prefix - suffix;
    const qsizetype middleAfter = m - prefix - suffix;
    if (middleBefore > maxLines || middleAfter > maxLines) {
        for (qsizetype i = prefix; i < n - suffix; ++i)
            push(Op::remove, beforeLines[std::size_t(i)], i + 1, std::nullopt);
        for (qsizetype j = prefix; j < m - suffix; ++j)
            push(Op::add, afterLines[std::size_t(j)], std::nullopt, j + 1);
    } else {
        const auto middleLinesA = std::span(beforeLines).subspan(std::size_t(prefix), std::size_t(middleBefore));
        const auto middleLinesB = std::span(afterLines).subspan(std::size_t(prefix), std::size_t(middleAfter));
        LineInterner interner(std::size_t(middleBefore + middleAfter));
        const std::vector<int> middleA = interner.intern(middleLinesA);
        const std::vector<int> middleB = interner.internAlong(middleLinesB, middleLinesA, middleA);
        qsizetype i = prefix;
        qsizetype j = prefix;
        for (const Step step : matchLines(middleA, middleB, interner.count())) {
            switch (step) {
            case Step::same:
                push(Op::same, beforeLines[std::size_t(i)], i + 1, j + 1);
                ++i;
                ++j;
                break;
            case Step::remove:
                push(Op::remove, beforeLines[std::size_t(i)], i + 1, std::nullopt);
                ++i;
                break;
            case Step::add:
                push(Op::add, afterLines[std::size_t(j)], std::nullopt, j + 1);
                ++j;
                break;
            }
        }
    }

    for (qsizetype k = 0; k < suffix; ++k)
        push(Op::same, beforeLines[std::size_t(n - suffix + k)], n - suffix + k + 1, m - suffix + k + 1);
    return lines;
}

QList<DisplayRow> collapsed(const QList<Line> &lines, qsizetype context)
{
    QList<DisplayRow> rows;
    const std::vector<char> marks = contextMarks(lines, context);
    // One row per shown line and one per run of folded lines.
    qsizetype rowCount = 0;
    for (std::size_t k = 0; k < marks.size(); ++k)
        rowCount += marks[k] || k == 0 || marks[k - 1];
    rows.reserve(rowCount);
    qint64 gapId = 0;
    qsizetype i = 0;
    while (i < lines.size()) {
        if (marks[std::size_t(i)]) {
            rows.append(DisplayRow::line(lines[i]));
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < lines.size() && !marks[std::size_t(end)])
            ++end;
        rows.append(DisplayRow::gap(gapId++, end - i));
        i = end;
    }
    return rows;
}

QList<EditHunk> hunks(const QList<Line> &lines, qsizetype context)
{
    QList<EditHunk> result;
    const bool changed = std::any_of(lines.begin(), lines.end(), [](const Line &line) { return line.op != Op::same; });
    if (!changed)
        return result;
    const std::vector<char> marks = contextMarks(lines, context);
    qsizetype i = 0;
    while (i < lines.size()) {
        if (!marks[std::size_t(i)]) {
            ++i;
            continue;
        }
        QStringList before;
        QStringList after;
        std::optional<qint64> startLine;
        const std::optional<qint64> firstBeforeNumber = lines[i].beforeNumber;
        for (; i < lines.size() && marks[std::size_t(i)]; ++i) {
            const Line &line = lines[i];
            if (line.op != Op::add)
                before.append(line.text);
            if (line.op != Op::remove)
                after.append(line.text);
            if (!startLine && line.afterNumber)
                startLine = line.afterNumber;
        }
        EditHunk hunk;
        hunk.before = before.join(u'\n');
        hunk.after = after.join(u'\n');
        hunk.startLine = startLine.value_or(firstBeforeNumber.value_or(1));
        result.append(std::move(hunk));
    }
    return result;
}

QList<EditHunk> hunks(const QList<Line> &lines, const QString &before, const QString &after, qsizetype context)
{
    QList<EditHunk> result = hunks(lines, context);
    if ((before.isEmpty() || after.isEmpty()) && result.size() == 1) {
        result.first().before = before;
        result.first().after = after;
    }
    return result;
}

QList<EditHunk> editHunks(const QString &before, const QString &after, qsizetype context)
{
    return hunks(compute(before, after, kCachedMaxLines), before, after, context);
}

CachedDiff::CachedDiff(const QString &before, const QString &after)
    : lines(compute(before, after, kCachedMaxLines))
    , collapsed(LineDiff::collapsed(lines, kCachedContext))
    , hunks(LineDiff::hunks(lines, before, after, kCachedContext))
{
    for (const Line &line : std::as_const(lines)) {
        if (line.op == Op::add)
            ++adds;
        else if (line.op == Op::remove)
            ++removes;
    }
}

} // namespace pellox::LineDiff
