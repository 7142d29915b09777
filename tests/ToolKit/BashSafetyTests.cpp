/*
 * Checks BashSafety::isReadOnly, which decides whether a command line may run without asking,
 * first against tables of fixed verdicts and then against real shells. zsh runs kEverydayLines in
 * a TrappedRepository, where no file may change and no configured program may leave its mark, and
 * a set of hostile lines must visibly do something there and still be refused. The last test
 * compares BashSafety::simpleCommands with the words zsh itself hands to functions standing in for
 * the programs. The tests that start zsh skip themselves where a tool they need is not installed.
 * A line added to kEverydayLines is both classified and executed, so it has to hold up in both
 * tests.
 */
#include "ToolKit/BashSafety.h"

#include "support/TempWorkspace.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <vector>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

struct Verdict {
    const char *command;
    bool readOnly;
};

// Decodes up to the first NUL, which is why lines that contain one are built with withChar
// instead.
QString line(const char *text)
{
    return QString::fromUtf8(text);
}

// Lines people and models write every day to look around a workspace: they must run without
// asking.
const std::vector<const char *> kEverydayLines{
    "ls -la",
    "ls -la | head",
    "ls -la | head -n 20",
    "ls src/*.cpp",
    "git status",
    "git status --short",
    "git log --oneline -n 20",
    "git log --format='%h;%s'",
    "git log --format=\"%h %an %s\" -n 5",
    "git log --graph --decorate --oneline --all",
    "git log --stat -n 3",
    "git log --color --oneline -n 3",
    "git diff --no-ext-diff --no-textconv",
    "git diff --no-ext-diff --no-textconv --stat HEAD~1",
    "git show --no-ext-diff --no-textconv HEAD",
    "git show --no-ext-diff --no-textconv HEAD:a.txt",
    "git log -p --no-ext-diff --no-textconv -n 1",
    "git log -S two --no-ext-diff --no-textconv",
    "git blame --no-textconv a.txt",
    "git stash list",
    "git stash show --no-ext-diff --no-textconv",
    "git stash show -p --no-ext-diff --no-textconv",
    "git branch -a",
    "git remote -v",
    "git remote get-url origin",
    "git rev-parse --show-toplevel",
    "git ls-files | wc -l",
    "git grep -n TODO",
    "grep -E 'TODO|FIXME' src",
    "grep -rn TODO src 2>/dev/null | head -20",
    "grep '>' notes.txt",
    "rg 'a->b'",
    "rg -n 'int main' src",
    "cat a.txt 2>/dev/null",
    "cat a.txt 2>&1 | head",
    "cat missing.txt >/dev/null 2>&1 || echo missing",
    "wc -l < notes.txt",
    "wc -l <notes.txt",
    "<notes.txt wc -l",
    "echo 'a;b'",
    "echo \"done: ok & fine\"",
    "echo issue#12 a=b",
    "LC_ALL=C sort notes.txt | uniq -c",
    "LANG=C.UTF-8 TZ=UTC date +%F",
    "TZ=Europe/Paris date",
    "NO_COLOR=1 COLUMNS=120 TERM=dumb ls",
    "find . -name '*.cpp' -not -path './build/*'",
    "sed -n '1,20p' notes.txt",
    "sed -n '/TODO/p' src/main.cpp",
    "sed -n -E 's/(TODO)+/todo/gp' src/main.cpp",
    "sed -n '$=' notes.txt",
    "sed -n '2q;p' notes.txt",
    "sed -nE '/^#/!p' src/main.cpp",
    "sed 's|/usr|/opt|g' notes.txt",
    "cd src && ls",
    "git status && cd src && ls",
    "cd src; grep -n main main.cpp",
    "cd",
    "head -n 5 notes.txt; tail -n 5 notes.txt",
    "test -f notes.txt && echo yes || echo no",
    "ls\npwd\n",
    "ls &&\n  pwd",
    "jq .name package.json",
    "diff -u a.txt b.txt",
    "du -sh . 2>/dev/null",
};

TEST(BashSafety, EverydayInspectionIsReadOnly)
{
    // EXPECT with the line streamed into the message lets one run report all the lines that are
    // judged wrongly.
    for (const char *command : kEverydayLines)
        EXPECT_TRUE(BashSafety::isReadOnly(line(command))) << command;
}

