/*
 * Checks reading, writing and editing of delimited text. Parsing turns text into rows of fields
 * and rejects a quote that is never closed; serializing goes the other way with as few quotes as
 * possible. Editing starts from parseForEditing, whose result must be handed back to
 * serializeEdited together with the changed rows, so that untouched rows can be written as they
 * stood. Many tests parse the written text again, because a file that looks right but reads back
 * differently would lose data. Some inputs are files from the test data folder, the others are
 * literals.
 */
#include "NotebookKit/CSVTable.h"

#include "Support/Error.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include "support/TempWorkspace.h"

using namespace pellox;
using namespace Qt::StringLiterals;
using pellox::test::testData;
using Rows = QList<QStringList>;

namespace {

// Throws when the file can't be opened. Empty text would otherwise go on to the parser, and the
// failure would look like a parsing fault.
QString dataFile(const QString &name)
{
    QFile file(testData(u"NotebookKit/csv/"_s + name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing test data " + name.toStdString());
    return QString::fromUtf8(file.readAll());
}

// Prints rows in a compact form for failure messages: a row of a and b followed by a row of c
// shows as [a|b][c], which makes a wrong split visible.
std::string show(const Rows &rows)
{
    QString out;
    for (const QStringList &row : rows)
        out += QStringLiteral("[") + row.join(QStringLiteral("|")) + QStringLiteral("]");
    return out.toStdString();
}

// The delimiter is part of each case because the same character can separate fields in one file
// and be plain text in another.
struct ParseCase {
    const char *name;
    QString text;
    QChar delimiter;
    Rows rows;
};

TEST(CSVTable, ParsesTextIntoRowsOfFields)
{
    const QChar comma = u',';
    const QChar tab = u'\t';
    // A quote opens a quoted field only as the field's very first character. In 12" pizza,9.99 it
    // comes later and is plain text, so the comma still separates and the next line stays a row of
    // its own; even a leading space is enough to make it text. After the closing quote the rest
    // joins the field unquoted, so "ab"c,d gives abc and d. A final line break ends the last row
    // without adding another, but a quoted empty field after it does count as a row.
    const std::vector<ParseCase> cases = {
        {"two lines", u"a,b\n1,2"_s, comma, {{u"a"_s, u"b"_s}, {u"1"_s, u"2"_s}}},
        {"final line feed adds no row", u"a,b\n1,2\n"_s, comma, {{u"a"_s, u"b"_s}, {u"1"_s, u"2"_s}}},
        {"blank line is a row of one empty field", u"a\n\nb"_s, comma, {{u"a"_s}, {u""_s}, {u"b"_s}}},
        {"CRLF is one break", u"a,b\r\n1,2\r\n"_s, comma, {{u"a"_s, u"b"_s}, {u"1"_s, u"2"_s}}},
        {"lone CR is a break", u"a\rb\r"_s, comma, {{u"a"_s}, {u"b"_s}}},
        {"trailing delimiter", u"a,"_s, comma, {{u"a"_s, u""_s}}},
        {"empty text", u""_s, comma, {}},
        {"quoted delimiter and line feed", u"\"x,\ny\",z\n"_s, comma, {{u"x,\ny"_s, u"z"_s}}},
        {"quoted CRLF kept as written", u"\"x\r\ny\"\r\n"_s, comma, {{u"x\r\ny"_s}}},
        {"doubled quotes", u"\"say \"\"hi\"\"\",\"\"\"\"\n"_s, comma, {{u"say \"hi\""_s, u"\""_s}}},
        {"quote in mid field is text", u"a\"b,c\"d"_s, comma, {{u"a\"b"_s, u"c\"d"_s}}},
        {"inch mark does not swallow the next line", u"12\" pizza,9.99\nnext,1\n"_s, comma,
         {{u"12\" pizza"_s, u"9.99"_s}, {u"next"_s, u"1"_s}}},
        {"text after a closing quote joins the field", u"\"ab\"c,d"_s, comma, {{u"abc"_s, u"d"_s}}},
        {"a quote after the closing one is text", u"\"ab\"c\"d,e"_s, comma, {{u"abc\"d"_s, u"e"_s}}},
        {"doubled quote then text", u"\"a\"\"b\"x"_s, comma, {{u"a\"bx"_s}}},
        {"quote after a leading space is text", u" \"a\",b"_s, comma, {{u" \"a\""_s, u"b"_s}}},
        {"quoted field opens after a delimiter and after a break", u"x,\"y\nz\"w\n\"q,r\""_s, comma,
         {{u"x"_s, u"y\nzw"_s}, {u"q,r"_s}}},
        {"ragged rows keep their lengths", u"a,b,c\n1\n2,3\n"_s, comma,
         {{u"a"_s, u"b"_s, u"c"_s}, {u"1"_s}, {u"2"_s, u"3"_s}}},
        {"tab delimiter leaves commas alone", u"a,b\tc\n"_s, tab, {{u"a,b"_s, u"c"_s}}},
        {"quoted empty last line is kept", u"a\n\"\""_s, comma, {{u"a"_s}, {u""_s}}},
        {"non-ASCII text", u"ünïcödé,日本\n"_s, comma, {{u"ünïcödé"_s, u"日本"_s}}},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Rows rows = CSVTable::parse(c.text, c.delimiter);
        EXPECT_EQ(rows, c.rows) << show(rows);
        // The editing parser has to agree with the plain one on every input, or a grid would show
        // other rows than a reader of the same file gets.
        EXPECT_EQ(CSVTable::parseForEditing(c.text, c.delimiter).rows, c.rows);
    }
}

TEST(CSVTable, UnclosedQuoteIsAnErrorNamingItsLine)
{
    const struct {
        const char *name;
        QString text;
        const char *line;
    } cases[] = {
        {"first field", u"\"abc"_s, "line 1"},
        {"stray quotes before it are text", u"a\"b\nc\"d,\"e\nf"_s, "line 2"},
        {"runs over line breaks", u"a,b\nc,\"d\ne\nf"_s, "line 2"},
        {"doubled quote is not a closing one", u"\"ok\",x\r\ny,\"\"\""_s, "line 2"},
        {"after CRLF lines", u"a\r\nb\r\n\"c"_s, "line 3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Wrapping both parsers as functions lets them share the same checks.
        for (const auto &read : {std::function<void()>([&] { CSVTable::parse(c.text, u','); }),
                                 std::function<void()>([&] { CSVTable::parseForEditing(c.text, u','); })}) {
            try {
                read();
                // Records the failure without leaving the test, so the other parser and the
                // remaining cases still run.
                ADD_FAILURE() << "an unclosed quote was accepted";
            } catch (const DecodeError &error) {
                EXPECT_TRUE(error.description().contains(QLatin1String(c.line))) << error.what();
                EXPECT_TRUE(error.description().contains(QLatin1String("quote"))) << error.what();
            }
        }
    }
}

// Quote marks inside descriptions, as real TSV exports have them: each line
// stays its own row, as Python's csv module reads the file.
TEST(CSVTable, QuotesInsideFieldsKeepEveryRow)
{
    // The third column is what gives a swallowed line away: a quote taken as an opening one would
    // pull prices and later items into a description.
    const Rows expected = {
        {u"item"_s, u"description"_s, u"price"_s},
        {u"pizza"_s, u"12\" pizza, thin crust"_s, u"9.99"_s},
        {u"pizza"_s, u"16\" pizza, deep pan"_s, u"13.99"_s},
        {u"board"_s, u"30 x 40 cm (12\" x 16\")"_s, u"24.00"_s},
        {u"salad"_s, u"green"_s, u"4.50"_s},
    };
    const QString text = dataFile(u"inch-marks.tsv"_s);
    EXPECT_EQ(CSVTable::parse(text, u'\t'), expected) << show(CSVTable::parse(text, u'\t'));

    // Editing one row leaves the others exactly as the file wrote them.
    const CSVTable::EditableTable original = CSVTable::parseForEditing(text, u'\t');
    // Works on a copy, because the original is needed unchanged to tell which rows were edited.
    Rows edited = original.rows;
    edited[4][2] = u"4.75"_s;
    // The replacement changes every 4.50 in the text, which works as an expectation because only
    // the salad row has that price. The inch marks in the other rows have to come back without
    // added quotes.
    EXPECT_EQ(CSVTable::serializeEdited(edited, original, u'\t'), QString(text).replace(u"4.50"_s, u"4.75"_s));
}

TEST(CSVTable, UnclosedQuoteInAFileIsReportedNotSwallowed)
{
    try {
        CSVTable::parse(dataFile(u"unterminated.csv"_s), u',');
        FAIL() << "the rest of the file was read into one field";
    } catch (const DecodeError &error) {
        // Compares the whole message, so a change to its wording has to be made here too.
        EXPECT_EQ(error.description(),
                  u"Unclosed quote: the quoted field that starts on line 3 is never closed, so the rest of the file "
                  "would be read as one field."_s);
    }
}

TEST(CSVTable, SerializesWithMinimalQuoting)
{
    // Quotes are added only where a field would otherwise be misread: for the delimiter in use, a
    // quote or a line break. A lone empty field is quoted as well, because written bare at the end
    // it would disappear behind the final line break. A row without any fields becomes a blank
    // line, which reads back as one empty field, so such a row does not survive a round trip.
    const struct {
        const char *name;
        Rows rows;
        QChar delimiter;
        QString text;
    } cases[] = {
        {"delimiter forces quotes", {{u"x"_s, u"y,z"_s}}, u',', u"x,\"y,z\""_s},
        {"quote is doubled", {{u"say \"hi\""_s}}, u',', u"\"say \"\"hi\"\"\""_s},
        {"line breaks force quotes", {{u"a\nb"_s, u"c\rd"_s}}, u',', u"\"a\nb\",\"c\rd\""_s},
        {"empty table", {}, u',', u""_s},
        {"empty row is an empty line", {{u"a"_s}, {}, {u"b"_s}}, u',', u"a\n\nb"_s},
        {"row of one empty field is quoted", {{u"a"_s}, {u""_s}, {u"b"_s}}, u',', u"a\n\"\"\nb"_s},
        {"last row of one empty field is quoted", {{u"a"_s}, {u""_s}}, u',', u"a\n\"\""_s},
        {"empty fields beside others stay bare", {{u""_s, u""_s}}, u'\t', u"\t"_s},
        {"no break after last row", {{u"a"_s, u"b"_s}, {u"1"_s, u"2"_s}}, u',', u"a,b\n1,2"_s},
        {"tab delimiter: commas plain, tabs quoted", {{u"a,b"_s, u"c\td"_s}}, u'\t', u"a,b\t\"c\td\""_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CSVTable::serialize(c.rows, c.delimiter), c.text);
    }
}

TEST(CSVTable, SerializedTextReadsBackToTheSameRows)
{
    // The rows differ in length and mix quotes, CRLF, commas and a tab, so that each delimiter
    // meets fields that contain other separators as plain text.
    const Rows rows = {
        {u"id"_s, u"text"_s, u""_s},
        {u"1"_s, u"comma, quote \" and\r\nCRLF"_s, u"x"_s},
        {u"2"_s},
        {u""_s, u"\"\""_s, u"tab\there"_s, u"日本"_s},
    };
    for (QChar delimiter : {QChar(u','), QChar(u'\t'), QChar(u';')}) {
        SCOPED_TRACE(QString(delimiter).toStdString());
        EXPECT_EQ(CSVTable::parse(CSVTable::serialize(rows, delimiter), delimiter), rows);
    }
}

// Every table whose rows each hold at least one field reads back as itself,
// whether written whole or saved as an edit; rows of one empty field are the
// ones that used to vanish at the end.
TEST(CSVTable, RowsOfOneEmptyFieldSurviveAWrite)
{
    const struct {
        const char *name;
        Rows rows;
    } cases[] = {
        {"only row", {{u""_s}}},
        {"last row", {{u"a"_s}, {u""_s}}},
        {"first row", {{u""_s}, {u"a"_s}}},
        {"two at the end", {{u"a"_s, u"b"_s}, {u""_s}, {u""_s}}},
        {"beside a row of two empty fields", {{u""_s, u""_s}, {u""_s}}},
    };
    // The files contain the rows a and a blank line, which also occur in the cases above. Saving
    // can therefore reuse rows from the file, and the result must still read back correctly with
    // or without a final newline.
    const struct {
        const char *name;
        QString text;
    } originals[] = {
        {"empty file", u""_s},
        {"no final newline", u"a\n\nz"_s},
        {"final newline", u"a\n\nz\n"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The whole-table write is tried with both delimiters; the edits below use only the comma.
        for (QChar delimiter : {QChar(u','), QChar(u'\t')}) {
            const QString text = CSVTable::serialize(c.rows, delimiter);
            EXPECT_EQ(CSVTable::parse(text, delimiter), c.rows) << text.toStdString();
        }
        for (const auto &o : originals) {
            SCOPED_TRACE(o.name);
            const CSVTable::EditableTable original = CSVTable::parseForEditing(o.text, u',');
            const QString saved = CSVTable::serializeEdited(c.rows, original, u',');
            EXPECT_EQ(CSVTable::parse(saved, u','), c.rows) << saved.toStdString();
        }
    }

    // A blank line kept from the file that becomes the last row, in a file
    // without a final newline, is written so that it still reads as a row.
    const CSVTable::EditableTable original = CSVTable::parseForEditing(u"a\n\nz"_s, u',');
    // Dropping z leaves a and the blank row. Kept as it was, the blank row would leave only a
    // final line break after a, and the file would read back as one row instead of two.
    Rows edited = original.rows;
    edited.removeLast();
    EXPECT_EQ(CSVTable::serializeEdited(edited, original, u','), u"a\n\"\""_s);
}

TEST(CSVTable, DelimiterFollowsTheExtension)
{
    // The extension is matched in any letter case, and csv and txt both give the comma.
    const struct {
        QString extension;
        QChar delimiter;
    } cases[] = {
        {u"tsv"_s, u'\t'}, {u"TSV"_s, u'\t'}, {u"Tsv"_s, u'\t'},
        {u"csv"_s, u','},  {u"txt"_s, u','},  {u""_s, u','},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CSVTable::delimiter(c.extension), c.delimiter) << c.extension.toStdString();
}

// The edit changes the parsed rows in place, and the expected text is the complete file after
// saving, so damage to a neighbouring row shows as well.
struct EditCase {
    const char *name;
    QString original;
    QChar delimiter;
    std::function<void(Rows &)> edit;
    QString expected;
};

// Saving an edited grid rewrites only what was edited: untouched rows keep
// their quoting and line breaks byte for byte, and the final newline stays as
// the file had it.
TEST(CSVTable, SavingAnEditKeepsUntouchedRowsAsWritten)
{
    const QString quotedCrlf = dataFile(u"quoted-crlf.csv"_s);
    const QString tsv = dataFile(u"plain-no-final-newline.tsv"_s);
    const QString ragged = dataFile(u"ragged.csv"_s);

    // An edited row is written anew with minimal quoting, so "3","Linus","" turns into 3,Linus T,
    // while the rows around it keep their quotes. New rows take the line break that is most common
    // in the file: with one CRLF and two line feeds, the inserted row ends in a line feed even
    // though it follows the CRLF row. Removing the last row or adding one after it does not change
    // whether the file ends in a newline.
    const std::vector<EditCase> cases = {
        {"no edit", quotedCrlf, u',', [](Rows &) {}, quotedCrlf},
        {"no edit, ragged with blank line", ragged, u',', [](Rows &) {}, ragged},
        {"one field changed", quotedCrlf, u',', [](Rows &rows) { rows[3][1] = u"Linus T"_s; },
         u"\"id\",\"name\",\"note\"\r\n\"1\",\"Ada\",\"said \"\"hi\"\"\"\r\n\"2\",\"Grace\",\"two\r\nlines\"\r\n"
         "3,Linus T,\r\n"_s},
        {"row inserted after the header", quotedCrlf, u',',
         [](Rows &rows) { rows.insert(1, {u"0"_s, u"Alan"_s, u"a, b"_s}); },
         u"\"id\",\"name\",\"note\"\r\n0,Alan,\"a, b\"\r\n\"1\",\"Ada\",\"said \"\"hi\"\"\"\r\n"
         "\"2\",\"Grace\",\"two\r\nlines\"\r\n\"3\",\"Linus\",\"\"\r\n"_s},
        {"row removed", quotedCrlf, u',', [](Rows &rows) { rows.removeAt(1); },
         u"\"id\",\"name\",\"note\"\r\n\"2\",\"Grace\",\"two\r\nlines\"\r\n\"3\",\"Linus\",\"\"\r\n"_s},
        {"last row removed keeps the final newline", quotedCrlf, u',', [](Rows &rows) { rows.removeLast(); },
         u"\"id\",\"name\",\"note\"\r\n\"1\",\"Ada\",\"said \"\"hi\"\"\"\r\n\"2\",\"Grace\",\"two\r\nlines\"\r\n"_s},
        {"row inserted and another edited", quotedCrlf, u',',
         [](Rows &rows) {
             // The new first row shifts the others down by one, so index 3 is now the Grace row.
             // The rows that only moved must still be recognised as untouched and keep their
             // quotes.
             rows.prepend({u"#"_s});
             rows[3][2] = u"one line"_s;
         },
         u"#\r\n\"id\",\"name\",\"note\"\r\n\"1\",\"Ada\",\"said \"\"hi\"\"\"\r\n2,Grace,one line\r\n"
         "\"3\",\"Linus\",\"\"\r\n"_s},
        {"no final newline stays without one", tsv, u'\t', [](Rows &rows) { rows[2][2] = u"10"_s; },
         u"region\tq1\tq2\nnorth\t10\t\"12\"\nsouth\t7\t10"_s},
        {"row appended after a last row without newline", tsv, u'\t',
         [](Rows &rows) { rows.append({u"east"_s, u"1"_s, u"2"_s}); },
         u"region\tq1\tq2\nnorth\t10\t\"12\"\nsouth\t7\t9\neast\t1\t2"_s},
        {"ragged rows and blank line untouched", ragged, u',', [](Rows &rows) { rows[1].append(u"3"_s); },
         u"a,b,c\n1,2,3\n3,4,5,6\n\n\"x\",y\n"_s},
        {"empty file gets plain rows", u""_s, u',', [](Rows &rows) { rows = {{u"x"_s, u"y"_s}, {u"1"_s}}; },
         u"x,y\n1"_s},
        {"mixed line breaks: each kept row keeps its own, new rows take the common one",
         u"a\r\nb\nc\nd"_s, u',', [](Rows &rows) { rows.insert(1, {u"new"_s}); }, u"a\r\nnew\nb\nc\nd"_s},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        const CSVTable::EditableTable original = CSVTable::parseForEditing(c.original, c.delimiter);
        // The copy is edited while the original stays as parsed, since saving compares the two.
        Rows edited = original.rows;
        c.edit(edited);
        const QString saved = CSVTable::serializeEdited(edited, original, c.delimiter);
        // Comparing the UTF-8 bytes holds the save to exact quoting and line breaks.
        EXPECT_EQ(saved.toUtf8(), c.expected.toUtf8());
        // The saved text must also read back as the edited grid, which guards against an expected
        // text that is itself wrong.
        EXPECT_EQ(CSVTable::parse(saved, c.delimiter), edited);
    }
}

} // namespace
