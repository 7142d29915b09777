/*
 * Finds the executables of MCP servers and builds the environment they start in. The lookup
 * folders and a child's PATH both begin with the same leading folders, so what is found by name
 * here is normally found under the same name inside the child. The instance for the process is
 * computed once and then shared, while a child's environment is put together anew on each call.
 */
#include "MCPKit/MCPEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Folders that lead every search and every child's PATH.
QStringList leadingFolders(const QString &home)
{
    // System folders come first, so a system-wide runtime wins over one from a version manager
    // under the home folder.
    QStringList folders{u"/usr/local/bin"_s, u"/usr/bin"_s, u"/bin"_s};
    for (const QString &sub : {u".local/bin"_s, u".volta/bin"_s, u".asdf/shims"_s, u".local/share/mise/shims"_s,
                               u".nodenv/shims"_s, u".pyenv/shims"_s, u".cargo/bin"_s})
        folders.append(home + u'/' + sub);
    return folders;
}

// Keeps the first of equal entries, so order is priority: /a, /b, /a becomes /a, /b. Empty entries
// go too, since an empty PATH entry would mean the current folder.
QStringList withoutDuplicates(const QStringList &folders)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString &folder : folders) {
        if (folder.isEmpty() || seen.contains(folder))
            continue;
        seen.insert(folder);
        result.append(folder);
    }
    return result;
}

// The file check matters because folders usually carry the execute bit as well.
bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Keys of the model services' accounts: a server is someone else's code and
// has no business with them.
const QStringList &backendKeyVariables()
{
    static const QStringList keys{u"OPENROUTER_API_KEY"_s, u"OPENAI_API_KEY"_s, u"ANTHROPIC_API_KEY"_s,
                                  u"GEMINI_API_KEY"_s, u"AI_GATEWAY_API_KEY"_s};
    return keys;
}

MCPEnv::Environment processEnvironment()
{
    MCPEnv::Environment env;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &key : system.keys())
        env.insert(key, system.value(key));
    return env;
}

} // namespace

MCPEnv MCPEnv::forUser(const QString &home, const QString &pathVariable)
{
    // Never the private Python environment: sandboxed commands may write it,
    // and a server runs outside the sandbox.
    QStringList folders = leadingFolders(home);
    folders.append(pathVariable.split(u':'));
    return MCPEnv{.searchPaths = withoutDuplicates(folders)};
}

const MCPEnv &MCPEnv::live()
{
    // Made once, so a later change of PATH in this process is not seen.
    static const MCPEnv instance = forUser(QDir::homePath(), qEnvironmentVariable("PATH"));
    return instance;
}

const QSet<QString> &MCPEnv::allowedRuntimeNames()
{
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const Runtime runtime : RawValue::all<Runtime>())
            set.insert(toString(runtime));
        set.insert(u"python3"_s);
        return set;
    }();
    return names;
}

std::optional<QString> MCPEnv::resolveCommand(const QString &command) const
{
    // An absolute path is taken or refused as it stands, with no search by its base name.
    if (command.startsWith(u'/'))
        return isExecutableFile(command) ? std::optional(command) : std::nullopt;

    if (const auto runtime = RawValue::find<Runtime>(command)) {
        QStringList names{command};
        if (*runtime == Runtime::python)
            names.append(u"python3"_s);
        // Folders are the outer loop: a python3 in an earlier folder beats a python in a later
        // one, and python wins within one folder.
        for (const QString &folder : searchPaths) {
            for (const QString &name : names) {
                const QString candidate = folder + u'/' + name;
                if (isExecutableFile(candidate))
                    return candidate;
            }
        }
    }
    for (const QString &folder : searchPaths) {
        const QString candidate = folder + u'/' + command;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

MCPEnv::Environment MCPEnv::childEnv(const Environment &given)
{
    return childEnv(given, processEnvironment(), QDir::homePath());
}

// Order matters: `given` goes in last, so a PATH there replaces the composed one whole, and a key
// variable removed from `base` can be set again on purpose.
MCPEnv::Environment MCPEnv::childEnv(const Environment &given, const Environment &base, const QString &home)
{
    Environment env = base;
    for (const QString &key : backendKeyVariables())
        env.remove(key);
    QStringList path = leadingFolders(home);
    // A missing PATH splits into one empty entry, which is dropped below.
    path.append(base.value(u"PATH"_s).split(u':'));
    env.insert(u"PATH"_s, withoutDuplicates(path).join(u':'));
    if (!env.contains(u"HOME"_s))
        env.insert(u"HOME"_s, home);
    for (auto it = given.begin(); it != given.end(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

} // namespace pellox
