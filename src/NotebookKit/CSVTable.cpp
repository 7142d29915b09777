#include "NotebookKit/CSVTable.h"

#include "Support/Error.h"

#include <QHash>
#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace pellox::CSVTable {

namespace {

constexpr QChar kQuote = u'"';

// Above this many row pairs the alignment of an edited middle falls back to
// comparing rows at the same position, to keep memory and time bounded.
constexpr qsizetype kMaxAlignmentCells = qsizetype(1) << 20;

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

// One walk over the text serves both readers; only the editor keeps row texts.
EditableTable walk(const QString &text, QChar delimiter, bool keepRowTexts)
{
    EditableTable table;
    QString field;
    QStringList row;
    bool inQuotes = false;
    // Quoting opens only on a field's first character (RFC 4180, and how
    // spreadsheets read it): a stray quote later in a field, as in 12" pizza,
    // is text, and must not swallow the lines that follow.
    bool atFieldStart = true;
    // A field written as "" is a field even though it holds no text; without
    // this a last line reading "" (and no line break) would vanish on a save.
    bool fieldQuoted = false;
    qsizetype rowStart = 0;
    qsizetype line = 1;
    qsizetype quoteLine = 0;
    const qsizetype length = text.size();

    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = text.at(i);
        const qsizetype breakLength = (c == u'\r' && i + 1 < length && text.at(i + 1) == u'\n') ? 2 : 1;

        if (inQuotes) {
            if (c == kQuote) {
                if (i + 1 < length && text.at(i + 1) == kQuote) {
                    field += kQuote;
                    ++i;
                } else {
                    inQuotes = false;
                }
                continue;
            }
            if (isLineBreak(c)) {
                field += text.mid(i, breakLength);
                i += breakLength - 1;
                ++line;
                continue;
            }
            field += c;
            continue;
        }

        if (c == kQuote && atFieldStart) {
            inQuotes = true;
            atFieldStart = false;
            fieldQuoted = true;
            quoteLine = line;
            continue;
        }
        if (c == delimiter) {
            row.append(field);
            field.clear();
            atFieldStart = true;
            fieldQuoted = false;
            continue;
        }
        if (isLineBreak(c)) {
            row.append(field);
            table.rows.append(row);
            if (keepRowTexts)
                table.rowTexts.append({text.mid(rowStart, i - rowStart), text.mid(i, breakLength)});
            field.clear();
            row.clear();
            atFieldStart = true;
            fieldQuoted = false;
            i += breakLength - 1;
            rowStart = i + 1;
            ++line;
            continue;
        }
        // Also what follows a closing quote: "ab"c reads abc.
        field += c;
        atFieldStart = false;
    }

    if (inQuotes) {
        throw DecodeError(QStringLiteral("Unclosed quote: the quoted field that starts on line %1 is never closed, "
                                         "so the rest of the file would be read as one field.")
                              .arg(quoteLine));
    }
    if (!field.isEmpty() || !row.isEmpty() || fieldQuoted) {
        row.append(field);
        table.rows.append(row);
        if (keepRowTexts)
            table.rowTexts.append({text.mid(rowStart), QString()});
    }
    return table;
}

QString serializeRow(const QStringList &row, QChar delimiter)
{
    // Written bare, a row of one empty field is an empty line, which a final
    // row (no line break after it) cannot show: it would read back as no row.
    if (row.size() == 1 && row.constFirst().isEmpty())
        return u"\"\""_s;
    QStringList fields;
    fields.reserve(row.size());
    for (const QString &field : row) {
        const bool needsQuotes = field.contains(delimiter) || field.contains(kQuote) || field.contains(u'\n')
            || field.contains(u'\r');
        if (!needsQuotes) {
            fields.append(field);
            continue;
        }
        QString quoted = field;
        quoted.replace(kQuote, QStringLiteral("\"\""));
        fields.append(kQuote + quoted + kQuote);
    }
    return fields.join(delimiter);
}

