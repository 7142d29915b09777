/*
 * Checks the highlighter in two ways: small snippets with exact expected runs, and real source
 * files against general rules. The snippet table gives runs by their text, which a helper turns
 * into positions before the whole list is compared with the result. For the real files no full
 * list exists, so a checker walks runs and gaps together and confirms that each run obeys its role
 * and that the plain text holds nothing that should have been coloured. Positions are UTF-16
 * offsets into a QString throughout.
 */
#include "AppModel/Transcript/SyntaxHighlighter.h"

#include "support/TempWorkspace.h"

#include <QFile>
#include <gtest/gtest.h>
#include <ostream>

using namespace Qt::StringLiterals;

namespace pellox::SyntaxHighlighter {

// Test's own Run member hides the type inside TEST bodies.
using Span = Run;

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it
// stands outside the unnamed namespace below.
void PrintTo(const Span &run, std::ostream *os)
{
    // Indexed by the role's numeric value, so the names must follow the order of the enumerators,
    // and a new role needs an entry here.
    static const char *const names[] = {"comment", "string", "number", "keyword"};
    *os << '{' << run.start << ", " << run.length << ", " << names[int(run.role)] << '}';
}

namespace {

// An expected run by its text: found in the code at or after the end of the
// run before it, so a table reads as the code does.
struct Expected {
    Role role;
    QString text;
};

// Searching from the end of the previous run lets the same text appear twice. In "x = 1 # note",
// "1" is found at 4, and the search for "# note" goes on from 5 and finds it at 6. An expected
// text must not occur earlier as plain text, or the wrong place is taken. One that is missing
// fails here and also yields a start of -1, which cannot match.
QList<Span> locate(const QString &code, const QList<Expected> &expected)
{
    QList<Span> runs;
    qsizetype from = 0;
    for (const Expected &e : expected) {
        const qsizetype at = code.indexOf(e.text, from);
        EXPECT_GE(at, 0) << "expected run not in the code: " << e.text.toStdString();
        runs.append(Span{at, e.text.size(), e.role});
        from = at + e.text.size();
    }
    return runs;
}

// The runs must be complete: whatever is not listed is expected to be plain, and an empty list
// means that nothing is coloured.
struct Case {
    const char *name;
    QString code;
    QString ext;
    QList<Expected> runs;
};

// Short names for the roles, which keep the table below readable.
constexpr Role comment = Role::comment;
constexpr Role string = Role::string;
constexpr Role number = Role::number;
constexpr Role keyword = Role::keyword;

TEST(SyntaxHighlighter, RunsFallWhereTheRulesPutThem)
{
    // Most cases put a keyword after the construct under test. If a comment or string ended too
    // late, the keyword would be swallowed and its run would be missing.
    const Case cases[] = {
        {"py: hash and floor division both start comments", u"x = 1 # note\ny = a // b"_s, u"py"_s,
         {{number, u"1"_s}, {comment, u"# note"_s}, {comment, u"// b"_s}}},
        {"swift: hash is plain, if after it a keyword", u"#if DEBUG"_s, u"swift"_s, {{keyword, u"if"_s}}},
        {"no extension: hash is plain", u"#if x"_s, u""_s, {{keyword, u"if"_s}}},
        {"PY in upper case is not in the table", u"# if"_s, u"PY"_s, {{keyword, u"if"_s}}},
        {"unclosed block comment runs to the end", u"a /* open\nif x"_s, u"c"_s, {{comment, u"/* open\nif x"_s}}},
        {"slash star star slash is one comment", u"/**/ if"_s, u"c"_s, {{comment, u"/**/"_s}, {keyword, u"if"_s}}},
        {"slash star slash is unclosed", u"/*/ if"_s, u"c"_s, {{comment, u"/*/ if"_s}}},
        {"block comment ends at the first star slash", u"/* a */ b */"_s, u"c"_s, {{comment, u"/* a */"_s}}},
        {"escaped quote stays inside the string", u"s = \"a\\\"b\" if"_s, u"js"_s,
         {{string, u"\"a\\\"b\""_s}, {keyword, u"if"_s}}},
        {"backslash at the very end ends the string there", u"x \"ab\\"_s, u"js"_s, {{string, u"\"ab\\"_s}}},
        {"quote then backslash at the end", u"'\\"_s, u"js"_s, {{string, u"'\\"_s}}},
        {"single quote stops before the line feed", u"'word\nif"_s, u"rs"_s,
         {{string, u"'word"_s}, {keyword, u"if"_s}}},
        {"backticks quote too", u"`ls -l` do"_s, u"sh"_s, {{string, u"`ls -l`"_s}, {keyword, u"do"_s}}},
        {"other quote kinds do not close", u"\"it's\" 'a\"b'"_s, u"py"_s,
         {{string, u"\"it's\""_s}, {string, u"'a\"b'"_s}}},
        {"numbers", u"0x1F 1_000 3.14 1e5 x2 .5"_s, u"py"_s,
         {{number, u"0x1F"_s}, {number, u"1_000"_s}, {number, u"3.14"_s}, {number, u"1e5"_s}, {number, u"5"_s}}},
        {"hex letters stay in the number, other letters end it", u"12abc 12g 0b101 0o17"_s, u"c"_s,
         {{number, u"12abc"_s}, {number, u"12"_s}, {number, u"0b101"_s}, {number, u"0o17"_s}}},
        {"keywords are exact and case-sensitive", u"return self Self NULL True none true"_s, u"py"_s,
         {{keyword, u"return"_s}, {keyword, u"self"_s}, {keyword, u"none"_s}, {keyword, u"true"_s}}},
        {"keywords inside longer words stay plain", u"format _if if_ x2if"_s, u"py"_s, {}},
        {"a quote inside a comment starts no string", u"// it's\n'a'"_s, u"c"_s,
         {{comment, u"// it's"_s}, {string, u"'a'"_s}}},
        {"two slashes inside a string stay in it", u"\"http://x\" // c"_s, u"c"_s,
         {{string, u"\"http://x\""_s}, {comment, u"// c"_s}}},
        {"slash alone is plain", u"a / b"_s, u"c"_s, {}},
        {"hash in a makefile", u"all: # build\n\tcc x.c"_s, u"makefile"_s, {{comment, u"# build"_s}}},
        {"empty text", u""_s, u"py"_s, {}},
        // Carriage returns: with a line feed they end a line, alone they do not.
        {"CR LF ends a line comment", u"# c\r\nif"_s, u"py"_s, {{comment, u"# c"_s}, {keyword, u"if"_s}}},
        {"CR LF ends a string", u"'s\r\nif"_s, u"py"_s, {{string, u"'s"_s}, {keyword, u"if"_s}}},
        {"CR LF inside a block comment", u"/* a\r\nb */ if"_s, u"c"_s, {{comment, u"/* a\r\nb */"_s}, {keyword, u"if"_s}}},
        {"a lone CR does not end a comment", u"# a\rif"_s, u"py"_s, {{comment, u"# a\rif"_s}}},
        // Grapheme clusters.
        {"a quote with a combining mark is no quote", u"\"\u0301ab if"_s, u"py"_s, {{keyword, u"if"_s}}},
        {"a combining mark stays in the string", u"'e\u0301' if"_s, u"py"_s,
         {{string, u"'e\u0301'"_s}, {keyword, u"if"_s}}},
        {"letters of any script make words", u"été if 日本 in"_s, u"py"_s, {{keyword, u"if"_s}, {keyword, u"in"_s}}},
        {"a word ending in a combining mark is not a keyword", u"if\u0301 x"_s, u"py"_s, {}},
        {"digits of other scripts are numbers", u"x ٣٤ ½"_s, u"py"_s, {{number, u"٣٤"_s}, {number, u"½"_s}}},
        {"an emoji is plain, a keyword after it coloured", u"👍🏽if"_s, u"py"_s, {{keyword, u"if"_s}}},
        {"an emoji inside a string", u"'👍🏽' do"_s, u"py"_s, {{string, u"'👍🏽'"_s}, {keyword, u"do"_s}}},
        {"letters beyond the basic plane join words", u"𝑥if"_s, u"py"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(highlight(c.code, c.ext), locate(c.code, c.runs));
    }
}

// The exact sizes make an accidental loss or addition show up; a deliberate change to a table has
// to change the number as well.
TEST(SyntaxHighlighter, TablesHoldTheirEntries)
{
    EXPECT_EQ(hashCommentExts().size(), 20);
    EXPECT_EQ(keywords().size(), 103);
    // Keywords are matched by exact case, so a capitalised entry would be a change of rule. This
    // is why "True" and "NULL" stay plain in the table above.
    for (const QString &word : keywords())
        EXPECT_EQ(word, word.toLower());
    EXPECT_TRUE(hashCommentExts().contains(u"gemfile"_s));
    // The lookup is by exact case too, and the table holds the lower-case form.
    EXPECT_FALSE(hashCommentExts().contains(u"Makefile"_s));
}

// Decoded as UTF-8 so that offsets count QChars, as the highlighter's do. A file that does not
// open gives an empty string after the failure is recorded.
QString readFixture(const QString &name)
{
    QFile file(test::testData(u"highlighter/"_s + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Judges a single UTF-16 unit. Combining marks count, so a word does not end before its accent.
bool isWordChar(QChar c)
{
    return c == u'_' || c.isLetterOrNumber() || c.isMark();
}

// What every run of a real source must satisfy: runs inside the text, in
// order, apart; each starts as its rule says; keywords are whole words; and
// the uncoloured text between runs holds nothing that would have started one.
void checkRuns(const QString &code, const QString &ext, const QList<Span> &runs)
{
    const bool hash = hashCommentExts().contains(ext);
    qsizetype end = 0;
    // Looks at the plain text in [from, to). A failed ASSERT leaves only this lambda, and the
    // checks of the runs go on.
    const auto checkGap = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k) {
            const QChar ch = code[k];
            ASSERT_FALSE(ch == u'"' || ch == u'\'' || ch == u'`') << "unclaimed quote at " << k;
            ASSERT_FALSE(hash && ch == u'#') << "unclaimed hash at " << k;
            // The bound is the end of the gap, not of the text: a slash right before a run is not
            // paired with that run's first character.
            if (ch == u'/' && k + 1 < to)
                ASSERT_FALSE(code[k + 1] == u'/' || code[k + 1] == u'*') << "unclaimed comment at " << k;
            // A digit may stay plain only inside a word, as the 2 in "x2" does. One at the very
            // start of a gap has no plain word before it and should have been a number.
            if (ch.isDigit())
                ASSERT_TRUE(k > from && isWordChar(code[k - 1])) << "unclaimed number at " << k;
        }
    };
    for (const Span &run : runs) {
        // Runs may touch but not overlap: a start equal to the previous end is accepted.
        ASSERT_GE(run.start, end);
        ASSERT_GT(run.length, 0);
        ASSERT_LE(run.start + run.length, code.size());
        checkGap(end, run.start);
        const QStringView text = QStringView(code).sliced(run.start, run.length);
        switch (run.role) {
        case Role::comment:
            ASSERT_TRUE(text.startsWith(u"//") || text.startsWith(u"/*") || (hash && text.startsWith(u'#')));
            // Block comments may span lines; the other two kinds must stop at the end of their
            // line.
            if (!text.startsWith(u"/*")) {
                ASSERT_FALSE(text.contains(u'\n'));
                const qsizetype after = run.start + run.length;
                // A carriage return directly before the line feed belongs to the line end and
                // stays outside the run. A carriage return alone is not accepted as an end.
                ASSERT_TRUE(after == code.size() || code[after] == u'\n' || code.mid(after, 2) == u"\r\n");
            }
            break;
        case Role::string:
            ASSERT_TRUE(text.front() == u'"' || text.front() == u'\'' || text.front() == u'`');
            // Only an escaped line feed (a backslash before it) continues a string.
            for (qsizetype k = 1; k < text.size(); ++k) {
                if (text[k] == u'\n')
                    ASSERT_EQ(text[k - 1], u'\\') << "string crosses a line at " << run.start + k;
            }
            break;
        case Role::number:
            // Wider than the digit test used for the gaps: signs such as "½" are numbers without
            // being digits.
            ASSERT_TRUE(text.front().isNumber());
            ASSERT_TRUE(run.start == 0 || !isWordChar(code[run.start - 1]));
            break;
        case Role::keyword:
            ASSERT_TRUE(keywords().contains(text.toString()));
            // Both neighbours are checked, so "if" within "x2if" or "if_" would fail.
            ASSERT_TRUE(run.start == 0 || !isWordChar(code[run.start - 1]));
            ASSERT_TRUE(run.start + run.length == code.size() || !isWordChar(code[run.start + run.length]));
            break;
        }
        end = run.start + run.length;
    }
    // The text after the last run, or the whole text if there are no runs.
    checkGap(end, code.size());
}

TEST(SyntaxHighlighter, RealSourcesKeepEveryCharacterInOrder)
{
    const struct {
        const char *file;
        const char *ext;
    } sources[] = {
        {"textwrap.py", "py"}, {"shlex.py", "py"}, {"colorsys.py", "py"}, {"fractions.py", "py"},
        {"string.h", "h"}, {"gettext.sh", "sh"},
    };
    for (const auto &source : sources) {
        SCOPED_TRACE(source.file);
        const QString code = readFixture(QString::fromLatin1(source.file));
        ASSERT_FALSE(code.isEmpty());
        const QList<Span> runs = highlight(code, QString::fromLatin1(source.ext));
        // A highlighter that returned next to nothing might break few rules, so a minimum amount
        // of colouring is required.
        EXPECT_GT(runs.size(), 50);
        checkRuns(code, QString::fromLatin1(source.ext), runs);
        // The same text under CR LF line ends colours the same stretches.
        QString crlf = code;
        // Assumes that the stored sources use plain line feeds; a file already in CR LF form would
        // get a second carriage return.
        crlf.replace(u"\n"_s, u"\r\n"_s);
        const QList<Span> crlfRuns = highlight(crlf, QString::fromLatin1(source.ext));
        ASSERT_EQ(crlfRuns.size(), runs.size());
        for (qsizetype k = 0; k < runs.size(); ++k) {
            EXPECT_EQ(crlfRuns[k].role, runs[k].role);
            const QString unix = code.mid(runs[k].start, runs[k].length);
            // The starts are not compared, since each earlier line shifts them by one. The
            // coloured texts must agree once the line feeds inside them are converted too. The
            // copy is needed because replace works in place.
            EXPECT_EQ(crlf.mid(crlfRuns[k].start, crlfRuns[k].length), QString(unix).replace(u"\n"_s, u"\r\n"_s));
        }
    }
}

TEST(SyntaxHighlighter, RealSourcesColourTheirFirstLinesAsExpected)
{
    // Checked by hand against the files' opening lines.
    const QString header = readFixture(u"string.h"_s);
    const QList<Span> headerRuns = highlight(header, u"h"_s);
    ASSERT_FALSE(headerRuns.isEmpty());
    // The + 2 takes in the closing star and slash, so the length covers the whole comment, which
    // has to open the file at offset 0.
    const qsizetype licenceEnd = header.indexOf(u"*/"_s) + 2;
    EXPECT_EQ(headerRuns[0], (Span{0, licenceEnd, Role::comment}));

    const QString shlex = readFixture(u"shlex.py"_s);
    const QList<Span> shlexRuns = highlight(shlex, u"py"_s);
    ASSERT_GE(shlexRuns.size(), 3);
    // A triple-quoted docstring is an empty string, the text, an empty string.
    const qsizetype docEnd = shlex.indexOf(u"\"\"\""_s, 3);
    EXPECT_EQ(shlexRuns[0], (Span{0, 2, Role::string}));
    EXPECT_EQ(shlexRuns[1], (Span{2, docEnd - 1, Role::string}));
    EXPECT_EQ(shlexRuns[2], (Span{docEnd + 1, 2, Role::string}));

    const QString script = readFixture(u"gettext.sh"_s);
    const QList<Span> scriptRuns = highlight(script, u"sh"_s);
    ASSERT_FALSE(scriptRuns.isEmpty());
    // The index of the first line feed equals the length of the first line without it.
    EXPECT_EQ(scriptRuns[0], (Span{0, script.indexOf(u'\n'), Role::comment}));
    // Under an extension without hash comments the same line is plain.
    EXPECT_NE(highlight(script, u"txt"_s).value(0).start, 0);
}

} // namespace
} // namespace pellox::SyntaxHighlighter
