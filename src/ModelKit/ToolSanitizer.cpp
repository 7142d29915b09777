/*
 * Turns a tool call as a model wrote it into one that names an offered tool and carries
 * well-formed argument JSON. sanitize runs the steps in order: canonicalName resolves the name,
 * repairJSON parses the arguments, coerceArgs renames their keys and compactJSON writes them out.
 * The name has to come first because argument aliases are looked up by the resolved tool. A name
 * that cannot be resolved gives no call, while arguments beyond repair become an empty object.
 */
#include "ModelKit/ToolSanitizer.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::ToolSanitizer {

namespace {

// Letters and numeric characters of every script, astral ones included: a
// near name like "Read File" or "read-file" compares by these alone.
QString lettersAndDigits(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text.at(i).unicode();
        qsizetype width = 1;
        // A surrogate pair is joined and judged as one character. Its halves are neither letters
        // nor numbers on their own, so a lone one is dropped.
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (QChar::isLetter(code) || QChar::isNumber(code))
            result.append(text.mid(i, width));
        // Steps over the second half of a pair; the loop itself adds the other 1.
        i += width - 1;
    }
    return result;
}

// A valid array or an empty text is refused as well: the callers need named arguments.
std::optional<QJsonObject> parseObject(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

const QRegularExpression &commaBeforeBrace()
{
    thread_local const QRegularExpression expression(u",\\s*\\}"_s);
    return expression;
}

const QRegularExpression &commaBeforeBracket()
{
    thread_local const QRegularExpression expression(u",\\s*\\]"_s);
    return expression;
}

} // namespace

// Aliases must be lower case, because canonicalName lowers the requested name before comparing. If
// one alias stood under two tools, the first of them on offer would win.
const QList<NameAliases> &nameAliases()
{
    static const QList<NameAliases> table{
        {u"run_code"_s, {u"python"_s, u"run"_s, u"exec"_s, u"execute"_s, u"code"_s, u"runpython"_s, u"python_exec"_s, u"runcode"_s}},
        {u"edit_file"_s, {u"edit"_s, u"replace"_s, u"modify"_s, u"str_replace"_s, u"apply_patch"_s, u"editfile"_s}},
        {u"write_file"_s, {u"write"_s, u"create"_s, u"createfile"_s, u"newfile"_s, u"save"_s, u"writefile"_s}},
        {u"read_file"_s, {u"read"_s, u"cat"_s, u"open"_s, u"view"_s, u"getfile"_s, u"readfile"_s}},
        {u"list_dir"_s, {u"ls"_s, u"list"_s, u"listdir"_s, u"dir"_s, u"listfiles"_s}},
        {u"glob"_s, {u"find"_s, u"findfiles"_s, u"files"_s}},
        {u"search"_s, {u"grep"_s, u"rg"_s, u"searchfiles"_s, u"ripgrep"_s}},
        {u"bash"_s, {u"shell"_s, u"sh"_s, u"cmd"_s, u"command"_s, u"terminal"_s, u"runbash"_s}},
        {u"multi_edit"_s, {u"multiedit"_s, u"editmany"_s, u"multiedits"_s, u"batch_edit"_s, u"multi_replace"_s}},
        {u"delete_file"_s, {u"delete"_s, u"rm"_s, u"remove"_s, u"del"_s, u"unlink"_s, u"deletefile"_s}},
        {u"move_file"_s, {u"move"_s, u"mv"_s, u"rename"_s, u"movefile"_s, u"renamefile"_s}},
        {u"query_sql"_s, {u"sql"_s, u"duckdb"_s, u"querysql"_s, u"sql_query"_s, u"runsql"_s, u"query_db"_s}},
        {u"install_packages"_s, {u"install"_s, u"pip"_s, u"pip_install"_s, u"installpackages"_s, u"add_packages"_s, u"addpackages"_s}},
        {u"generate_image"_s, {u"image"_s, u"img"_s, u"createimage"_s, u"draw"_s}},
        {u"generate_video"_s, {u"video"_s, u"vid"_s, u"createvideo"_s}},
    };
    return table;
}