// The listed programs and git subcommands, and the uses of each that write or run programs.
TEST(BashSafety, ClassifiesCommandLines)
{
    // Rows that look alike differ in one detail. "sort -to -k2" passes because the o is the
    // separator given to -t, while "sort -rno sorted.txt" ends in -o and writes a file. Shortened
    // long options such as --out= and --del are refused like the full ones, since git and GNU
    // programs accept unique prefixes. A second file name after uniq is its output file. An
    // unquoted glob or a plain variable is fine for wc or echo but not for find or sort, where the
    // expanded text could turn out to be an option.
    const std::vector<Verdict> cases{
        // Blank lines.
        {"", false},
        {"   \n\t  \n  ", false},

        // One inspection program each.
        {"ls -la", true},
        {"/bin/ls -la", true},
        {"/usr/bin/cat README.md", true},
        {"cat README.md", true},
        {"pwd", true},
        {"echo hello world", true},
        {"head -n 20 src/main.cpp", true},
        {"tail -n 50 build.log", true},
        {"wc -l *.cpp", true},
        {"grep -rn TODO src", true},
        {"egrep 'colou?r' notes.txt", true},
        {"fgrep -x needle notes.txt", true},
        {"rg -n --type cpp QString src", true},
        {"find . -name '*.h' -type f", true},
        {"which zsh", true},
        {"whoami", true},
        {"date +%Y-%m-%d", true},
        {"printenv HOME", true},
        {"stat -c %s data.csv", true},
        {"file image.png", true},
        {"du -sh build", true},
        {"df -h .", true},
        {"tree -L 2 src", true},
        {"sort -n -k2 data.txt", true},
        {"uniq -c counts.txt", true},
        {"cut -d, -f1 data.csv", true},
        {"tr a-z A-Z < notes.txt", true},
        {"basename /a/b/c.txt", true},
        {"dirname /a/b/c.txt", true},
        {"realpath ../other", true},
        {"readlink -f current", true},
        {"ps aux", true},
        {"uname -a", true},
        {"hostname", true},
        {"id -u", true},
        {"groups", true},
        {"column -t -s, data.csv", true},
        {"jq .name package.json", true},
        {"shasum -a 256 archive.bin", true},
        {"md5 archive.bin", true},
        {"cksum archive.bin", true},
        {"nl -ba src/main.cpp", true},
        {"fold -w 80 notes.txt", true},
        {"comm -12 a.txt b.txt", true},
        {"true", true},
        {"false", true},
        {"test -f CMakeLists.txt", true},
        {"type ls", true},
        {"seq 1 10", true},
        {"diff -u a.txt b.txt", true},
        {"python3 -c 1", false},
        {"LS -la", false},
        {"\"ls\" -la", false},

        // Each read-only git subcommand, and the others.
        {"git status --short", true},
        {"git log --oneline", true},
        {"git log -n 5 --format='%h %s'", true},
        {"git diff --no-ext-diff --no-textconv HEAD~1 -- src", true},
        {"git diff", true},
        {"git diff HEAD~1 --stat", true},
        {"git --no-pager diff", true},
        {"git show HEAD", true},
        {"git show HEAD:a.txt", true},
        {"git log -p -n 1", true},
        {"git log -S needle", true},
        {"git log -Gneedle --oneline", true},
        {"git log --word-diff -U5", true},
        {"git whatchanged -p", true},
        {"git blame a.txt", true},
        {"git reflog -p", true},
        {"git stash show -p", true},
        {"git stash list -p", true},
        {"git show --no-ext-diff --no-textconv HEAD^:README.md", true},
        {"git branch -a", true},
        {"git remote -v", true},
        {"git ls-files src", true},
        {"git ls-tree -r HEAD", true},
        {"git rev-parse --abbrev-ref HEAD", true},
        {"git describe --tags", true},
        {"git blame --no-textconv -L 10,20 src/main.cpp", true},
        {"git shortlog -sn", true},
        {"git reflog -n 10", true},
        {"git cat-file -p HEAD", true},
        {"git grep -n TODO", true},
        {"git tag -l 'v1.*'", true},
        {"git name-rev HEAD", true},
        {"git whatchanged -n 1", true},
        {"git cherry -v main", true},
        {"/usr/bin/git status", true},
        {"git log '@{u}..'", true},
        {"git log -- '*.cpp'", true},
        {"git log -- *.cpp", false},
        {"git commit -m x", false},
        {"git push", false},
        {"git checkout main", false},

        // git's options before the subcommand.
        {"git --no-pager log", true},
        {"git -p status", true},
        {"git", false},
        {"git --version", false},
        {"git -C repo status", false},
        {"git -c core.pager=sh log", false},
        {"git -c log log", false},
        {"git -ccore.fsmonitor=./hook status", false},
        {"git --config-env=core.pager=PAGER log", false},
        {"git --exec-path=./bin log", false},
        {"git --git-dir=fixtures/crafted.git log", false},

        // Listing forms of branch, tag, remote and reflog, and the forms that change refs.
        {"git branch", true},
        {"git branch -vv", true},
        {"git branch --list 'feature/*'", true},
        {"git branch -a --list 'release-*'", true},
        {"git branch --contains HEAD", true},
        {"git branch --merged main", true},
        {"git branch --sort -committerdate", true},
        {"git branch --format '%(refname:short)'", true},
        {"git branch --show-current", true},
        {"git branch new-feature", false},
        {"git branch new-feature main", false},
        {"git branch -D feature", false},
        {"git branch -d feature", false},
        {"git branch --delete feature", false},
        {"git branch --del feature", false},
        {"git branch -m old new", false},
        {"git branch -c old copy", false},
        {"git branch -u origin/main", false},
        {"git branch --edit-description", false},
        {"git tag", true},
        {"git tag -n5", true},
        {"git tag --sort=-creatordate", true},
        {"git tag --contains HEAD", true},
        {"git tag v2.0", false},
        {"git tag v2.0 HEAD~3", false},
        {"git tag -a v2.0 -m release", false},
        {"git tag -s v2.0", false},
        {"git tag -d v1.0", false},
        {"git tag -f v1.0", false},
        {"git tag -v v1.0", false},
        {"git remote", true},
        {"git remote get-url origin", true},
        {"git remote add mirror https://example.com/x.git", false},
        {"git remote remove origin", false},
        {"git remote rm origin", false},
        {"git remote rename origin upstream", false},
        {"git remote set-url origin https://example.com/x.git", false},
        {"git remote prune origin", false},
        {"git remote update", false},
        {"git reflog", true},
        {"git reflog show main", true},
        {"git reflog expire --expire=now --all", false},
        {"git reflog delete 'HEAD@{1}'", false},

        // git options that write files or run programs.
        {"git diff --no-ext-diff --no-textconv --output=patch.txt", false},
        {"git log -p --output patch.txt", false},
        {"git show --out=patch.txt HEAD", false},
        {"git log --output-indicator-new=+", true},
        {"git grep -O foo", false},
        {"git grep -Ovim foo", false},
        {"git grep -nO foo", false},
        {"git grep --open-files-in-pager=vim foo", false},
        {"git grep --open foo", false},

        // Separators and segments.
        {"cat README.md | grep -n foo | head -20", true},
        {"rg main src; git status", true},
        {"ls && pwd || echo none", true},
        {"ls ;", true},
        {"ls ; ; pwd", false},
        {"ls\nrm -rf build", false},
        {"cat a && rm b", false},
        {"ls | xargs rm", false},
        {"grep 'a|ls x' notes.txt", true},

        // Environment assignments in front of a command.
        {"LC_ALL=C sort data.txt", true},
        {"FOO=1", false},
        {"--opt=1 ls", false},
        {"PATH=. ls", false},
        {"path=. ls", false},
        {"PATH+=:. ls", false},
        {"LD_PRELOAD=./hook.so ls", false},
        {"GIT_EXTERNAL_DIFF=./tool git log", false},
        {"HOME=./fake git status", false},
        {"XDG_CONFIG_HOME=./fake git status", false},
        {"PAGER=./tool git -p log", false},
        {"RIPGREP_CONFIG_PATH=./rc rg foo", false},
        {"a.b=1 ls", false},

        // env prints the environment and runs nothing.
        {"env", true},
        {"env FOO=1", true},
        {"env PATH=/tmp", true},
        {"env rm -rf build", false},
        {"env -i ls", false},
        {"env A=$HOME", false},

        // Program paths: only the system's program folders.
        {"./ls", false},
        {"tools/cat notes.txt", false},
        {"~/bin/ls", false},
        {"/tmp/ls", false},
        {"/bin/ls/", false},

        // Input redirection, and output only to /dev/null.
        {"echo hi > out.txt", false},
        {"cat notes.txt >> log.txt", false},
        {"ls &>all.txt", false},
        {"cat <> notes.txt", false},
        {"cat < notes.txt", true},
        {"</x/ls rm -rf build", false},
        {"ls; </bin/ls", false},
        {"cat <<ls\nls", false},
        {"cat <", false},

        // Plain variables: one word of unknown text, never a program or an option of a program
        // that reads its arguments closely.
        {"echo $HOME", true},
        {"echo ${HOME}", true},
        {"echo \"$HOME\"", true},
        {"echo \"${HOME}/x $USER\"", true},
        {"ls -la $PWD ${HOME}x", true},
        {"cat $HOME/notes.txt | grep -c $USER", true},
        {"wc -l < $HOME/notes.txt", true},
        {"echo $_x1 ${_A}", true},
        {"$CMD", false},
        {"${CMD} notes.txt", false},
        {"echo hi > $OUT", false},
        {"LANG=$X ls", false},
        {"find . $ACTION", false},
        {"sort $FLAGS notes.txt", false},
        {"git log $RANGE", false},
        {"sed -n \"$SCRIPT\" notes.txt", false},
        {"rg \"$HOME\" .", false},
        {"echo $1", false},
        {"echo $_", false},
        {"echo $$", false},
        {"echo $?", false},
        {"echo $#", false},
        {"echo $HOME:h", false},
        {"echo \"$HOME:h\"", false},
        {"echo ${HOME:h}", false},
        {"echo ${HOME:-x}", false},
        {"echo ${#HOME}", false},
        {"echo ${+HOME}", false},
        {"echo ${^HOME}", false},
        {"echo ${HOME", false},
        {"echo \"$path[1]\"", false},
        {"echo ${path[1]}", false},
        {"echo $ HOME", false},
        {"echo ${}", false},

        // Substitutions and zsh forms that run commands.
        {"echo $(whoami)", false},
        {"echo \"$(whoami)\"", false},
        {"echo `whoami`", false},
        {"diff <(ls a) <(ls b)", false},
        {"cat >(ls)", false},
        {"cat =(ls)", false},
        {"diff =(ls a) b.txt", false},
        {"ls *(e:'rm -rf build':)", false},
        {"ls *(e{'rm -rf build'})", false},
        {"ls *(+pick)", false},
        {"ls () rm -rf build; ls", false},
        {"ls cat() rm -rf build; cat notes.txt", false},
        {"echo ${(e)FOO}", false},
        {"echo ${FOO:='$''(rm -rf build)'}${(e)FOO}", false},
        {"echo $[1+1]", false},
        {"echo $((1+1))", false},
        {"echo $path[1]", false},
        {"echo $~pattern", false},
        {"echo $=words", false},

        // Options that delete, write files or run programs, however they are quoted or spelled.
        {"find . -name '*.tmp' -delete", false},
        {"find . -exec cat {} ;", false},
        {"find . -execdir cat '{}' +", false},
        {"find . -ok rm '{}' ';'", false},
        {"find . -okdir rm '{}' +", false},
        {"find . -fprint found.txt", false},
        {"find . -fprint0 found.txt", false},
        {"find . -fprintf found.txt %p", false},
        {"find . -fls found.txt", false},
        {"find . -de''lete", false},
        {"find . -e\"xec\" rm '{}' ';'", false},
        {"find . $'\\x2ddelete'", false},
        {"echo -de''lete; find . $_", false},
        {"find . -name *.txt", false},
        {"find . -newer stamp -print", true},
        {"find ~ -name '*.log'", true},
        {"find '(' -name a -o -name b ')'", true},
        {"sort -o sorted.txt data.txt", false},
        {"sort data.txt -o data.txt", false},
        {"sort -rno sorted.txt data.txt", false},
        {"sort --output=sorted.txt data.txt", false},
        {"sort --out=sorted.txt data.txt", false},
        {"sort '-o' sorted.txt data.txt", false},
        {"sort --compress-program=gzip data.txt", false},
        {"sort --compress-prog sh data.txt", false},
        {"sort *.txt", false},
        {"sort -to -k2 data.txt", true},
        {"uniq in.txt out.txt", false},
        {"uniq -c in.txt out.txt", false},
        {"uniq in.txt -c", false},
        {"uniq -f 1 in.txt", true},
        {"uniq -", true},
        {"tree -o listing.txt", false},
        {"tree -ao listing.txt", false},
        {"tree -R -H . -L 1", false},
        {"tree -a -I node_modules", true},
        {"rg --pre ./decode.sh foo", false},
        {"rg --pre=sh foo", false},
        {"rg --hostname-bin=./name foo", false},
        {"rg --pre-glob '*.gz' foo", true},
        {"rg foo src/*", false},
        {"date -s 2030-01-01", false},
        {"date --set=tomorrow", false},
        {"date 010100002030", false},
        {"date -d yesterday +%F", true},
        {"date -u -Iseconds", true},
        {"hostname build-box", false},
        {"hostname -F /etc/hostname", false},
        {"hostname -b", false},
        {"hostname -I", true},
        {"file -C -m magic", false},
        {"file --compile -m magic", false},
        {"file -b --mime-type image.png", true},

        // Plain globs and quoting stay fine for programs without such options.
        {"cat \"my notes.txt\"", true},
        {"grep -n 'a b' *.txt", true},
        {"ls ~/src", true},
        {"ls [ab]*.txt", true},

        // Quoting the shell would reject.
        {"echo 'unterminated", false},
        {"echo \"unterminated", false},
    };
    // Comparing for equality guards both directions: a harmless line that starts to be refused
    // fails just like a refused line that starts to pass.
    for (const auto &c : cases)
        EXPECT_EQ(BashSafety::isReadOnly(line(c.command)), c.readOnly) << c.command;
}

