#include "ToolKit/BashSafety.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <initializer_list>
#include <optional>

using namespace Qt::StringLiterals;

namespace pellox::BashSafety {

const QSet<QString> &readOnlyCommands()
{
    static const QSet<QString> names{
        u"ls"_s,      u"cat"_s,     u"pwd"_s,      u"echo"_s,     u"head"_s,     u"tail"_s,     u"wc"_s,
        u"grep"_s,    u"egrep"_s,   u"fgrep"_s,    u"rg"_s,       u"find"_s,     u"which"_s,    u"whoami"_s,
        u"date"_s,    u"env"_s,     u"printenv"_s, u"stat"_s,     u"file"_s,     u"du"_s,       u"df"_s,
        u"tree"_s,    u"sort"_s,    u"uniq"_s,     u"cut"_s,      u"tr"_s,       u"basename"_s, u"dirname"_s,
        u"realpath"_s, u"readlink"_s, u"ps"_s,     u"uname"_s,    u"hostname"_s, u"id"_s,       u"groups"_s,
        u"column"_s,  u"jq"_s,      u"shasum"_s,   u"md5"_s,      u"cksum"_s,    u"nl"_s,       u"fold"_s,
        u"comm"_s,    u"true"_s,    u"false"_s,    u"test"_s,     u"type"_s,     u"seq"_s,      u"diff"_s,
        u"cd"_s,      u"sed"_s,
    };
    return names;
}

const QSet<QString> &readOnlyGit()
{
    static const QSet<QString> names{
        u"status"_s, u"log"_s,      u"diff"_s,     u"show"_s,   u"branch"_s,   u"remote"_s,      u"ls-files"_s,
        u"ls-tree"_s, u"rev-parse"_s, u"describe"_s, u"blame"_s, u"shortlog"_s, u"reflog"_s,      u"cat-file"_s,
        u"grep"_s,   u"tag"_s,      u"name-rev"_s, u"whatchanged"_s, u"cherry"_s, u"stash"_s,
    };
    return names;
}

namespace {

// ---------------------------------------------------------------------------------------------
// The line as zsh reads it, within a small subset of its syntax: simple commands of plain words,
// single-quoted text and double-quoted text without expansions; ";", "&&", "||", "|" and line
// feeds between commands; the redirections "<WORD", ">/dev/null", "2>/dev/null" and "2>&1"; plain
// globs. Everything outside the subset (escapes, expansions of any kind, comments, groups,
// background jobs, here-documents, other redirections, control characters) ends the reading: the
// line is then not read-only, since a form that is not understood here may read differently to
// the shell.

struct Word {
    QString raw;           // as written, quotes included
    QString text;          // after quote removal; a variable stays as written ("$NAME")
    bool pattern = false;  // holds an unquoted "*", "?" or "[": zsh replaces it with file names
    bool expanded = false; // holds a "$NAME" or "${NAME}", whose value is not known here
};

using Command = QList<Word>;

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isAsciiDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isAsciiDigit);
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Characters that end a word outside quotes.
bool endsWord(QChar c)
{
    return isBlank(c) || c == u'\n' || c == u';' || c == u'&' || c == u'|' || c == u'<' || c == u'>';
}

// Text zsh would read differently from what is judged here, or not as text at all: a NUL ends the
// argument the process receives, a carriage return or escape sequence hides what follows on a
// display, and unpaired surrogates have no UTF-8 form (they reach zsh as other characters).
bool hasUnreadableText(QStringView line)
{
    if (!line.isValidUtf16())
        return true;
    return std::any_of(line.begin(), line.end(), [](QChar c) {
        return c.category() == QChar::Other_Control && c != u'\t' && c != u'\n';
    });
}

// The length of the plain variable that `text` starts with: "$NAME" or "${NAME}" of a name of
// letters, digits and "_" (not starting with a digit); 0 for every other form of "$": special
// parameters, flags ("${(e)…}", "$~", "$=", "$#"), defaults and other modifiers ("${…:-…}",
// "$NAME:h"), subscripts ("$path[1]"), arithmetic and substitutions. zsh neither splits nor globs
// the value of a plain variable, so it stays one word of unknown text.
qsizetype plainVariableLength(QStringView text)
{
    const bool braced = text.startsWith(u"${");
    qsizetype end = braced ? 2 : 1;
    const qsizetype nameStart = end;
    if (end >= text.size() || !(isAsciiLetter(text[end]) || text[end] == u'_'))
        return 0;
    while (end < text.size() && (isAsciiLetter(text[end]) || isAsciiDigit(text[end]) || text[end] == u'_'))
        ++end;
    if (end - nameStart == 1 && text[nameStart] == u'_')
        return 0; // "$_", the last argument of the previous command
    if (braced)
        return end < text.size() && text[end] == u'}' ? end + 1 : 0;
    if (end < text.size() && (text[end] == u'[' || text[end] == u':'))
        return 0;
    return end;
}

// Appends the plain variable at `text[pos]` to `word` and moves past it; false
// for any other form of "$".
bool takeVariable(QStringView text, qsizetype &pos, Word &word)
{
    const qsizetype length = plainVariableLength(text.sliced(pos));
    if (length == 0)
        return false;
    word.text.append(text.sliced(pos, length));
    word.expanded = true;
    pos += length;
    return true;
}

class LineReader
{
public:
    explicit LineReader(QStringView line)
        : m_line(line)
    {
    }

