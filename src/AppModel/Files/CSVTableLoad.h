#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {

// What the read-only table view shows of one comma- or tab-separated file:
// the parsed rows (the first is the header), the column widths, or a note in
// place of the table. Pure and blocking: the view runs it off the GUI thread.
namespace CSVTableLoad {

inline constexpr qint64 sizeCap = 4'000'000;
inline constexpr int shownDataRows = 5000;
inline constexpr int measuredRows = 200;

struct Table {
    QList<QStringList> rows;
    QList<double> widths;
    std::optional<QString> note;
    bool truncated = false; // more data rows than are shown
};

// Reads the file at `path`: its size from the metadata first, so a file over
// the cap is refused without reading it; then at most cap + 1 bytes.
Table load(const QString &path);

// One width per column (the longest row's length): 64 points at least, each
// cell of the first 200 rows asking for its characters × 7.2 + 18, at most 320.
QList<double> columnWidths(const QList<QStringList> &rows);

// The line under a cut table.
QString moreRowsLine();

inline constexpr auto tooLargeNote = "File too large to render as a table";
inline constexpr auto unreadableNote = "Couldn't read this file as a table";
inline constexpr auto emptyNote = "Empty file";
inline constexpr auto noteDescription = "Use Show in File Manager, or the Source view, for this file.";

} // namespace CSVTableLoad

} // namespace pellox