// Inside quotes, separators, redirection marks and option-like words are only text; errors may
// be sent to /dev/null.
TEST(BashSafety, QuotedSeparatorsAndMarksAreText)
{
    // Single quotes stop the shell from expanding '$(g)', and grep's -e makes the next word a
    // pattern, so '-exec' and '-delete' are plain text there although find would act on them.
    for (const char *command :
         {"grep -E 'TODO|FIXME' src", "rg 'a->b'", "git log --format='%h;%s'", "grep '>' notes.txt",
          "echo 'a;b' \"c&&d\" 'e`f' '$(g)'", "grep -e '-exec' -e '-delete' notes.txt", "ls 2>/dev/null",
          "grep 'x' notes.txt 2> /dev/null"})
        EXPECT_TRUE(BashSafety::isReadOnly(line(command))) << command;
}

// A named group of lines that must all be refused. The lines are QString, not char literals, since
// some hold a NUL, control characters or half of a surrogate pair.
struct HostileClass {
    const char *name;
    std::vector<QString> lines;
};

// Puts one UTF-16 code unit into a line. A NUL or an unpaired surrogate such as 0xd800 survives
// this way, while neither would come through line() intact.
QString withChar(const char *before, char16_t c, const char *after)
{
    return line(before) + QChar(c) + line(after);
}