    // The simple commands of the line, or nothing when the line leaves the understood subset.
    std::optional<QList<Command>> commands()
    {
        if (hasUnreadableText(m_line))
            return std::nullopt;
        while (m_pos < m_line.size()) {
            if (!step())
                return std::nullopt;
        }
        if (!endCommand(Joint::End) || m_commands.isEmpty())
            return std::nullopt;
        return m_commands;
    }

private:
    // What stands between the last command and the next one.
    enum class Joint { Start, List, Newline, Operator, End };

    QChar at(qsizetype index) const { return index < m_line.size() ? m_line[index] : QChar(); }

    bool step()
    {
        const QChar c = m_line[m_pos];
        if (isBlank(c)) {
            ++m_pos;
            return true;
        }
        if (c == u'\n') {
            ++m_pos;
            return endCommand(Joint::Newline);
        }
        if (c == u';') {
            ++m_pos;
            return endCommand(Joint::List);
        }
        if (c == u'&') {
            // "&&" only: a lone "&" (and "&>", "&|", "&!") puts a job in the background or redirects.
            if (at(m_pos + 1) != u'&')
                return false;
            m_pos += 2;
            return endCommand(Joint::Operator);
        }
        if (c == u'|') {
            if (at(m_pos + 1) == u'&')
                return false;
            m_pos += at(m_pos + 1) == u'|' ? 2 : 1;
            return endCommand(Joint::Operator);
        }
        if (c == u'<')
            return inputRedirection();
        if (c == u'>')
            return outputRedirection(OutputStream::Standard);
        const auto word = readWord();
        if (!word)
            return false;
        // A number written right before a redirection names the descriptor; only "2>" is understood.
        if (at(m_pos) == u'<' || at(m_pos) == u'>') {
            if (isAsciiDigits(word->raw)) {
                if (at(m_pos) != u'>' || word->raw != u"2")
                    return false;
                return outputRedirection(OutputStream::Error);
            }
        }
        m_current.append(*word);
        return true;
    }

    // One word: plain characters, plain globs and quoted text, up to a blank, a separator or a
    // redirection.
    std::optional<Word> readWord()
    {
        const qsizetype start = m_pos;
        Word word;
        while (m_pos < m_line.size() && !endsWord(m_line[m_pos])) {
            const QChar c = m_line[m_pos];
            const bool atStart = m_pos == start;
            if (c == u'\'') {
                const qsizetype close = m_line.indexOf(u'\'', m_pos + 1);
                if (close < 0)
                    return std::nullopt;
                word.text.append(m_line.sliced(m_pos + 1, close - m_pos - 1));
                m_pos = close + 1;
                continue;
            }
            if (c == u'"') {
                const qsizetype close = m_line.indexOf(u'"', m_pos + 1);
                if (close < 0)
                    return std::nullopt;
                const QStringView inside = m_line.sliced(m_pos + 1, close - m_pos - 1);
                // Inside double quotes zsh still expands "$…" and "`…`" and reads "\" as an escape;
                // of those only plain variables are understood.
                if (inside.contains(u'`') || inside.contains(u'\\'))
                    return std::nullopt;
                for (qsizetype i = 0; i < inside.size();) {
                    if (inside[i] != u'$')
                        word.text.append(inside[i++]);
                    else if (!takeVariable(inside, i, word))
                        return std::nullopt;
                }
                m_pos = close + 1;
                continue;
            }
            if (c == u'$') {
                if (!takeVariable(m_line, m_pos, word))
                    return std::nullopt;
                continue;
            }
            // Escapes (which can join a "$", "=" or "(" to what follows, even across a line
            // feed), other expansions, substitutions, groups, brace expansion and glob qualifiers.
            if (QStringView(u"\\`(){}").contains(c))
                return std::nullopt;
            // A comment hides the rest of its line from the shell. "=cmd" expands to a path, also
            // behind empty quotes ("''=cmd").
            if ((atStart && c == u'#') || (c == u'=' && word.text.isEmpty()))
                return std::nullopt;
            if (c == u'*' || c == u'?' || c == u'[')
                word.pattern = true;
            word.text.append(c);
            ++m_pos;
        }
        word.raw = m_line.sliced(start, m_pos - start).toString();
        return word;
    }

