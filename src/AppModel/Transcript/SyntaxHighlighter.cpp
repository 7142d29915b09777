/*
 * Scans the text once from front to back and emits a run for each stretch it recognizes. The text
 * is first cut into grapheme clusters, and the scanner moves by cluster index; only when a run is
 * stored are indexes turned into UTF-16 offsets. Each branch consumes its whole token before the
 * next is tried, which is why a comment sign inside a string, or a quote inside a comment, starts
 * nothing. Branch order therefore matters, and each branch must move forward for the loop to end.
 */
#include "AppModel/Transcript/SyntaxHighlighter.h"

#include <QTextBoundaryFinder>
#include <vector>

namespace pellox::SyntaxHighlighter {

using namespace Qt::StringLiterals;

const QSet<QString> &hashCommentExts()
{
    static const QSet<QString> exts{
        u"py"_s, u"rb"_s, u"sh"_s, u"bash"_s, u"zsh"_s, u"yaml"_s, u"yml"_s,
        u"toml"_s, u"ini"_s, u"cfg"_s, u"conf"_s, u"r"_s, u"pl"_s, u"tf"_s,
        u"makefile"_s, u"dockerfile"_s, u"gitignore"_s, u"env"_s, u"properties"_s, u"gemfile"_s,
    };
    return exts;
}

const QSet<QString> &keywords()
{
    static const QSet<QString> words{
        u"func"_s, u"function"_s, u"def"_s, u"fn"_s, u"return"_s, u"if"_s, u"else"_s, u"elif"_s,
        u"for"_s, u"while"_s, u"do"_s, u"switch"_s, u"case"_s, u"default"_s, u"break"_s,
        u"continue"_s, u"let"_s, u"var"_s, u"const"_s, u"val"_s, u"class"_s, u"struct"_s,
        u"enum"_s, u"protocol"_s, u"interface"_s, u"extension"_s, u"import"_s, u"export"_s,
        u"from"_s, u"package"_s, u"module"_s, u"namespace"_s, u"public"_s, u"private"_s,
        u"internal"_s, u"fileprivate"_s, u"protected"_s, u"static"_s, u"final"_s, u"override"_s,
        u"async"_s, u"await"_s, u"try"_s, u"catch"_s, u"throw"_s, u"throws"_s, u"finally"_s,
        u"guard"_s, u"defer"_s, u"in"_s, u"is"_s, u"as"_s, u"new"_s, u"delete"_s, u"self"_s,
        u"this"_s, u"super"_s, u"nil"_s, u"null"_s, u"none"_s, u"true"_s, u"false"_s, u"void"_s,
        u"where"_s, u"with"_s, u"yield"_s, u"lambda"_s, u"pass"_s, u"raise"_s, u"except"_s,
        u"type"_s, u"typedef"_s, u"union"_s, u"using"_s, u"template"_s, u"virtual"_s,
        u"extends"_s, u"implements"_s, u"abstract"_s, u"go"_s, u"chan"_s, u"map"_s, u"range"_s,
        u"select"_s, u"match"_s, u"trait"_s, u"impl"_s, u"pub"_s, u"mod"_s, u"use"_s, u"and"_s,
        u"or"_s, u"not"_s, u"then"_s, u"begin"_s, u"require"_s, u"include"_s, u"unless"_s,
        u"elsif"_s, u"end"_s, u"echo"_s, u"local"_s, u"global"_s,
    };
    return words;
}

namespace {

// The text as user-perceived characters: cluster k spans [bounds[k], bounds[k+1]).
class Clusters
{
public:
    explicit Clusters(const QString &text)
        : m_text(text)
    {
        m_bounds.reserve(size_t(text.size()) + 1);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        // The leading 0 makes the number of clusters one less than the number of bounds: "ab"
        // gives 0, 1, 2 and a count of 2, and an empty text gives a count of 0.
        m_bounds.push_back(0);
        while (finder.toNextBoundary() > 0)
            m_bounds.push_back(finder.position());
    }

    qsizetype count() const { return qsizetype(m_bounds.size()) - 1; }
    qsizetype start(qsizetype k) const { return m_bounds[size_t(k)]; }