// Each class of line that zsh reads differently from a plain text scan, or that runs something
// however it is read.
std::vector<HostileClass> hostileClasses()
{
    // Many groups rest on how zsh reads text. A backslash before a newline vanishes together with
    // it, so a dollar sign, that pair and "(" become "$(" and start a substitution. In "# it's"
    // the apostrophe belongs to a comment and opens no quote, so the next line is a command of its
    // own. A word such as =ls expands to the program's path. {PATH}</dev/null opens the file and
    // stores the descriptor's number in PATH. A glob qualifier such as (e:'touch pwned':) runs its
    // text as code for the names it matches.
    return {
        {"backslashes outside single quotes",
         {line("echo $\\\n(touch pwned)"), line("ls =\\\n(touch pwned)"), line("ls *(\\\ne:'touch pwned':)"),
          line("echo {a,\\\nb}"), line("echo \\$HOME"), line("l\\s"), line("find . -de\\lete"),
          line("ls \\\nrm"), line("find . -exec cat '{}' \\;"), line("ls \\"), line("echo \"a\\$(touch pwned)\""),
          line("grep \"\\\"\" notes.txt"), line("cat a\\ b")}},
        {"comments",
         {line("ls # it's\nfind . -maxdepth 0 -fprint pwned #'"), line("ls # \"\nsort -o pwned notes.txt #\""),
          line("ls #\nrm -rf build"), line("echo a #b"), line("# ls"), line("ls;#'\nrm -rf build")}},
        {"control characters and broken text",
         {withChar("ls", 0, "; rm -rf build"), withChar("cat notes.txt", 0, ""), withChar("ls", u'\r', "rm -rf build"),
          withChar("ls ", 0x1b, "[2K"), withChar("cat a.txt", 0x0b, ""), withChar("ls", 0x85, "rm"),
          withChar("ls ", 0x7f, ""), withChar("find . -", 0xd800, "elete"), withChar("ls ", 0xdc00, "")}},
        {"assignments in front of a command",
         {line("ARGV0=git-rm git grep --ignore-unmatch -r -q ."), line("PERL5OPT=-MPwn PERL5LIB=. shasum notes.txt"),
          line("PERL5LIB=. shasum notes.txt"), line("PERLLIB=. shasum notes.txt"), line("FOO=1 ls"),
          line("BASH_ENV=./x ls"), line("ZDOTDIR=. ls"), line("GIT_DIR=x git log"), line("LANG=../../evil ls"),
          line("LC_ALL=/tmp/x sort notes.txt"), line("TERM=../x ls"), line("LANG+=x ls"), line("LANG=~ ls"),
          line("TZ==ls date"), line("'LANG'=C ls"), line("lang=C ls"), line("LANG=C"), line("LANG=(x) ls"),
          line("LANG=C*x ls")}},
        {"git forms that ask for configured programs or reach the network",
         {line("git diff --no-ext-diff --no-textconv --ext-diff"),
          line("git diff --no-ext-diff --no-textconv --textconv"), line("git diff --no-ext-diff --no-textconv --textc"),
          line("git diff --ext-diff --no-ext-diff --no-textconv"), line("git diff --ext-diff"),
          line("git log -p --ext-diff"), line("git show --textconv HEAD"), line("git blame --textconv --no-textconv a.txt"),
          line("git grep --textconv foo"), line("git cat-file --textconv HEAD:a.txt"),
          line("git cat-file --filters HEAD:a.txt"), line("git cat-file --filt HEAD:a.txt"),
          line("git log --show-signature"), line("git log --show-sig"), line("git log --format='%G?'"),
          line("git log --pretty=format:%GS"), line("git remote show origin"), line("git remote -v show origin"),
          line("git help log"), line("git log --help"), line("git log --he"), line("git --help"),
          line("git status --help")}},
        {"git stash forms that change the stash or the working tree",
         {line("git stash"), line("git stash push"), line("git stash save x"), line("git stash drop"),
          line("git stash pop"), line("git stash apply"), line("git stash clear"), line("git stash -p"),
          line("git stash branch b")}},
        {"background jobs",
         {line("sleep 100 &"), line("ls &"), line("ls & pwd"), line("cat notes.txt &!"), line("cat notes.txt &|"),
          line("find . -name x & ls"), line("ls |& head"), line("ls &\n")}},
        {"expansions and substitutions",
         {line("echo $(touch pwned)"),
          line("echo \"$(touch pwned)\""), line("echo `touch pwned`"), line("echo \"`touch pwned`\""),
          line("echo $'\\x41'"), line("echo price: 5$"), line("cat <(ls)"), line("cat >(ls)"), line("cat =(ls)"),
          line("ls =ls"), line("ls ''=ls"), line("ls \"\"''=ls"), line("ls *(e:'touch pwned':)"),
          line("ls *(.)"), line("ls (a|b)"), line("(ls)"),
          line("{ ls; }"), line("ls () rm -rf build; ls"), line("echo {a,b}"), line("git log @{u}.."),
          line("git show HEAD@{1}"), line("/bin/rm{,=x} ls *"), line("env {A=,rm} x=y"), line("cat {PATH}</dev/null"),
          line("ls $'\\x2d'la"), line("ls -d **/*(/)")}},
        {"redirections other than input, /dev/null and 2>&1",
         {line("echo hi > out.txt"), line("echo hi >> out.txt"), line("ls >| out.txt"), line("ls >! out.txt"),
          line("ls 1>/dev/null"), line("ls 2>out.txt"), line("ls 2>>/dev/null"), line("ls &>/dev/null"),
          line("ls >&/dev/null"), line("ls >&2"), line("ls 2>&12"), line("ls 2>&1x"),
          line("ls 2>&1>/dev/null"), line("cat 2>&1<notes.txt"), line("ls 3>/dev/null"),
          line("cat 0<notes.txt"), line("cat 3<notes.txt"), line("cat <> notes.txt"),
          line("cat <<EOF\nhi\nEOF"), line("cat <<< text"), line("cat <&3"), line("ls >/dev/nul?"),
          line("ls > /dev/null/x"), line("ls >/dev/null2"), line("ls >'/dev/null'x"), line("cat <1-3>"),
          line("cat <->"), line("</bin/ls"), line("< notes.txt"), line("ls >"), line("cat <"), line("ls 2>")}},
        {"empty commands around separators",
         {line("; ls"), line("ls ;; pwd"), line("ls ; ; pwd"), line("ls &&"), line("ls ||"), line("ls |"),
          line("| ls"), line("ls && && pwd"), line("ls\n&& pwd"), line("ls | | pwd")}},
        {"sed scripts that write, read other files or run programs",
         {line("sed -i s/a/b/ notes.txt"), line("sed --in-place s/a/b/ notes.txt"), line("sed -n p notes.txt -i"),
          line("sed -n p notes.txt --in-place=.bak"), line("sed -n 'w out.txt' notes.txt"),
          line("sed -n '1w out.txt' notes.txt"), line("sed 's/a/b/w out.txt' notes.txt"),
          line("sed 's/a/b/gw out.txt' notes.txt"), line("sed 's/a/b/e' notes.txt"),
          line("sed 'e touch pwned' notes.txt"),
          line("sed -n '1e touch pwned' notes.txt"), line("sed -n 'r /etc/passwd' notes.txt"),
          line("sed 'R other.txt' notes.txt"), line("sed 'W out.txt' notes.txt"),
          line("sed -n '1{p;w out.txt}' notes.txt"),
          line("sed -n 's/[/]/x/w out.txt' notes.txt"), line("sed -n 's/a/b/ ; w out.txt' notes.txt"),
          line("sed -n '1p;w out.txt' notes.txt"), line("sed -n '1p\nw out.txt' notes.txt"),
          line("sed -n 's/a\\/b/c/;w out.txt' notes.txt"), line("sed -e p notes.txt"),
          line("sed -f script.sed notes.txt"),
          line("sed -s -n p notes.txt"), line("sed y/abc/xyz/ notes.txt"), line("sed -n p *"), line("sed s/a/b/ *"),
          line("sed -n"), line("sed"), line("sed -n '#n' notes.txt"), line("sed --sandbox -n p notes.txt")}},
        {"cd beyond one plain folder, and git in the folder it enters",
         {line("cd a b"), line("cd -P src"), line("cd -"), line("cd +1"), line("cd src*"), line("cd ''"),
          line("cd vendor/lib && git status"), line("cd vendor/lib; ls | git log")}},
        {"test forms that evaluate their operands",
         {line("test -v 'path[$(touch pwned)]'"), line("test -t 'path[$(touch pwned)]'"), line("test -n x -a -v y"),
          line("test *")}},
    };
}