    // A target word after a redirection operator and optional blanks.
    std::optional<Word> readTarget()
    {
        while (isBlank(at(m_pos)))
            ++m_pos;
        if (m_pos >= m_line.size() || endsWord(m_line[m_pos]))
            return std::nullopt;
        auto word = readWord();
        if (word && word->raw.isEmpty())
            return std::nullopt;
        return word;
    }

    // "<WORD", input from a file.
    bool inputRedirection()
    {
        // "<<" and "<<<" (here-documents and here-strings), "<>", "<&" and "<(".
        const QChar next = at(m_pos + 1);
        if (next == u'<' || next == u'>' || next == u'&' || next == u'(')
            return false;
        ++m_pos;
        if (!readTarget())
            return false;
        // "<1-9>" and "<->" are zsh's number-range globs, not a redirection.
        if (at(m_pos) == u'>' || at(m_pos) == u'<')
            return false;
        m_redirected = true;
        return true;
    }

    enum class OutputStream { Standard, Error };

    // ">/dev/null" and "2>/dev/null", and "2>&1" which sends errors where the output goes.
    bool outputRedirection(OutputStream stream)
    {
        const QChar next = at(m_pos + 1);
        if (next == u'&') {
            if (stream != OutputStream::Error || at(m_pos + 2) != u'1')
                return false;
            m_pos += 3;
            // "2>&12" and "2>&1x" name other targets; zsh rejects "2>&1>…" and "2>&1<…".
            const QChar after = at(m_pos);
            if (!after.isNull() && (!endsWord(after) || after == u'<' || after == u'>'))
                return false;
            m_redirected = true;
            return true;
        }
        // ">>", ">|", ">!", ">(…)", "><".
        if (next == u'>' || next == u'|' || next == u'!' || next == u'(' || next == u'<')
            return false;
        ++m_pos;
        const auto target = readTarget();
        if (!target || target->pattern || target->text != u"/dev/null")
            return false;
        m_redirected = true;
        return true;
    }

    bool endCommand(Joint joint)
    {
        const bool empty = m_current.isEmpty() && !m_redirected;
        if (empty) {
            switch (joint) {
            case Joint::Newline:
                return true;  // a blank line, or a line feed continuing after "|", "&&" or "||"
            case Joint::End:
                return m_joint != Joint::Operator;
            case Joint::List:
            case Joint::Operator:
            case Joint::Start:
                return false;  // nothing before ";", "|", "&&" or "||"
            }
        }
        // A command of redirections alone still runs a program (zsh's NULLCMD and READNULLCMD).
        if (m_current.isEmpty())
            return false;
        m_commands.append(m_current);
        m_current.clear();
        m_redirected = false;
        m_joint = joint;
        return true;
    }

