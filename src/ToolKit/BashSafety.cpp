#include "ToolKit/BashSafety.h"

#include "Support/Paths.h"

#include <QHash>
#include <QList>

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
    };
    return names;
}

const QSet<QString> &readOnlyGit()
{
    static const QSet<QString> names{
        u"status"_s, u"log"_s,      u"diff"_s,     u"show"_s,   u"branch"_s,   u"remote"_s,      u"ls-files"_s,
        u"ls-tree"_s, u"rev-parse"_s, u"describe"_s, u"blame"_s, u"shortlog"_s, u"reflog"_s,      u"cat-file"_s,
        u"grep"_s,   u"tag"_s,      u"name-rev"_s, u"whatchanged"_s, u"cherry"_s,
    };
    return names;
}

const QStringList &dangerousTokens()
{
    static const QStringList tokens{u"-exec"_s, u"-execdir"_s, u"-delete"_s, u"-ok"_s, u"system("_s};
    return tokens;
}

namespace {

// ---------------------------------------------------------------------------------------------
// The plain-text rules: marks and tokens anywhere, and a listed program at the head of every
// segment, with quotes taken as ordinary characters.

// Output redirection, command substitution and process substitution, even inside quotes.
const QStringList &substitutionMarks()
{
    static const QStringList marks{u">"_s, u"`"_s, u"$("_s, u"<("_s};
    return marks;
}

bool containsAny(const QString &text, const QStringList &needles)
{
    return std::any_of(needles.begin(), needles.end(), [&](const QString &needle) { return text.contains(needle); });
}

bool isSegmentSeparator(QChar c)
{
    return c == u';' || c == u'|' || c == u'&' || c == u'\n' || c == u'\r';
}

// The non-empty runs of `text` between characters for which `isSeparator` holds.
template<typename Predicate>
QStringList splitWhere(const QString &text, Predicate isSeparator)
{
    QStringList parts;
    QString current;
    for (const QChar c : text) {
        if (!isSeparator(c)) {
            current.append(c);
            continue;
        }
        if (!current.isEmpty())
            parts.append(current);
        current.clear();
    }
    if (!current.isEmpty())
        parts.append(current);
    return parts;
}

QStringList segmentsOf(const QString &line)
{
    return splitWhere(line, isSegmentSeparator);
}

QStringList wordsOf(const QString &segment)
{
    return splitWhere(segment, [](QChar c) { return c.isSpace(); });
}

bool segmentFollowsListRules(const QString &segment)
{
    const QStringList words = wordsOf(segment);
    if (words.isEmpty())
        return false;
    qsizetype first = 0;
    while (first < words.size() && words[first].contains(u'=') && !words[first].startsWith(u'-'))
        ++first;
    if (first == words.size())
        return false;
    const QString program = Paths::lastPathComponent(words[first]);
    if (program == u"git") {
        const auto subcommand = std::find_if(words.begin() + first + 1, words.end(),
                                             [](const QString &word) { return !word.startsWith(u'-'); });
        return subcommand != words.end() && readOnlyGit().contains(*subcommand);
    }
    if (!readOnlyCommands().contains(program))
        return false;
    if (program == u"env") {
        // Only printing the environment: a later word that is no assignment names a program to run.
        return std::all_of(words.begin() + first + 1, words.end(), [](const QString &word) {
            return word.contains(u'=') && !word.startsWith(u'-');
        });
    }
    return true;
}

bool followsListRules(const QString &line)
{
    const QStringList segments = segmentsOf(line);
    return !segments.isEmpty() && std::all_of(segments.begin(), segments.end(), segmentFollowsListRules);
}

// ---------------------------------------------------------------------------------------------
// The shell's own view. The plain-text rules read quotes as ordinary characters, so quoting,
// expansion and zsh's own syntax could still hide an option, a program or a command from them:
// `find . -de''lete`, `{/bin/rm,=} ls *`, `</x/ls rm f`, `ls () { … }; ls`, `*(e:cmd:)`. Here the
// line is read the way zsh reads it, and anything that is not modelled makes the line not
// read-only.

struct ShellWord {
    QString raw;          // as written, quotes and escapes included
    QString text;         // after quote removal; expansions stay as written
    bool opaque = false;  // may expand to other text or to several words (globs, braces, parameters)
};

using ShellCommand = QList<ShellWord>;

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

class ShellReader
{
public:
    explicit ShellReader(const QString &line)
        : m_line(line)
    {
    }