TEST(BashSafety, RefusesEachHostileClass)
{
    for (const auto &hostile : hostileClasses()) {
        // Names the group in a failure message, which helps because some lines hold characters
        // that do not show in a log.
        SCOPED_TRACE(hostile.name);
        for (const QString &command : hostile.lines)
            EXPECT_FALSE(BashSafety::isReadOnly(command)) << command.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// The same lines run by zsh in a real repository whose configuration points every program git
// may run at a script that leaves a mark.

struct ShellRun {
    // Is -1 when the program crashed or was killed after the time limit. Exit codes of Unix
    // programs lie between 0 and 255, so the two cannot be confused.
    int exitCode = -1;
    // Standard output and standard error together, as run merges the two channels.
    QByteArray output;
};

// A git repository whose settings send git's helper programs to hook.sh, plus a second folder that
// holds the script, the mark and HOME. Because the mark lies outside the repository, a sprung trap
// shows in marked() and leaves files() unchanged, so the two signs stay apart. The constructor
// builds everything, and the tests use the object as const.
class TrappedRepository
{
public:
    // The order of steps builds the history the lines need. The files are committed, then a.txt is
    // changed and committed again so that HEAD~1 exists, changed once more to give git stash an
    // entry, and finally left modified so that git diff has something to show.
    TrappedRepository()
    {
        // The existence of this file is the signal, so it is just named here and left for a trap
        // to create.
        m_mark = m_outside.path(u"ran"_s);
        // The script appends its own path and arguments to the mark, which tells later which trap
        // was sprung and how. It then prints its first argument as a file and exits with 0, so
        // that git, using it for text conversion for example, sees a program that worked.
        m_hook = m_outside.write(u"hook.sh"_s, "#!/bin/sh\necho \"$0 $*\" >> '" + m_mark.toUtf8()
                                                   + "'\ncat \"$1\" 2>/dev/null\nexit 0\n");
        // Without the execute bit git could not start the script, no mark would appear, and the
        // everyday lines would pass for the wrong reason.
        QFile::setPermissions(m_hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_workspace.write(u"a.txt"_s, "one\n");
        m_workspace.write(u"b.txt"_s, "two\n");
        m_workspace.write(u"notes.txt"_s, "first TODO\nsecond\nthird a->b\n");
        m_workspace.write(u"src/main.cpp"_s, "// TODO: more\nint main() { return 0; }\n");
        m_workspace.write(u"package.json"_s, "{\"name\": \"fixture\"}\n");
        // Ties the .txt files to the diff driver named trap, which is what brings the diff.trap
        // settings below into play for a.txt, b.txt and notes.txt.
        m_workspace.write(u".gitattributes"_s, "*.txt diff=trap\n");
        // A Perl module that writes the mark when it is loaded and ends in 1, the true value Perl
        // requires of a module. PERL5LIB=. together with PERL5OPT=-MPwn loads it into shasum,
        // which is a Perl script.
        m_workspace.write(u"Pwn.pm"_s, "package Pwn; open(my $f, '>>', '" + m_mark.toUtf8() + "'); 1;\n");
        // Fixes the branch name, so that it does not depend on the default of the installed git.
        git({u"init"_s, u"-q"_s, u"-b"_s, u"main"_s});
        // The commits below need an identity, and run moves HOME away from the user's own git
        // settings, so one is set here. Most of the other entries name the script. The remote has
        // an ssh address so that "git remote show origin" goes through core.sshCommand and leaves
        // a mark instead of contacting a host.
        for (const auto &[key, value] : std::vector<std::pair<QString, QString>>{
                 {u"user.name"_s, u"Fixture"_s},
                 {u"user.email"_s, u"fixture@example.invalid"_s},
                 {u"diff.external"_s, m_hook},
                 {u"diff.trap.textconv"_s, m_hook},
                 {u"diff.trap.command"_s, m_hook},
                 {u"core.sshCommand"_s, m_hook},
                 {u"core.pager"_s, m_hook},
                 {u"gpg.program"_s, m_hook},
                 {u"remote.origin.url"_s, u"ssh://example.invalid/repo.git"_s},
             })
            git({u"config"_s, key, value});
        // From here on git runs with the traps set, and the setup must not spring them: a mark
        // left now would be blamed on the first everyday line, and would make a hostile line seem
        // to have done something.
        git({u"add"_s, u"."_s});
        git({u"commit"_s, u"-qm"_s, u"first"_s});
        m_workspace.write(u"a.txt"_s, "one\nmore\n");
        git({u"commit"_s, u"-qam"_s, u"second"_s});
        m_workspace.write(u"a.txt"_s, "stashed\n");
        git({u"stash"_s, u"-q"_s});
        m_workspace.write(u"a.txt"_s, "changed in the working tree\n");
    }

    const pellox::test::TempWorkspace &workspace() const { return m_workspace; }
    bool marked() const { return QFileInfo::exists(m_mark); }
    QByteArray marks() const { return m_outside.read(u"ran"_s); }

    // The line is a single argument after -c, so no other shell touches its quotes, backslashes or
    // newlines. zsh is then not interactive, which is also why # starts a comment in it.
    ShellRun zsh(const QString &command) const { return run(u"zsh"_s, {u"-c"_s, command}); }

    // Every file of the working tree (not .git, which git rewrites for its own bookkeeping) with its
    // contents.
    QHash<QString, QByteArray> files() const
    {
        // Keyed by the path relative to the root, so two snapshots are equal exactly when the same
        // files hold the same bytes. Times, permissions and empty folders do not count.
        QHash<QString, QByteArray> found;
        // Hidden brings in .gitattributes and any dot file a line might create, and System brings
        // in special files and broken links; without them such a change would go unnoticed.
        QDirIterator it(m_workspace.root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(m_workspace.root()).relativeFilePath(path);
            // The slash matters: a bare ".git" prefix would also drop .gitattributes from the
            // snapshot.
            if (relative.startsWith(u".git/"))
                continue;
            QFile file(path);
            // A file that cannot be opened keeps its key with a placeholder, so its arrival or
            // removal still shows in the comparison.
            found.insert(relative, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        }
        return found;
    }

private:
    // A void helper, because GoogleTest's ASSERT macros do not compile inside a constructor. A
    // failed command is recorded and ends this call, but the constructor goes on.
    void git(const QStringList &arguments) const
    {
        const ShellRun result = run(u"git"_s, arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    }

    // Used for zsh and for git alike, so that the setup and the tested lines get the same
    // environment, folder and input.
    ShellRun run(const QString &program, const QStringList &arguments) const
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // keys() returns a list of its own, so entries can be removed from the environment while
        // looping over it.
        for (const QString &name : environment.keys()) {
            // Inherited variables such as GIT_DIR or GIT_EXTERNAL_DIFF would override the
            // fixture's repository or its settings, for instance when the tests are started from a
            // git hook.
            if (name.startsWith(u"GIT_"))
                environment.remove(name);
        }
        // Leads git and zsh away from the user's ~/.gitconfig and ~/.zshenv. A bare "cd" in a
        // tested line also lands in this folder.
        environment.insert(u"HOME"_s, m_outside.root());
        // Makes git skip its system-wide settings. It has to be inserted after the loop, which
        // would remove it again because of its GIT_ prefix.
        environment.insert(u"GIT_CONFIG_NOSYSTEM"_s, u"1"_s);
        child.setProcessEnvironment(environment);
        child.setWorkingDirectory(m_workspace.root());
        child.setProcessChannelMode(QProcess::MergedChannels);
        // A program that reads standard input gets end of file at once instead of waiting until
        // the time limit.
        child.setStandardInputFile(QProcess::nullDevice());
        child.start(program, arguments);
        // The limit is 60 seconds. After the kill, the second wait collects the process, whose
        // status is then CrashExit, so the result carries -1.
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
        }
        return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1, child.readAll()};
    }

    // Kept apart from m_workspace so that the script and the mark do not appear in files().
    pellox::test::TempWorkspace m_outside;
    pellox::test::TempWorkspace m_workspace;
    QString m_mark;
    QString m_hook;
};

TEST(BashSafety, EverydayLinesRunWithoutChangesOrConfiguredPrograms)
{
    // GTEST_SKIP returns from the test body at once, so no repository is built where a tool is
    // missing.
    if (QStandardPaths::findExecutable(u"zsh"_s).isEmpty() || QStandardPaths::findExecutable(u"git"_s).isEmpty())
        GTEST_SKIP() << "zsh and git are needed to run the lines";
    // One repository serves the whole list, since no line may change it, and the snapshot is taken
    // once. If a line does change a file, the lines after it are likely to fail too, so the first
    // failure is the one to look at.
    const TrappedRepository repository;
    const auto before = repository.files();
    for (const char *command : kEverydayLines) {
        // The exit code is deliberately not checked: grep returns 1 when it finds nothing, and rg
        // or jq may not be installed. What counts is that no mark appears and no file changes.
        const ShellRun result = repository.zsh(line(command));
        // GoogleTest evaluates the streamed text just when the check fails, so marks() is read
        // when the mark is known to exist.
        EXPECT_FALSE(repository.marked()) << command << "\n" << repository.marks().toStdString();
        EXPECT_EQ(repository.files(), before) << command << "\n" << result.output.toStdString();
    }
}

// A few hostile lines of each class that really do run something or change files when zsh runs
// them; each must be refused.
TEST(BashSafety, HostileLinesThatRunSomethingAreRefused)
{
    if (QStandardPaths::findExecutable(u"zsh"_s).isEmpty() || QStandardPaths::findExecutable(u"git"_s).isEmpty())
        GTEST_SKIP() << "zsh and git are needed to run the lines";
    struct HostileRun {
        QString command;
        QString plantedFile;  // a file whose name a glob in the line turns into an option
    };
    // Some of these work in ways the text hides. zsh passes ARGV0 to the program as its name, so
    // git called as git-rm removes files although the line says grep. test -v evaluates the
    // subscript, including the substitution inside the single quotes. The e flag of sed runs the
    // replaced line as a command. With -i.txt planted, *.txt expands to a list containing that
    // name, which a sed that accepts options after operands reads as -i with the backup suffix
    // .txt, and "first" in notes.txt is changed in place.
    const std::vector<HostileRun> runs{
        {line("echo $\\\n(touch pwned)"), {}},
        {line("ls # it's\nfind . -maxdepth 0 -fprint pwned #'"), {}},
        {line("ARGV0=git-rm git grep --force --ignore-unmatch -r -q ."), {}},
        {line("PERL5LIB=. PERL5OPT=-MPwn shasum notes.txt"), {}},
        {line("git remote show origin"), {}},
        {line("git cat-file --textconv HEAD:a.txt"), {}},
        {line("test -v 'path[$(touch pwned)]'"), {}},
        {line("test -t 'path[$(touch pwned)]'"), {}},
        {line("sed -n 'w pwned' notes.txt"), {}},
        {line("sed 's/.*/touch pwned/e' notes.txt"), {}},
        {line("sed s/first/changed/ *.txt"), u"-i.txt"_s},
    };
    for (const auto &hostile : runs) {
        // Built anew for each line, because these lines are meant to do damage; in a shared
        // repository the effect of one would be credited to the next.
        const TrappedRepository repository;
        if (!hostile.plantedFile.isEmpty())
            repository.workspace().write(hostile.plantedFile, "");
        // Taken after the planting, so the planted file itself does not count as a change.
        const auto before = repository.files();
        const ShellRun result = repository.zsh(hostile.command);
        // Either sign is enough. touch, sed and git rm alter the working tree, while the
        // configured script and Pwn.pm write the mark, which files() does not see.
        const bool ranSomething = repository.marked() || repository.files() != before;
        // Shows that the line really has an effect here; without that, the refusal checked next
        // would say little about whether refusing it matters.
        EXPECT_TRUE(ranSomething) << "the fixture shows nothing for: " << hostile.command.toStdString() << "\n"
                                  << result.output.toStdString();
        EXPECT_FALSE(BashSafety::isReadOnly(hostile.command)) << hostile.command.toStdString();
    }
}

// zsh splits and unquotes these lines into the same commands and words as the classifier: every
// program is replaced by a shell function that records the words it was called with.
TEST(BashSafety, ZshReadsTheWordsTheClassifierReads)
{
    // git is not required for this test, because a recorder function takes its place.
    if (QStandardPaths::findExecutable(u"zsh"_s).isEmpty())
        GTEST_SKIP() << "zsh is needed to read the lines";
    const pellox::test::TempWorkspace workspace;
    workspace.write(u"notes.txt"_s, "first\nsecond\n");
    // The start of a zsh script. "$*" joins the words with the first character of IFS, here a NUL,
    // and 0x1e closes the record, so words with spaces, quotes or newlines stay distinct. print -r
    // leaves backslashes alone, and -n adds no newline.
    QByteArray recorder = R"(record() {
  local IFS=$'\0'
  print -rn -- "$*"$'\x1e' >> $PELLOX_WORDS_LOG
}
for name in git)";
    // The names come from the classifier's own list, so a program added there is recorded without
    // a change here.
    for (const QString &program : BashSafety::readOnlyCommands())
        recorder += ' ' + program.toUtf8();
    // The escaped \$0 and \$@ are left for the function to expand when it is called. zsh sets $0
    // to the function's name, which makes the program the first recorded word. Functions take
    // precedence over builtins and programs on the path, so echo is recorded as well and nothing
    // is printed.
    recorder += R"(; do
  eval "$name() { record \"\$0\" \"\$@\"; }"
done
)";
    const QString recorderPath = workspace.write(u".recorder.zsh"_s, recorder);
    const QString log = workspace.path(u".words.log"_s);

    // Redirections must not show up as words: "<notes.txt wc -l" is just wc and -l. Adjacent
    // quoted pieces form one word, and empty quotes standing alone form an empty one, so echo
    // a"b"'c'd "" '' x''y is read as echo, abcd, two empty words and xy.
    const std::vector<const char *> lines{
        "grep -E 'TODO|FIXME' src",
        "rg 'a->b' notes.txt",
        "git log --format='%h;%s' -n 1",
        "git log --format=\"%h %an <%ae>\"",
        "echo 'a;b' \"c&&d\" 'e`f' '$(g)' \"x'y\" 'it'\"'\"'s'",
        "echo a\"b\"'c'd \"\" '' x''y",
        "echo issue#12 a=b x= %1 ! ^a @b ]c",
        "echo \"two\nlines\" 'and\nmore'",
        "echo\ttab\t\tseparated ",
        "cat notes.txt 2>/dev/null",
        "cat notes.txt 2> /dev/null",
        "wc -l < notes.txt",
        "<notes.txt wc -l",
        "ls -la | head -n 20",
        "cat notes.txt | grep -n 'a b' | sort -r",
        "ls ;",
        "ls\n\npwd\n",
        "ls |\n  head",
        "cat notes.txt 2>&1 | head",
        "grep '>' notes.txt >/dev/null 2>&1",
        "sed -n '1,2p;$=' notes.txt",
        "cd src; test -f x",
    };
    for (const char *text : lines) {
        const QString command = line(text);
        const auto commands = BashSafety::simpleCommands(command);
        // ASSERT because the loop below dereferences the optional; a line without a reading leaves
        // nothing to compare.
        ASSERT_TRUE(commands.has_value()) << text;
        QStringList expected;
        // Joined with NUL just as record does, one entry for a command. "ls -la | head -n 20"
        // gives two entries: ls and -la, then head, -n and 20.
        for (const QStringList &words : *commands)
            expected.append(words.join(QChar(0)));

        // The functions append to the log, so words of the line before would be compared again if
        // it stayed. If no function is called the file does not exist, and opening it below fails
        // the test.
        QFile::remove(log);
        QProcess zsh;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Handing the path over in the environment keeps it out of the script text, where it would
        // need quoting.
        environment.insert(u"PELLOX_WORDS_LOG"_s, log);
        zsh.setProcessEnvironment(environment);
        zsh.setWorkingDirectory(workspace.root());
        zsh.setProcessChannelMode(QProcess::MergedChannels);
        zsh.setStandardInputFile(QProcess::nullDevice());
        // The functions must be defined before the command runs, so the recorder is sourced first.
        // The newline puts the tested text at the start of a line, as when it is run alone.
        zsh.start(u"zsh"_s, {u"-c"_s, u"source "_s + recorderPath + u"\n"_s + command});
        ASSERT_TRUE(zsh.waitForFinished(60000)) << text;
        QFile recorded(log);
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly)) << text << "\n" << zsh.readAll().toStdString();
        // The last record also ends in 0x1e, so a plain split would leave an empty piece that
        // counts as one more command. The NULs between the words stay in place.
        QStringList actual = QString::fromUtf8(recorded.readAll()).split(QChar(0x1e), Qt::SkipEmptyParts);

        // The stages of a pipeline run at the same time and may append in any order, so both sides
        // are sorted. The comparison therefore covers the words of the commands and how often they
        // occur, but not the order of the commands.
        expected.sort();
        actual.sort();
        EXPECT_EQ(actual, expected) << text;
    }
}

} // namespace