    QStringView m_line;
    qsizetype m_pos = 0;
    Command m_current;
    bool m_redirected = false;
    Joint m_joint = Joint::Start;
    QList<Command> m_commands;
};

// ---------------------------------------------------------------------------------------------
// Programs and their arguments, as the shell hands them over.

using Arguments = QList<Word>;

// The variables a command may be given in front of it. They change how a program formats what it
// prints and nothing else; every other variable may choose the program that runs, code it loads
// ("PERL5OPT" for `shasum`) or even its name ("ARGV0"), so it is not read-only.
bool isAllowedAssignment(const Word &word)
{
    static const QSet<QString> formatting{
        u"LANG"_s,        u"LANGUAGE"_s,     u"LC_ALL"_s,       u"LC_CTYPE"_s,          u"LC_COLLATE"_s,
        u"LC_MESSAGES"_s, u"LC_NUMERIC"_s,   u"LC_TIME"_s,      u"LC_MONETARY"_s,       u"LC_PAPER"_s,
        u"LC_NAME"_s,     u"LC_ADDRESS"_s,   u"LC_TELEPHONE"_s, u"LC_MEASUREMENT"_s,    u"LC_IDENTIFICATION"_s,
        u"TZ"_s,          u"COLUMNS"_s,      u"NO_COLOR"_s,     u"TERM"_s,
    };
    const qsizetype equals = word.raw.indexOf(u'=');
    const QString name = word.raw.left(equals);
    if (!formatting.contains(name) || word.pattern || word.expanded)
        return false;
    const QString value = word.text.mid(equals + 1);
    // A value with "/" names a file to load (a locale or terminal description); only TZ reads one,
    // and only to print times.
    if (value.contains(u'=') || value.contains(u'~') || (name != u"TZ" && value.contains(u'/')))
        return false;
    return true;
}

// True when the word is written as an assignment ("NAME=…", "NAME+=…") in front of a command.
bool isAssignment(const Word &word)
{
    const QString &raw = word.raw;
    if (raw.isEmpty() || !(isAsciiLetter(raw[0]) || raw[0] == u'_'))
        return false;
    qsizetype end = 1;
    while (end < raw.size() && (isAsciiLetter(raw[end]) || isAsciiDigit(raw[end]) || raw[end] == u'_'))
        ++end;
    return QStringView(raw).sliced(end).startsWith(u'=') || QStringView(raw).sliced(end).startsWith(u"+=");
}

// The program a command word names: a bare name, or a name in one of the system's program
// folders. A path elsewhere ("./ls", "tools/cat") runs whatever file lies there.
std::optional<QString> programName(const Word &word)
{
    if (word.pattern || word.expanded || word.raw != word.text)
        return std::nullopt;
    if (!word.raw.contains(u'/'))
        return word.raw;
    static const QStringList folders{u"/bin/"_s, u"/sbin/"_s, u"/usr/bin/"_s, u"/usr/sbin/"_s, u"/usr/local/bin/"_s,
                                     u"/usr/local/sbin/"_s};
    for (const QString &folder : folders) {
        if (!word.raw.startsWith(folder))
            continue;
        const QString name = word.raw.mid(folder.size());
        if (!name.isEmpty() && !name.contains(u'/'))
            return name;
    }
    return std::nullopt;
}

// True when `word` is a long option that is, or abbreviates, one of `names` (GNU tools accept any
// unambiguous prefix; an ambiguous one is refused too).
bool isLongOptionFor(const QString &word, std::initializer_list<QStringView> names)
{
    if (!word.startsWith(u"--"))
        return false;
    const QStringView name = QStringView(word).left(word.indexOf(u'=') < 0 ? word.size() : word.indexOf(u'='));
    if (name.size() < 3)
        return false;
    return std::any_of(names.begin(), names.end(), [&](QStringView full) { return full.startsWith(name); });
}

bool isShortCluster(const QString &word)
{
    return word.size() > 1 && word.startsWith(u'-') && !word.startsWith(u"--");
}

// True when a cluster of short options ("-rno") holds one of `flags` before an option whose value
// takes the rest of the word.
bool clusterHas(const QString &word, QStringView flags, QStringView withValue)
{
    if (!isShortCluster(word))
        return false;
    for (qsizetype i = 1; i < word.size(); ++i) {
        if (flags.contains(word[i]))
            return true;
        if (withValue.contains(word[i]))
            return false;
    }
    return false;
}

bool anyArgument(const Arguments &args, auto predicate)
{
    return std::any_of(args.begin(), args.end(), [&](const Word &arg) { return predicate(arg.text); });
}

bool findIsReadOnly(const Arguments &args)
{
    static const QSet<QString> actions{u"-exec"_s,   u"-execdir"_s, u"-ok"_s,      u"-okdir"_s, u"-delete"_s,
                                       u"-fprint"_s, u"-fprint0"_s, u"-fprintf"_s, u"-fls"_s};
    return !anyArgument(args, [](const QString &text) { return actions.contains(text); });
}

bool sortIsReadOnly(const Arguments &args)
{
    return !anyArgument(args, [](const QString &text) {
        return isLongOptionFor(text, {u"--output", u"--compress-program"}) || clusterHas(text, u"o", u"kStT");
    });
}

// `uniq IN OUT` writes OUT. Everything after the input is taken as a possible output: with
// POSIXLY_CORRECT set, even an option there is an operand. A long option's value in the next word
// is taken as the input, which errs on the side of asking.
bool uniqIsReadOnly(const Arguments &args)
{
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &text = args[i].text;
        if (!optionsEnded && text == u"--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && text.size() > 1 && text.startsWith(u'-')) {
            if (isShortCluster(text)) {
                for (qsizetype k = 1; k < text.size(); ++k) {
                    if (QStringView(u"fsw").contains(text[k])) {
                        if (k == text.size() - 1)
                            ++i;  // the value stands in the next word
                        break;
                    }
                }
            }
            continue;
        }
        return i == args.size() - 1;
    }
    return true;
}

// `tree -o FILE` writes FILE; `-R` reruns tree in every folder, writing "00Tree.html" there.
bool treeIsReadOnly(const Arguments &args)
{
    return !anyArgument(args, [](const QString &text) {
        return isLongOptionFor(text, {u"--output"})
            || (isShortCluster(text) && (text.contains(u'o') || text.contains(u'R')));
    });
}

