/*
 * Decides which folders are searched for the agents' programs and builds the environment for their
 * processes. The search list is gathered from fixed folders, per-user folders, Node version
 * managers and PATH, then kept once by live; find returns the first match in that order. The
 * children's PATH is shorter, holding only the fixed folders and the application's own PATH.
 */
#include "ExternalAgentKit/ExternalAgentEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSet>
#include <QVersionNumber>
#include <algorithm>
#include <pwd.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// The home folder in the user database, which a changed HOME does not move.
QString recordedHome()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system names no limit, so a fixed size stands in.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    // getpwuid_r returns 0 even when the user has no entry and then leaves found null, so both are
    // tested. The pw_dir text lies inside buffer and is copied into the QString before buffer is
    // destroyed.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return QString::fromLocal8Bit(found->pw_dir);
    return QDir::homePath();
}

QStringList pathEntries()
{
    if (!qEnvironmentVariableIsSet("PATH"))
        return {};
    // Empty entries are dropped, so "/a::/b" gives /a and /b. A shell would read the empty one as
    // the current directory.
    return qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts);
}

// Node installed through nvm lives in a folder per version; newest first, so
// the program of the most recent Node wins.
QStringList nvmFolders(const QString &home)
{
    const QDir versions(home + u"/.nvm/versions/node"_s);
    QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compares version numbers, not text: v20.10.0 sorts before v20.9.0, which a text sort would
    // reverse. The leading v is removed because QVersionNumber reads digits from the start.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QVersionNumber::fromString(a.mid(a.startsWith(u'v') ? 1 : 0))
            > QVersionNumber::fromString(b.mid(b.startsWith(u'v') ? 1 : 0));
    });
    QStringList folders;
    for (const QString &name : std::as_const(names))
        folders << versions.filePath(name) + u"/bin"_s;
    return folders;
}

} // namespace

const QStringList &ExternalAgentEnv::extraPaths()
{
    static const QStringList paths{u"/usr/local/bin"_s, u"/usr/bin"_s, u"/bin"_s};
    return paths;
}

const ExternalAgentEnv &ExternalAgentEnv::live()
{
    // Initialised on first use, so later changes to PATH or NVM_BIN do not alter the search list.
    // childEnv reads the current environment on each call.
    static const ExternalAgentEnv env{.searchPaths = defaultSearchPaths()};
    return env;
}

// The first occurrence keeps its place, because position decides which folder wins a lookup. Paths
// are compared as text, so /usr/bin and /usr/bin/ count as two.
QStringList ExternalAgentEnv::dedup(const QStringList &paths)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString &path : paths) {
        if (!seen.contains(path)) {
            seen.insert(path);
            kept << path;
        }
    }
    return kept;
}

QStringList ExternalAgentEnv::defaultSearchPaths()
{
    const QString home = recordedHome();
    QStringList paths = extraPaths();
    paths << home + u"/.local/bin"_s;
    // npm's global installs: the configured prefix, else the usual user prefix.
    if (const QString prefix = qEnvironmentVariable("NPM_CONFIG_PREFIX"); !prefix.isEmpty())
        paths << prefix + u"/bin"_s;
    paths << home + u"/.npm-global/bin"_s;
    // Node version managers.
    if (const QString nvmBin = qEnvironmentVariable("NVM_BIN"); !nvmBin.isEmpty())
        paths << nvmBin;
    paths << nvmFolders(home);
    paths << home + u"/.volta/bin"_s << home + u"/.local/share/fnm/aliases/default/bin"_s
          << home + u"/.asdf/shims"_s << home + u"/.local/share/mise/shims"_s;
    // PATH comes last, so a program in one of the folders above wins over one of the same name
    // found only through PATH.
    paths << pathEntries();
    return dedup(paths);
}

std::optional<QString> ExternalAgentEnv::find(const QString &name) const
{
    for (const QString &folder : searchPaths) {
        const QString candidate = folder + u'/' + name;
        const QFileInfo info(candidate);
        // A directory can also pass the X_OK test, so isFile is needed to rule it out.
        if (info.isFile() && ::access(QFile::encodeName(candidate).constData(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

QString ExternalAgentEnv::homeDirectory() const
{
    if (qEnvironmentVariableIsSet("HOME"))
        return qEnvironmentVariable("HOME");
    return recordedHome();
}

QString ExternalAgentEnv::augmentedPATH() const
{
    return dedup(extraPaths() + pathEntries()).join(u':');
}

QMap<QString, QString> ExternalAgentEnv::childEnv() const
{
    QMap<QString, QString> env;
    const QProcessEnvironment current = QProcessEnvironment::systemEnvironment();
    for (const QString &key : current.keys())
        env.insert(key, current.value(key));
    // Must follow the copy loop, so that it replaces the inherited PATH.
    env.insert(u"PATH"_s, augmentedPATH());
    if (!env.contains(u"HOME"_s))
        env.insert(u"HOME"_s, homeDirectory());
    return env;
}

} // namespace pellox
