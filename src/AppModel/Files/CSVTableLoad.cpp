/*
 * Turns a delimited text file into rows and column widths, or into a table that holds only a note.
 * load checks the size, reads, decodes, parses and measures in that order, returning at the first
 * step that fails.
 */
#include "AppModel/Files/CSVTableLoad.h"

#include "AppModel/Files/FileContentReader.h"
#include "NotebookKit/CSVTable.h"
#include "Support/Error.h"
#include "Support/Text.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace pellox::CSVTableLoad {

namespace {

Table noted(const char *note)
{
    Table table;
    table.note = QString::fromUtf8(note);
    return table;
}

} // namespace

Table load(const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile() && info.size() > sizeCap)
        return noted(tooLargeNote);
    const auto head = FileContentReader::readHead(path, sizeCap);
    if (!head)
        return noted(unreadableNote);
    // The first check covers regular files only, and a file can grow before it is read, so the
    // size reported by the read is tested too.
    if (head->size > sizeCap)
        return noted(tooLargeNote);
    const std::optional<QString> text = FileContentReader::decodeUtf8(head->bytes, false);
    if (!text)
        return noted(unreadableNote);
    Table table;
    try {
        table.rows = CSVTable::parse(*text, CSVTable::delimiter(info.suffix()));
    } catch (const DecodeError &) {
        return noted(unreadableNote);
    }
    if (table.rows.isEmpty())
        return noted(emptyNote);
    // The extra one is the header: 5001 rows still fit, 5002 are marked as cut. The rows
    // themselves all stay in the table.
    table.truncated = table.rows.size() > shownDataRows + 1;
    table.widths = columnWidths(table.rows);
    return table;
}

QList<double> columnWidths(const QList<QStringList> &rows)
{
    qsizetype columns = 0;
    for (const QStringList &row : rows)
        columns = std::max(columns, row.size());
    // Sized by all rows though only the first ones are measured, so a column that first appears
    // later keeps 64.
    QList<double> widths(columns, 64.0);
    const qsizetype measured = std::min<qsizetype>(rows.size(), measuredRows);
    for (qsizetype r = 0; r < measured; ++r) {
        const QStringList &row = rows[r];
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (row[c].isEmpty())
                continue;
            // Ten characters ask for 90; five ask for 54 and leave the 64; fifty would ask for 378
            // and get 320.
            const double wanted = std::min(320.0, double(Text::graphemeCount(row[c])) * 7.2 + 18.0);
            widths[c] = std::max(widths[c], wanted);
        }
    }
    return widths;
}

QString moreRowsLine()
{
    return u"\u2026 more rows (showing the first %1)"_s.arg(shownDataRows);
}

} // namespace pellox::CSVTableLoad