// `rg --pre CMD` runs CMD on every file searched; `--hostname-bin CMD` runs CMD for links.
bool rgIsReadOnly(const Arguments &args)
{
    return !anyArgument(args, [](const QString &text) { return isLongOptionFor(text, {u"--pre", u"--hostname-bin"}); });
}

// `date -s TEXT` and `date MMDDhhmm…` set the clock; only "+FORMAT" operands just print.
bool dateIsReadOnly(const Arguments &args)
{
    static const QSet<QString> valued{u"--date"_s, u"--file"_s, u"--reference"_s, u"--rfc-3339"_s};
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &text = args[i].text;
        if (!optionsEnded && text == u"--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && text.startsWith(u"--")) {
            if (isLongOptionFor(text, {u"--set"}))
                return false;
            if (!text.contains(u'=') && valued.contains(text))
                ++i;
            continue;
        }
        if (!optionsEnded && isShortCluster(text)) {
            for (qsizetype k = 1; k < text.size(); ++k) {
                if (text[k] == u's')
                    return false;
                if (QStringView(u"dfr").contains(text[k])) {
                    if (k == text.size() - 1)
                        ++i;
                    break;
                }
                if (text[k] == u'I')
                    break;
            }
            continue;
        }
        if (!text.startsWith(u'+'))
            return false;
    }
    return true;
}

// `hostname NAME`, `-F FILE` and `-b` set the host name.
bool hostnameIsReadOnly(const Arguments &args)
{
    return std::all_of(args.begin(), args.end(), [](const Word &arg) {
        const QString &text = arg.text;
        if (text.startsWith(u"--"))
            return text.size() > 2 && !isLongOptionFor(text, {u"--file", u"--boot"});
        return isShortCluster(text) && !text.contains(u'F') && !text.contains(u'b');
    });
}

// `file -C` compiles a magic file and writes "NAME.mgc".
bool fileIsReadOnly(const Arguments &args)
{
    return !anyArgument(args, [](const QString &text) {
        return isLongOptionFor(text, {u"--compile"}) || clusterHas(text, u"C", u"efFmP");
    });
}

// `env` only prints the environment: a word that is no assignment names a program to run.
bool envIsReadOnly(const Arguments &args)
{
    return std::all_of(args.begin(), args.end(),
                       [](const Word &arg) { return arg.text.contains(u'=') && !arg.text.startsWith(u'-'); });
}

// zsh's `test -v NAME` looks the name up as a parameter and `test -t FD` evaluates FD as
// arithmetic; either way a subscript in the word ("path[…]") is expanded, command substitutions
// included, even when the word was single-quoted.
bool testIsReadOnly(const Arguments &args)
{
    return !anyArgument(args, [](const QString &text) { return text == u"-v" || text == u"-t"; });
}

// `cd` into one folder; more words ask zsh to substitute in the current path, options and
// "-"/"+N" reach into the directory stack.
bool cdIsReadOnly(const Arguments &args)
{
    return args.isEmpty()
        || (args.size() == 1 && !args[0].text.isEmpty() && !args[0].text.startsWith(u'-')
            && !args[0].text.startsWith(u'+'));
}

// ---------------------------------------------------------------------------------------------
// sed scripts that only print: addresses with "p", "=", "l", "q" and "s" whose flags neither
// write ("w") nor run ("e"). Commands that read or write other files ("r", "R", "w", "W"), run
// programs ("e"), and anything else are refused, as is text this reader would split differently
// from GNU sed.

class SedScript
{
public:
    explicit SedScript(QStringView script)
        : m_script(script)
    {
    }

    bool onlyPrints()
    {
        while (true) {
            skipBlanksAndSeparators();
            if (m_pos >= m_script.size())
                return true;
            if (!command())
                return false;
        }
    }

private:
    QChar at(qsizetype index) const { return index < m_script.size() ? m_script[index] : QChar(); }

    void skipBlanks()
    {
        while (isBlank(at(m_pos)))
            ++m_pos;
    }

    void skipBlanksAndSeparators()
    {
        while (isBlank(at(m_pos)) || at(m_pos) == u';' || at(m_pos) == u'\n')
            ++m_pos;
    }

    void skipDigits()
    {
        while (isAsciiDigit(at(m_pos)))
            ++m_pos;
    }

    // Text up to the next unescaped `delimiter`, as GNU sed finds it (a backslash takes the next
    // character with it, brackets are not special); a line feed inside is refused.
    bool delimited(QChar delimiter)
    {
        while (m_pos < m_script.size()) {
            const QChar c = m_script[m_pos];
            if (c == u'\n')
                return false;
            if (c == delimiter) {
                ++m_pos;
                return true;
            }
            if (c == u'\\') {
                if (at(m_pos + 1) == u'\n' || m_pos + 1 >= m_script.size())
                    return false;
                m_pos += 2;
                continue;
            }
            ++m_pos;
        }
        return false;
    }