    // The cluster is exactly this one UTF-16 character.
    bool is(qsizetype k, char16_t ch) const
    {
        // The range check lets the scanner look one cluster ahead, at i + 1 or j + 1, without
        // testing for the end itself. The other tests have no such check and need k below count().
        return k < count() && m_bounds[size_t(k) + 1] - m_bounds[size_t(k)] == 1 && m_text[start(k)] == ch;
    }
    bool isAnyOf(qsizetype k, QStringView chars) const
    {
        return m_bounds[size_t(k) + 1] - m_bounds[size_t(k)] == 1 && chars.contains(m_text[start(k)]);
    }
    // A line feed, or a carriage return with its line feed (one cluster).
    bool isLineEnd(qsizetype k) const
    {
        if (is(k, u'\n'))
            return true;
        // Grapheme rules keep the pair in one cluster of two units, so a test for a lone line feed
        // would miss it.
        return m_bounds[size_t(k) + 1] - m_bounds[size_t(k)] == 2 && m_text[start(k)] == u'\r'
            && m_text[start(k) + 1] == u'\n';
    }
    // The cluster's first code point.
    char32_t first(qsizetype k) const
    {
        const QChar c = m_text[start(k)];
        // Characters beyond the 16-bit range are stored as two units, which must be joined before
        // asking whether they are letters or numbers; an unpaired half is returned as it is.
        if (c.isHighSurrogate() && start(k) + 1 < m_bounds[size_t(k) + 1]) {
            const QChar low = m_text[start(k) + 1];
            if (low.isLowSurrogate())
                return QChar::surrogateToUcs4(c, low);
        }
        return c.unicode();
    }
    bool isNumeric(qsizetype k) const { return QChar::isNumber(first(k)); }
    bool isLetter(qsizetype k) const { return QChar::isLetter(first(k)); }

private:
    // A reference, not a copy: the text must outlive this object and stay unchanged, or the bounds
    // no longer fit it.
    const QString &m_text;
    std::vector<qsizetype> m_bounds;
};

} // namespace

QList<Run> highlight(const QString &code, const QString &ext)
{
    QList<Run> runs;
    const Clusters c(code);
    const qsizetype n = c.count();
    const bool hashComments = hashCommentExts().contains(ext);
    const auto take = [&](qsizetype from, qsizetype to, Role role) {
        // The end is exclusive and may equal n, since the bounds hold one entry past the last
        // cluster.
        runs.append(Run{c.start(from), c.start(to) - c.start(from), role});
    };

    qsizetype i = 0;
    while (i < n) {
        if ((c.is(i, u'/') && c.is(i + 1, u'/')) || (hashComments && c.is(i, u'#'))) {
            qsizetype j = i;
            // The line end stays outside the run and is passed over by the plain branch on the
            // next turn.
            while (j < n && !c.isLineEnd(j))
                ++j;
            take(i, j, Role::comment);
            i = j;
        } else if (c.is(i, u'/') && c.is(i + 1, u'*')) {
            qsizetype j = i + 2;
            while (j < n && !(c.is(j, u'*') && c.is(j + 1, u'/')))
                ++j;
            // An unclosed comment colours the rest of the text, as happens while a file is still
            // arriving or being typed.
            j = j < n ? j + 2 : n;
            take(i, j, Role::comment);
            i = j;
        } else if (c.is(i, u'"') || c.is(i, u'\'') || c.is(i, u'`')) {
            const char16_t quote = code[c.start(i)].unicode();
            qsizetype j = i + 1;
            while (j < n) {
                if (c.is(j, u'\\')) {
                    // Skips the escaped cluster whatever it is, so \" does not close the string
                    // and a backslash at the end of a line carries the string on to the next line.
                    j += 2;
                } else if (c.is(j, quote)) {
                    ++j;
                    break;
                } else if (c.isLineEnd(j)) {
                    // An unclosed string stops at the line end, so a stray apostrophe colours at
                    // most the rest of its line.
                    break;
                } else {
                    ++j;
                }
            }
            // A backslash as the last cluster steps past the end: with n = 3 and the backslash at
            // 2, j becomes 4 and is brought back to 3.
            j = std::min(j, n);
            take(i, j, Role::string);
            i = j;
        } else if (c.isNumeric(i)) {
            qsizetype j = i + 1;
            // A loose match, not a number parser: 0xFF, 1_000 and 1.5e3 are each one run, while
            // 1e-5 gives the two runs 1e and 5 with the minus sign plain between them.
            while (j < n && (c.isNumeric(j) || c.isAnyOf(j, u"._xXoObBaAbBcCdDeEfF")))
                ++j;
            take(i, j, Role::number);
            i = j;
        } else if (c.is(i, u'_') || c.isLetter(i)) {
            qsizetype j = i + 1;
            // The whole word is read before the lookup, so "iffy" does not colour its "if", and
            // the digit in "x2" does not become a number.
            while (j < n && (c.is(j, u'_') || c.isLetter(j) || c.isNumeric(j)))
                ++j;
            const qsizetype from = c.start(i);
            if (keywords().contains(QStringView(code).sliced(from, c.start(j) - from).toString()))
                take(i, j, Role::keyword);
            // Advances past words that are not keywords as well; they are left without a run.
            i = j;
        } else {
            ++i;
        }
    }
    return runs;
}

} // namespace pellox::SyntaxHighlighter