    // The simple commands of the line; nothing when the line holds a form that runs code while it
    // expands, writes, or is not modelled here.
    std::optional<QList<ShellCommand>> commands()
    {
        while (m_pos < m_line.size()) {
            if (!step())
                return std::nullopt;
        }
        if (!endCommand())
            return std::nullopt;
        return m_commands;
    }

private:
    QChar at(qsizetype index) const { return index < m_line.size() ? m_line[index] : QChar(); }

    bool step()
    {
        const QChar c = m_line[m_pos];
        if (c == u' ' || c == u'\t') {
            if (!endWord())
                return false;
            ++m_pos;
            return true;
        }
        if (c == u';' || c == u'&' || c == u'|' || c == u'\n') {
            if (!endCommand())
                return false;
            ++m_pos;
            return true;
        }
        if (c == u'<')
            return redirection();
        if (c == u'>' || c == u'`')
            return false;
        if (c == u'\'')
            return singleQuoted();
        if (c == u'"')
            return doubleQuoted();
        if (c == u'\\')
            return escaped();
        if (c == u'$') {
            beginWord();
            return dollar(false);
        }
        return plain(c);
    }

    void beginWord()
    {
        if (m_wordStart < 0)
            m_wordStart = m_pos;
    }

    bool atWordStart() const { return m_wordStart == m_pos; }

    bool plain(QChar c)
    {
        beginWord();
        switch (c.unicode()) {
        case u'(':
        case u')':
            m_parens.append(m_pos);
            m_word.opaque = true;
            break;
        case u'=':
            // "=(cmd)" runs cmd into a temporary file; "name=(…)" assigns an array.
            if (at(m_pos + 1) == u'(')
                return false;
            // "=cmd" expands to the path of cmd.
            if (atWordStart())
                m_word.opaque = true;
            break;
        case u'*':
        case u'?':
        case u'[':
        case u'#':
            m_word.opaque = true;
            break;
        case u'^':
            // With extended globbing "^pat" matches every other name; later in a word the matches
            // keep the word's leading text.
            if (atWordStart())
                m_word.opaque = true;
            break;
        case u'{':
            if (!isRevisionSuffix())
                m_word.opaque = true;
            break;
        default:
            break;
        }
        m_word.text.append(c);
        ++m_pos;
        return true;
    }

    // git's "@{u}", "HEAD@{1}", "@{-1}": braces with nothing brace expansion would split.
    bool isRevisionSuffix() const
    {
        if (m_pos == 0 || m_line[m_pos - 1] != u'@' || m_pos - 1 < m_wordStart)
            return false;
        qsizetype end = m_pos + 1;
        while (end < m_line.size() && (m_line[end].isLetterOrNumber() || QStringView(u"_.:/+-").contains(m_line[end])))
            ++end;
        if (at(end) != u'}')
            return false;
        return !QStringView(m_line).sliced(m_pos, end - m_pos).contains(u"..");
    }

    bool singleQuoted()
    {
        beginWord();
        const qsizetype close = m_line.indexOf(u'\'', m_pos + 1);
        if (close < 0)
            return false;
        m_word.text.append(QStringView(m_line).sliced(m_pos + 1, close - m_pos - 1));
        m_pos = close + 1;
        return true;
    }

    bool doubleQuoted()
    {
        beginWord();
        ++m_pos;
        while (m_pos < m_line.size()) {
            const QChar c = m_line[m_pos];
            if (c == u'"') {
                ++m_pos;
                return true;
            }
            if (c == u'`')
                return false;
            if (c == u'$') {
                if (!dollar(true))
                    return false;
                continue;
            }
            if (c == u'\\') {
                const QChar next = at(m_pos + 1);
                if (next == u'$' || next == u'`' || next == u'"' || next == u'\\') {
                    m_word.text.append(next);
                    m_pos += 2;
                } else if (next == u'\n') {
                    m_pos += 2;
                } else {
                    m_word.text.append(c);
                    ++m_pos;
                }
                continue;
            }
            m_word.text.append(c);
            ++m_pos;
        }
        return false;
    }

    bool escaped()
    {
        const QChar next = at(m_pos + 1);
        if (next.isNull())
            return false;
        if (next == u'\n') {  // a continued line
            m_pos += 2;
            return true;
        }
        beginWord();
        m_word.text.append(next);
        m_pos += 2;
        return true;
    }