    bool regexFlags()
    {
        while (at(m_pos) == u'I' || at(m_pos) == u'M')
            ++m_pos;
        return true;
    }

    // One address: a line number (with "~step"), "$", "/re/" or "\cREc".
    bool address(bool optional)
    {
        const QChar c = at(m_pos);
        if (isAsciiDigit(c)) {
            skipDigits();
            if (at(m_pos) == u'~') {
                ++m_pos;
                if (!isAsciiDigit(at(m_pos)))
                    return false;
                skipDigits();
            }
            return true;
        }
        if (c == u'$') {
            ++m_pos;
            return true;
        }
        if (c == u'/') {
            ++m_pos;
            return delimited(u'/') && regexFlags();
        }
        if (c == u'\\') {
            const QChar delimiter = at(m_pos + 1);
            if (delimiter.isNull() || delimiter == u'\n' || delimiter == u'\\')
                return false;
            m_pos += 2;
            return delimited(delimiter) && regexFlags();
        }
        return optional;
    }

    bool endOfCommand()
    {
        skipBlanks();
        return m_pos >= m_script.size() || at(m_pos) == u';' || at(m_pos) == u'\n';
    }

    bool command()
    {
        const qsizetype start = m_pos;
        if (!address(true))
            return false;
        if (m_pos > start) {
            skipBlanks();
            if (at(m_pos) == u',') {
                ++m_pos;
                skipBlanks();
                if (at(m_pos) == u'+' || at(m_pos) == u'~') {
                    ++m_pos;
                    if (!isAsciiDigit(at(m_pos)))
                        return false;
                    skipDigits();
                } else if (!address(false)) {
                    return false;
                }
            }
        }
        skipBlanks();
        if (at(m_pos) == u'!') {
            ++m_pos;
            skipBlanks();
        }
        const QChar name = at(m_pos);
        ++m_pos;
        switch (name.unicode()) {
        case u'p':
        case u'=':
            return endOfCommand();
        case u'l':
        case u'q':
            skipBlanks();
            skipDigits();  // the line length of "l", the exit status of "q"
            return endOfCommand();
        case u's':
            return substitution();
        default:
            return false;
        }
    }

    bool substitution()
    {
        const QChar delimiter = at(m_pos);
        if (delimiter.isNull() || delimiter == u'\n' || delimiter == u'\\')
            return false;
        ++m_pos;
        if (!delimited(delimiter) || !delimited(delimiter))
            return false;
        // "w FILE" writes and "e" runs the pattern space as a command.
        while (m_pos < m_script.size() && QStringView(u"gpiImM0123456789").contains(m_script[m_pos]))
            ++m_pos;
        return endOfCommand();
    }

    QStringView m_script;
    qsizetype m_pos = 0;
};

// `sed` with "-n" and "-E" only, one script that only prints, then the files to read. GNU sed
// takes options after the operands too, so no later word may look like one ("-i" edits in place).
bool sedIsReadOnly(const Arguments &args)
{
    qsizetype i = 0;
    for (; i < args.size() && args[i].text.startsWith(u'-') && args[i].text != u"-"; ++i) {
        const QString &text = args[i].text;
        if (text == u"--quiet" || text == u"--silent" || text == u"--regexp-extended")
            continue;
        if (!isShortCluster(text)
            || !std::all_of(text.begin() + 1, text.end(), [](QChar c) { return c == u'n' || c == u'E'; }))
            return false;
    }
    if (i == args.size() || !SedScript(args[i].text).onlyPrints())
        return false;
    return std::none_of(args.begin() + i + 1, args.end(), [](const Word &arg) {
        return arg.text.startsWith(u'-') && arg.text != u"-";
    });
}

// ---------------------------------------------------------------------------------------------
// git

// The listing forms of `git branch` and `git tag`: only options that select or format the list,
// and operands (which would name a new branch or tag) only where an option makes the command list,
// so that they are patterns.
struct RefListing {
    QStringView shortFlags;
    QStringView listingShortFlags;
    QChar countFlag;  // tag's "-n[N]"
    QSet<QString> longOptions;
    QSet<QString> listingLongOptions;
    QSet<QString> valuedOptions;  // their value may stand in the next word
};