// For each edited row, the index of the original row it stands for unchanged,
// or -1. Rows are matched in order: common head and tail first (one edit, one
// inserted or one removed row), then the longest common run of the middle.
QList<qsizetype> matchRows(const QList<QStringList> &before, const QList<QStringList> &after)
{
    QList<qsizetype> source(after.size(), -1);
    const qsizetype n = before.size();
    const qsizetype m = after.size();

    qsizetype head = 0;
    while (head < n && head < m && before.at(head) == after.at(head)) {
        source[head] = head;
        ++head;
    }
    qsizetype tail = 0;
    while (tail < n - head && tail < m - head && before.at(n - 1 - tail) == after.at(m - 1 - tail)) {
        source[m - 1 - tail] = n - 1 - tail;
        ++tail;
    }

    const qsizetype bn = n - head - tail;
    const qsizetype an = m - head - tail;
    if (bn == 0 || an == 0)
        return source;

    if (bn * an > kMaxAlignmentCells) {
        for (qsizetype k = 0; k < std::min(bn, an); ++k) {
            if (before.at(head + k) == after.at(head + k))
                source[head + k] = head + k;
        }
        return source;
    }

    // lcs[i][j]: length of the longest common subsequence of before[i..] and after[j..] in the middle.
    std::vector<quint32> lcs(size_t((bn + 1) * (an + 1)), 0);
    const auto at = [&](qsizetype i, qsizetype j) -> quint32 & { return lcs[size_t(i * (an + 1) + j)]; };
    for (qsizetype i = bn - 1; i >= 0; --i) {
        for (qsizetype j = an - 1; j >= 0; --j) {
            at(i, j) = before.at(head + i) == after.at(head + j) ? at(i + 1, j + 1) + 1
                                                                 : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < bn && j < an) {
        if (before.at(head + i) == after.at(head + j)) {
            source[head + j] = head + i;
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return source;
}

// The break most rows of the file end with; "\n" for a file with none.
QString commonLineBreak(const QList<RowText> &rowTexts)
{
    QHash<QString, qsizetype> counts;
    QString best = QStringLiteral("\n");
    qsizetype bestCount = 0;
    for (const RowText &rowText : rowTexts) {
        if (rowText.lineBreak.isEmpty())
            continue;
        const qsizetype count = ++counts[rowText.lineBreak];
        if (count > bestCount) {
            best = rowText.lineBreak;
            bestCount = count;
        }
    }
    return best;
}

} // namespace

QList<QStringList> parse(const QString &text, QChar delimiter)
{
    return walk(text, delimiter, false).rows;
}

QString serialize(const QList<QStringList> &rows, QChar delimiter)
{
    QStringList lines;
    lines.reserve(rows.size());
    for (const QStringList &row : rows)
        lines.append(serializeRow(row, delimiter));
    return lines.join(u'\n');
}

QChar delimiter(const QString &extension)
{
    return extension.toLower() == QLatin1String("tsv") ? QChar(u'\t') : QChar(u',');
}

EditableTable parseForEditing(const QString &text, QChar delimiter)
{
    return walk(text, delimiter, true);
}

QString serializeEdited(const QList<QStringList> &rows, const EditableTable &original, QChar delimiter)
{
    const QList<qsizetype> source = matchRows(original.rows, rows);
    const QString lineBreak = commonLineBreak(original.rowTexts);
    const bool finalBreak = !original.rowTexts.isEmpty() && !original.rowTexts.constLast().lineBreak.isEmpty();

    QString text;
    for (qsizetype k = 0; k < rows.size(); ++k) {
        const bool last = k + 1 == rows.size();
        const RowText *kept = source.at(k) >= 0 ? &original.rowTexts.at(source.at(k)) : nullptr;
        // A blank line kept from the file reads as a row only with a break after it.
        if (kept && kept->text.isEmpty() && last && !finalBreak)
            kept = nullptr;
        text += kept ? kept->text : serializeRow(rows.at(k), delimiter);
        if (last && !finalBreak)
            break;
        text += (kept && !kept->lineBreak.isEmpty()) ? kept->lineBreak : lineBreak;
    }
    return text;
}

} // namespace pellox::CSVTable