    // A "$" outside single quotes. Plain parameters are allowed but make the word opaque (their
    // value is not known here); every form that evaluates text is refused: "$(…)", "$[…]",
    // subscripts, "${…}" with flags or defaults (which can assign and then evaluate), "$~x" and
    // the like.
    bool dollar(bool inDoubleQuotes)
    {
        const qsizetype start = m_pos;
        const QChar next = at(m_pos + 1);
        qsizetype end = m_pos + 1;
        if (next == u'(' || next == u'[' || next == u'~' || next == u'=' || next == u'^' || next == u'+')
            return false;
        if (next == u'{') {
            end = m_pos + 2;
            if (at(end).isLetter() || at(end) == u'_') {
                while (at(end).isLetterOrNumber() || at(end) == u'_')
                    ++end;
            } else if (isAsciiDigit(at(end))) {
                while (isAsciiDigit(at(end)))
                    ++end;
            } else if (QStringView(u"?$#*@!-").contains(at(end))) {
                ++end;
            }
            if (end == m_pos + 2 || at(end) != u'}')
                return false;
            ++end;
        } else if (next == u'\'' && !inDoubleQuotes) {
            // $'…' quoting: its escapes (\x2d and the like) can spell anything.
            end = m_pos + 2;
            while (end < m_line.size() && m_line[end] != u'\'')
                end += m_line[end] == u'\\' ? 2 : 1;
            if (end >= m_line.size())
                return false;
            ++end;
        } else if (next.isLetter() || next == u'_') {
            while (at(end).isLetterOrNumber() || at(end) == u'_')
                ++end;
        } else if (isAsciiDigit(next) || QStringView(u"?$*@!-").contains(next)) {
            ++end;
        } else if (next == u'#') {
            ++end;
            while (at(end).isLetterOrNumber() || at(end) == u'_')
                ++end;
        } else {
            m_word.text.append(u'$');  // a "$" that starts no expansion stands for itself
            ++m_pos;
            return true;
        }
        if (at(end) == u'[')  // subscripts are evaluated
            return false;
        m_word.text.append(QStringView(m_line).sliced(start, end - start));
        m_word.opaque = true;
        m_pos = end;
        return true;
    }

    bool redirection()
    {
        if (m_wordStart >= 0) {
            const QStringView attached = QStringView(m_line).sliced(m_wordStart, m_pos - m_wordStart);
            if (m_expectTarget) {
                if (!endWord())
                    return false;
            } else if (isAsciiDigits(attached)) {
                discardWord();  // the descriptor number of "2<file"
            } else if (attached.startsWith(u'{')) {
                return false;  // "{name}<file" stores a descriptor in a shell parameter, even PATH
            } else if (!endWord()) {
                return false;
            }
        }
        if (m_expectTarget)
            return false;
        const QChar next = at(m_pos + 1);
        if (next == u'(' || next == u'>')
            return false;
        if (next == u'<') {
            if (at(m_pos + 2) != u'<')
                return false;  // here-documents are not modelled; "<<<" is a here-string
            m_pos += 3;
        } else if (next == u'&') {
            m_pos += 2;
        } else {
            ++m_pos;
        }
        m_expectTarget = true;
        m_redirected = true;
        return true;
    }

    // Unquoted parentheses are allowed only as trailing glob qualifiers that select and sort
    // ("*(.)", "**/*(/)", "*(om[1,3])"); never "e" or "+" (they run code), never a word that opens
    // with "(" (subshells, pattern groups) and never "()" (a function definition).
    bool parensAreSafe() const
    {
        if (m_parens.isEmpty())
            return true;
        if (m_parens.size() != 2)
            return false;
        const qsizetype open = m_parens[0];
        const qsizetype close = m_parens[1];
        if (m_line[open] != u'(' || m_line[close] != u')' || close != m_pos - 1 || open == m_wordStart
            || close == open + 1)
            return false;
        static const QStringView qualifiers = u"/F.@=p*%bcrwxAIERWXsStfdlUGugamhkLM^-TNDnoOY0123456789[],:";
        const QStringView inside = QStringView(m_line).sliced(open + 1, close - open - 1);
        return std::all_of(inside.begin(), inside.end(), [](QChar c) { return qualifiers.contains(c); });
    }