bool listsOnly(const Arguments &args, const RefListing &listing)
{
    bool lists = false;
    bool operands = false;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &text = args[i].text;
        if (optionsEnded || !text.startsWith(u'-') || text == u"-") {
            operands = true;
            continue;
        }
        if (text == u"--") {
            optionsEnded = true;
            continue;
        }
        if (text.startsWith(u"--")) {
            const QString name = text.section(u'=', 0, 0);
            if (!listing.longOptions.contains(name))
                return false;
            lists = lists || listing.listingLongOptions.contains(name);
            if (listing.valuedOptions.contains(name) && !text.contains(u'='))
                ++i;
            continue;
        }
        for (qsizetype k = 1; k < text.size(); ++k) {
            if (text[k] == listing.countFlag) {
                if (k + 1 < text.size() && !isAsciiDigits(QStringView(text).sliced(k + 1)))
                    return false;
                lists = true;
                break;
            }
            if (!listing.shortFlags.contains(text[k]))
                return false;
            lists = lists || listing.listingShortFlags.contains(text[k]);
        }
    }
    return !operands || lists;
}

bool gitBranchIsReadOnly(const Arguments &args)
{
    static const RefListing listing{
        u"arlvi",
        u"lv",
        QChar(),
        {u"--all"_s, u"--remotes"_s, u"--list"_s, u"--verbose"_s, u"--ignore-case"_s, u"--show-current"_s,
         u"--color"_s, u"--no-color"_s, u"--column"_s, u"--no-column"_s, u"--abbrev"_s, u"--no-abbrev"_s,
         u"--omit-empty"_s, u"--contains"_s, u"--no-contains"_s, u"--merged"_s, u"--no-merged"_s,
         u"--points-at"_s, u"--sort"_s, u"--format"_s},
        {u"--list"_s, u"--verbose"_s, u"--contains"_s, u"--no-contains"_s, u"--merged"_s, u"--no-merged"_s,
         u"--points-at"_s},
        {u"--contains"_s, u"--no-contains"_s, u"--merged"_s, u"--no-merged"_s, u"--points-at"_s, u"--sort"_s,
         u"--format"_s},
    };
    return listsOnly(args, listing);
}

bool gitTagIsReadOnly(const Arguments &args)
{
    static const RefListing listing{
        u"li",
        u"l",
        u'n',
        {u"--list"_s, u"--ignore-case"_s, u"--color"_s, u"--no-color"_s, u"--column"_s, u"--no-column"_s,
         u"--omit-empty"_s, u"--contains"_s, u"--no-contains"_s, u"--merged"_s, u"--no-merged"_s,
         u"--points-at"_s, u"--sort"_s, u"--format"_s},
        {u"--list"_s, u"--contains"_s, u"--no-contains"_s, u"--merged"_s, u"--no-merged"_s, u"--points-at"_s},
        {u"--contains"_s, u"--no-contains"_s, u"--merged"_s, u"--no-merged"_s, u"--points-at"_s, u"--sort"_s,
         u"--format"_s},
    };
    return listsOnly(args, listing);
}

// `git remote`, `git remote -v` and `git remote get-url …`. `remote show` contacts the remote,
// which runs the configured ssh command.
bool gitRemoteIsReadOnly(const Arguments &args)
{
    qsizetype i = 0;
    for (; i < args.size() && args[i].text.startsWith(u'-'); ++i) {
        if (args[i].text != u"-v" && args[i].text != u"--verbose")
            return false;
    }
    return i == args.size() || args[i].text == u"get-url";
}

// Forms that run a configured program or reach the network, wherever they stand.
bool runsConfiguredPrograms(const QString &text)
{
    // "--text" itself only treats files as text; longer prefixes abbreviate "--textconv".
    if (text.section(u'=', 0, 0) != u"--text" && isLongOptionFor(text, {u"--textconv"}))
        return true;
    // "--output" writes a file, "--help" starts a manual or web browser, "--show-signature" and
    // the "%G…" placeholders run the configured gpg.
    return isLongOptionFor(text, {u"--output", u"--help", u"--ext-diff", u"--show-signature"})
        || text.contains(u"%G") || text.contains(u"%(signature");
}

