#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

// Delimited table files (".csv", ".tsv") as rows of text fields. There is no
// header row, no column typing and no fixed width: each row is as long as the
// fields found on its line.
namespace pellox::CSVTable {

// The rows of `text`. Line breaks are "\n", "\r" or "\r\n" (one break). A
// quote opens a quoted field only as a field's first character; anywhere else
// it is text, and after a closing quote the rest of the field up to the
// delimiter is text too ("ab"c reads abc). Inside quotes "" is one quote.
// Throws DecodeError naming the line where a quoted field opened when it is
// never closed, rather than reading the rest of the file into that one field.
QList<QStringList> parse(const QString &text, QChar delimiter);

// Fields are quoted only when they hold the delimiter, a quote, "\n" or "\r",
// and a row of one empty field is written "" so that it cannot vanish; rows
// are joined with "\n" and the last row has no line break after it.
QString serialize(const QList<QStringList> &rows, QChar delimiter);

// A tab for "tsv" in any letter case, a comma for everything else.
QChar delimiter(const QString &extension);

// One row as the file spelled it.
struct RowText {
    QString text;       // the row's characters, quotes as written, without its line break
    QString lineBreak;  // "\n", "\r\n", "\r", or empty for a last row with no break after it

    bool operator==(const RowText &) const = default;
};

// A file read for editing: its rows, and how each was written, so that saving
// the edited grid leaves untouched rows byte for byte as they were.
struct EditableTable {
    QList<QStringList> rows;
    QList<RowText> rowTexts;  // parallel to `rows`
};

// Reads like `parse` (and throws like it), keeping each row's own text.
EditableTable parseForEditing(const QString &text, QChar delimiter);

// Writes `rows` (the edited grid) back in the shape of `original`: a row equal
// to one of the original rows, matched in order, is written with its original
// text and line break; new and changed rows are written as `serialize` writes
// them, ended with the file's most common line break; the text ends with a
// line break exactly when the original did.
QString serializeEdited(const QList<QStringList> &rows, const EditableTable &original, QChar delimiter);

} // namespace pellox::CSVTable