    void discardWord()
    {
        m_word = {};
        m_wordStart = -1;
        m_parens.clear();
    }

    bool endWord()
    {
        if (m_wordStart < 0)
            return true;
        if (!parensAreSafe())
            return false;
        m_word.raw = m_line.mid(m_wordStart, m_pos - m_wordStart);
        if (m_expectTarget)
            m_expectTarget = false;
        else
            m_current.append(m_word);
        discardWord();
        return true;
    }

    bool endCommand()
    {
        if (!endWord() || m_expectTarget)
            return false;
        // A command of redirections alone still runs something (zsh's READNULLCMD).
        if (!m_current.isEmpty() || m_redirected)
            m_commands.append(m_current);
        m_current.clear();
        m_redirected = false;
        return true;
    }

    const QString &m_line;
    qsizetype m_pos = 0;
    ShellWord m_word;
    qsizetype m_wordStart = -1;
    QList<qsizetype> m_parens;  // positions of the current word's unquoted parentheses
    bool m_expectTarget = false;
    bool m_redirected = false;
    ShellCommand m_current;
    QList<ShellCommand> m_commands;
};

// ---------------------------------------------------------------------------------------------
// Programs and their arguments, as the shell hands them over.

std::optional<QString> assignedName(const ShellWord &word)
{
    const QString &raw = word.raw;
    if (raw.isEmpty() || !(isAsciiLetter(raw[0]) || raw[0] == u'_'))
        return std::nullopt;
    qsizetype end = 1;
    while (end < raw.size() && (isAsciiLetter(raw[end]) || isAsciiDigit(raw[end]) || raw[end] == u'_'))
        ++end;
    if (raw.mid(end).startsWith(u'=') || raw.mid(end).startsWith(u"+="))
        return raw.left(end);
    return std::nullopt;
}

// Variables through which an assignment in front of a command picks the program that runs, code
// the program loads, or configuration that makes it run other programs.
bool changesWhatRuns(const QString &name)
{
    static const QSet<QString> names{u"PATH"_s, u"path"_s, u"HOME"_s, u"PAGER"_s, u"GCONV_PATH"_s,
                                     u"RIPGREP_CONFIG_PATH"_s};
    static const QStringList prefixes{u"LD_"_s, u"GIT_"_s, u"XDG_"_s, u"LESS"_s};
    return names.contains(name)
        || std::any_of(prefixes.begin(), prefixes.end(), [&](const QString &prefix) { return name.startsWith(prefix); });
}

// The program a command word names: a bare name, or a name in one of the system's program
// folders. A path elsewhere ("./ls", "tools/cat") runs whatever file lies there.
std::optional<QString> programName(const ShellWord &word)
{
    if (word.opaque || word.raw != word.text)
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

using Arguments = QList<ShellWord>;

bool findIsReadOnly(const Arguments &args)
{
    static const QSet<QString> actions{u"-exec"_s,   u"-execdir"_s, u"-ok"_s,      u"-okdir"_s, u"-delete"_s,
                                       u"-fprint"_s, u"-fprint0"_s, u"-fprintf"_s, u"-fls"_s};
    return std::none_of(args.begin(), args.end(), [](const ShellWord &arg) { return actions.contains(arg.text); });
}

bool sortIsReadOnly(const Arguments &args)
{
    return std::none_of(args.begin(), args.end(), [](const ShellWord &arg) {
        return isLongOptionFor(arg.text, {u"--output", u"--compress-program"}) || clusterHas(arg.text, u"o", u"kStT");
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
    return std::none_of(args.begin(), args.end(), [](const ShellWord &arg) {
        return isLongOptionFor(arg.text, {u"--output"})
            || (isShortCluster(arg.text) && (arg.text.contains(u'o') || arg.text.contains(u'R')));
    });
}

// `rg --pre CMD` runs CMD on every file searched; `--hostname-bin CMD` runs CMD for links.
bool rgIsReadOnly(const Arguments &args)
{
    return std::none_of(args.begin(), args.end(),
                        [](const ShellWord &arg) { return isLongOptionFor(arg.text, {u"--pre", u"--hostname-bin"}); });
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
    return std::all_of(args.begin(), args.end(), [](const ShellWord &arg) {
        const QString &text = arg.text;
        if (text.startsWith(u"--"))
            return text.size() > 2 && !isLongOptionFor(text, {u"--file", u"--boot"});
        return isShortCluster(text) && !text.contains(u'F') && !text.contains(u'b');
    });
}

// `file -C` compiles a magic file and writes "NAME.mgc".
bool fileIsReadOnly(const Arguments &args)
{
    return std::none_of(args.begin(), args.end(), [](const ShellWord &arg) {
        return isLongOptionFor(arg.text, {u"--compile"}) || clusterHas(arg.text, u"C", u"efFmP");
    });
}

bool envIsReadOnly(const Arguments &args)
{
    return std::all_of(args.begin(), args.end(),
                       [](const ShellWord &arg) { return arg.text.contains(u'=') && !arg.text.startsWith(u'-'); });
}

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

// `git remote`, `git remote -v`, `git remote show …` and `git remote get-url …`.
bool gitRemoteIsReadOnly(const Arguments &args)
{
    qsizetype i = 0;
    for (; i < args.size() && args[i].text.startsWith(u'-'); ++i) {
        if (args[i].text != u"-v" && args[i].text != u"--verbose")
            return false;
    }
    return i == args.size() || args[i].text == u"show" || args[i].text == u"get-url";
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
    // The diff options' "--output=FILE" writes FILE.
    if (std::any_of(rest.begin(), rest.end(), [](const ShellWord &arg) { return isLongOptionFor(arg.text, {u"--output"}); }))
        return false;
    if (subcommand == u"grep") {
        // "-O[PAGER]" runs PAGER with the matching files.
        return std::none_of(rest.begin(), rest.end(), [](const ShellWord &arg) {
            return isLongOptionFor(arg.text, {u"--open-files-in-pager"})
                || (isShortCluster(arg.text) && arg.text.contains(u'O'));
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
        return std::none_of(rest.begin(), rest.end(), [](const ShellWord &arg) { return changing.contains(arg.text); });
    }
    return true;
}

// Programs whose options can write or run programs: for them an argument whose final text is not
// known here (a glob that may match a file named "-o", a parameter such as "$_", braces) could
// turn into such an option.
bool readsItsArgumentsClosely(const QString &program)
{
    static const QSet<QString> programs{u"find"_s, u"sort"_s,     u"uniq"_s, u"tree"_s, u"rg"_s,
                                        u"git"_s,  u"date"_s,     u"hostname"_s, u"file"_s, u"env"_s};
    return programs.contains(program);
}

bool commandIsReadOnly(const ShellCommand &words)
{
    qsizetype first = 0;
    for (; first < words.size(); ++first) {
        const auto name = assignedName(words[first]);
        if (!name)
            break;
        if (changesWhatRuns(*name))
            return false;
    }
    if (first == words.size())
        return false;
    const auto program = programName(words[first]);
    if (!program)
        return false;
    const Arguments args = words.mid(first + 1);
    if (readsItsArgumentsClosely(*program)
        && std::any_of(args.begin(), args.end(), [](const ShellWord &arg) { return arg.opaque; }))
        return false;
    if (*program == u"git")
        return gitIsReadOnly(args);
    if (!readOnlyCommands().contains(*program))
        return false;
    // Programs whose options can write files or run other programs get a closer look.
    using Check = bool (*)(const Arguments &);
    static const QHash<QString, Check> closerLook = {
        {u"find"_s, findIsReadOnly},   {u"sort"_s, sortIsReadOnly},         {u"uniq"_s, uniqIsReadOnly},
        {u"tree"_s, treeIsReadOnly},   {u"rg"_s, rgIsReadOnly},             {u"date"_s, dateIsReadOnly},
        {u"hostname"_s, hostnameIsReadOnly}, {u"file"_s, fileIsReadOnly},   {u"env"_s, envIsReadOnly},
    };
    if (const Check check = closerLook.value(*program))
        return check(args);
    return true;
}

bool shellViewIsReadOnly(const QString &line)
{
    const auto commands = ShellReader(line).commands();
    return commands && !commands->isEmpty() && std::all_of(commands->begin(), commands->end(), commandIsReadOnly);
}

} // namespace

bool isReadOnly(const QString &command)
{
    const QString line = command.trimmed();
    if (line.isEmpty())
        return false;
    if (containsAny(line, substitutionMarks()) || containsAny(line, dangerousTokens()))
        return false;
    return followsListRules(line) && shellViewIsReadOnly(line);
}

} // namespace pellox::BashSafety