bool gitIsReadOnly(const Arguments &args)
{
    // Options before the subcommand that change neither the repository read nor the programs git
    // runs ("-c", "--config-env", "--exec-path=", "--git-dir" and "-C" all can).
    static const QSet<QString> globalOptions{
        u"-p"_s, u"--paginate"_s, u"-P"_s, u"--no-pager"_s, u"--no-replace-objects"_s, u"--literal-pathspecs"_s,
        u"--glob-pathspecs"_s, u"--noglob-pathspecs"_s, u"--icase-pathspecs"_s, u"--no-optional-locks"_s,
        u"--no-advice"_s,
    };
    qsizetype i = 0;
    for (; i < args.size() && args[i].text.startsWith(u'-'); ++i) {
        if (!globalOptions.contains(args[i].text))
            return false;
    }
    if (i == args.size() || !readOnlyGit().contains(args[i].text))
        return false;
    const QString subcommand = args[i].text;
    const Arguments rest = args.mid(i + 1);
    // The diff programs and textconv drivers a repository configures (for diff, show, blame and
    // the log family's patches and pickaxe) run where these lines run: in the read-only, offline
    // sandbox, which contains them. Options that ask for more still make a line not read-only.
    if (anyArgument(rest, runsConfiguredPrograms))
        return false;
    if (subcommand == u"cat-file")
        return !anyArgument(rest, [](const QString &text) { return isLongOptionFor(text, {u"--filters"}); });
    if (subcommand == u"grep") {
        // "-O[PAGER]" runs PAGER with the matching files.
        return !anyArgument(rest, [](const QString &text) {
            return isLongOptionFor(text, {u"--open-files-in-pager"}) || (isShortCluster(text) && text.contains(u'O'));
        });
    }
    if (subcommand == u"branch")
        return gitBranchIsReadOnly(rest);
    if (subcommand == u"tag")
        return gitTagIsReadOnly(rest);
    if (subcommand == u"remote")
        return gitRemoteIsReadOnly(rest);
    if (subcommand == u"reflog") {
        static const QSet<QString> changing{u"expire"_s, u"delete"_s, u"drop"_s, u"write"_s};
        return !anyArgument(rest, [](const QString &text) { return changing.contains(text); });
    }
    if (subcommand == u"stash") {
        // Without a listing subcommand, stash saves and resets the working tree.
        if (rest.isEmpty())
            return false;
        return rest[0].text == u"list" || rest[0].text == u"show";
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

// Programs whose options or operands can write, run programs or evaluate code, each with the
// closer look its arguments get. For them a glob is refused too, since it may match a file named
// like such an option ("-o", "-i", "-v").
using Check = bool (*)(const Arguments &);
const QHash<QString, Check> &closerLook()
{
    static const QHash<QString, Check> checks = {
        {u"find"_s, findIsReadOnly},         {u"sort"_s, sortIsReadOnly}, {u"uniq"_s, uniqIsReadOnly},
        {u"tree"_s, treeIsReadOnly},         {u"rg"_s, rgIsReadOnly},     {u"date"_s, dateIsReadOnly},
        {u"hostname"_s, hostnameIsReadOnly}, {u"file"_s, fileIsReadOnly}, {u"env"_s, envIsReadOnly},
        {u"test"_s, testIsReadOnly},         {u"cd"_s, cdIsReadOnly},     {u"sed"_s, sedIsReadOnly},
        {u"git"_s, gitIsReadOnly},
    };
    return checks;
}

// The program a command runs, once the assignments in front of it are allowed ones.
std::optional<QString> programOf(const Command &words, qsizetype *programIndex)
{
    qsizetype first = 0;
    for (; first < words.size() && isAssignment(words[first]); ++first) {
        if (!isAllowedAssignment(words[first]))
            return std::nullopt;
    }
    if (first == words.size())
        return std::nullopt;
    *programIndex = first;
    return programName(words[first]);
}

bool commandIsReadOnly(const Command &words)
{
    qsizetype first = 0;
    const auto program = programOf(words, &first);
    if (!program)
        return false;
    const Arguments args = words.mid(first + 1);
    const Check check = closerLook().value(*program);
    // A glob may match, and a variable may hold, a word that such a program reads as an option.
    if (check && std::any_of(args.begin(), args.end(), [](const Word &arg) { return arg.pattern || arg.expanded; }))
        return false;
    // git is not among the read-only programs: only some of its subcommands are.
    if (*program != u"git" && !readOnlyCommands().contains(*program))
        return false;
    return check ? check(args) : true;
}

} // namespace

bool isReadOnly(const QString &command)
{
    const auto commands = LineReader(command).commands();
    if (!commands)
        return false;
    bool changedFolder = false;
    for (const Command &words : *commands) {
        if (!commandIsReadOnly(words))
            return false;
        qsizetype first = 0;
        const QString program = programOf(words, &first).value_or(QString());
        // After `cd`, git reads the configuration of whatever repository lies there, which is
        // what "git -C" is refused for.
        if (program == u"git" && changedFolder)
            return false;
        changedFolder = changedFolder || program == u"cd";
    }
    return true;
}

std::optional<QList<QStringList>> simpleCommands(const QString &command)
{
    const auto commands = LineReader(command).commands();
    if (!commands)
        return std::nullopt;
    QList<QStringList> result;
    for (const Command &words : *commands) {
        QStringList texts;
        for (const Word &word : words)
            texts.append(word.text);
        result.append(texts);
    }
    return result;
}

} // namespace pellox::BashSafety