// Aliases must be lower case, as coerceArgs lowers the keys it compares with them. Their order is
// a preference: for read_file, "file" is tried before "filename".
const QList<ToolArgAliases> &argAliases()
{
    static const QList<ToolArgAliases> table = [] {
        const QStringList pathAliases{u"file"_s, u"filename"_s, u"filepath"_s, u"file_path"_s};
        const QStringList promptAliases{u"text"_s, u"description"_s, u"desc"_s, u"query"_s};
        return QList<ToolArgAliases>{
            {u"run_code"_s, {{u"code"_s, {u"source"_s, u"script"_s, u"python"_s, u"program"_s, u"snippet"_s, u"content"_s, u"body"_s}}}},
            {u"edit_file"_s,
             {{u"path"_s, pathAliases},
              {u"old_string"_s, {u"old"_s, u"old_str"_s, u"old_text"_s, u"find"_s, u"search"_s, u"target"_s, u"oldstring"_s}},
              {u"new_string"_s, {u"new"_s, u"new_str"_s, u"new_text"_s, u"replace"_s, u"replacement"_s, u"newstring"_s}}}},
            {u"write_file"_s, {{u"path"_s, pathAliases}, {u"content"_s, {u"text"_s, u"code"_s, u"body"_s, u"data"_s, u"contents"_s}}}},
            {u"read_file"_s, {{u"path"_s, pathAliases}}},
            {u"list_dir"_s, {{u"path"_s, {u"dir"_s, u"directory"_s, u"folder"_s, u"file"_s, u"filepath"_s}}}},
            {u"glob"_s, {{u"pattern"_s, {u"glob"_s, u"query"_s, u"pat"_s, u"match"_s}}}},
            {u"search"_s, {{u"query"_s, {u"pattern"_s, u"q"_s, u"text"_s, u"term"_s, u"search"_s}}}},
            {u"bash"_s, {{u"command"_s, {u"cmd"_s, u"cmdline"_s, u"script"_s, u"shell"_s}}}},
            {u"multi_edit"_s, {{u"path"_s, pathAliases}}},
            {u"delete_file"_s, {{u"path"_s, pathAliases + QStringList{u"target"_s}}}},
            {u"move_file"_s,
             {{u"from"_s, {u"source"_s, u"src"_s, u"old"_s, u"old_path"_s, u"oldpath"_s, u"from_path"_s, u"frompath"_s}},
              {u"to"_s, {u"destination"_s, u"dest"_s, u"new"_s, u"new_path"_s, u"newpath"_s, u"to_path"_s, u"topath"_s}}}},
            {u"query_sql"_s, {{u"query"_s, {u"sql"_s, u"q"_s, u"statement"_s, u"sql_query"_s, u"querystring"_s}}}},
            {u"install_packages"_s,
             {{u"packages"_s, {u"package"_s, u"pkgs"_s, u"pkg"_s, u"libraries"_s, u"libs"_s, u"modules"_s, u"deps"_s, u"dependencies"_s}}}},
            {u"generate_image"_s, {{u"prompt"_s, promptAliases}}},
            {u"generate_video"_s, {{u"prompt"_s, promptAliases}}},
        };
    }();
    return table;
}

// Tools without an entry, such as edit_file and move_file, get none from primaryArg.
const QList<std::pair<QString, QString>> &primaryArgs()
{
    static const QList<std::pair<QString, QString>> table{
        {u"run_code"_s, u"code"_s},
        {u"bash"_s, u"command"_s},
        {u"read_file"_s, u"path"_s},
        {u"list_dir"_s, u"path"_s},
        {u"glob"_s, u"pattern"_s},
        {u"search"_s, u"query"_s},
        {u"delete_file"_s, u"path"_s},
        {u"query_sql"_s, u"query"_s},
        {u"generate_image"_s, u"prompt"_s},
        {u"generate_video"_s, u"prompt"_s},
    };
    return table;
}

// Goes from strict to loose: the name itself, then the alias table, then letters and digits alone.
// With search on offer, "Grep" resolves through the table; with read_file on offer, "Read-File"
// misses the first two steps and matches as "readfile".
std::optional<QString> canonicalName(const QString &requested, const QSet<QString> &available)
{
    const QString key = requested.trimmed().toLower();
    if (available.contains(key))
        return key;

    for (const auto &entry : nameAliases()) {
        // An alias counts only for a tool on offer, so "rm" gives none when delete_file is not
        // available, unless another offered name matches it.
        if (!available.contains(entry.tool))
            continue;
        if (key == entry.tool || entry.aliases.contains(key))
            return entry.tool;
    }

    const QString compactKey = lettersAndDigits(key);
    // A name of punctuation alone has an empty compact form, which would otherwise equal that of
    // any offered name without letters or digits.
    if (compactKey.isEmpty())
        return std::nullopt;
    // Sorted so that two offered names with one compact form resolve the same
    // way every run (a set's order changes with the hash seed).
    QStringList offered(available.cbegin(), available.cend());
    offered.sort();
    for (const QString &name : std::as_const(offered)) {
        if (lettersAndDigits(name) == compactKey)
            return name;
    }
    return std::nullopt;
}

// Tries the text unchanged before altering it, so valid JSON keeps its apostrophes. An input of
// {'path': 'a.txt',} fails at first, then gets double quotes and loses the last comma, and parses
// as {"path": "a.txt"}. An object that was cut off before its closing brace is not completed and
// gives none.
std::optional<QJsonObject> repairJSON(const QString &text)
{
    QString candidate = text.trimmed();
    if (candidate.startsWith(u"```"_s)) {
        // The longer marker goes first; removing the plain fence before it would leave the word
        // json behind.
        candidate.remove(u"```json"_s);
        candidate.remove(u"```"_s);
        candidate = candidate.trimmed();
    }

    // Taking the span from the first to the last brace drops any prose around the object, so Args:
    // {"a":1} done is cut to {"a":1}.
    const qsizetype open = candidate.indexOf(u'{');
    const qsizetype close = candidate.lastIndexOf(u'}');
    // A last "}" before the first "{" leaves no span: the text is parsed as it is.
    if (open >= 0 && close > open)
        candidate = candidate.mid(open, close - open + 1);

    if (auto object = parseObject(candidate))
        return object;

    // These changes apply to the whole text, quoted values included, which is why they wait until
    // the strict parse has failed.
    candidate.replace(u'\'', u'"');
    candidate.replace(commaBeforeBrace(), u"}"_s);
    candidate.replace(commaBeforeBracket(), u"]"_s);
    return parseObject(candidate);
}

// Moves values from alias keys to the argument names the tool expects. For read_file,
// {"File":"a.txt"} becomes {"path":"a.txt"}; keys that match no alias stay as they are.
QJsonObject coerceArgs(const QJsonObject &arguments, const QString &tool)
{
    const auto &table = argAliases();
    const auto entry = std::find_if(table.cbegin(), table.cend(), [&](const ToolArgAliases &e) { return e.tool == tool; });
    if (entry == table.cend())
        return arguments;

    QJsonObject result = arguments;
    for (const ArgAliases &argument : entry->arguments) {
        // An argument already given under its proper name wins, and any alias beside it is left in
        // place.
        if (result.contains(argument.argument))
            continue;
        for (const QString &alias : argument.aliases) {
            // Read anew each time because result changes as keys are renamed: a key used for one
            // argument cannot be found for the next. The list is a copy, so found stays valid
            // through the insert and remove below.
            const QStringList keys = result.keys();
            const auto found = std::find_if(keys.cbegin(), keys.cend(), [&](const QString &k) { return k.toLower() == alias; });
            if (found == keys.cend())
                continue;
            result.insert(argument.argument, result.value(*found));
            result.remove(*found);
            // One alias is enough; going on would let a later alias overwrite the value just set.
            break;
        }
    }
    return result;
}

std::optional<QString> primaryArg(const QString &tool)
{
    for (const auto &[name, argument] : primaryArgs()) {
        if (name == tool)
            return argument;
    }
    return std::nullopt;
}

QString compactJSON(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<SanitizedCall> sanitize(const QString &name, const QString &arguments, const QSet<QString> &available)
{
    const auto tool = canonicalName(name, available);
    if (!tool)
        return std::nullopt;
    // Arguments beyond repair do not reject the call; they are written out as {}. With read_file
    // on offer, "cat" with {'file': 'a.txt',} comes out as read_file with {"path":"a.txt"}.
    const QJsonObject object = coerceArgs(repairJSON(arguments).value_or(QJsonObject{}), *tool);
    return SanitizedCall{.name = *tool, .arguments = compactJSON(object)};
}

} // namespace pellox::ToolSanitizer
