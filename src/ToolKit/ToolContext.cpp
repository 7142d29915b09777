#include "ToolKit/ToolContext.h"

#include "ToolKit/ToolContainmentError.h"

#include <QDir>
#include <QFile>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace pellox {

namespace {

constexpr int kMaxLinkExpansions = 40; // the kernel's own limit (ELOOP)

QString parentOf(const QString &location)
{
    const auto slash = location.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : location.left(slash);
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool isLexicallyWithin(const QString &location, const QString &folder)
{
    if (location == folder)
        return true;
    return location.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

std::optional<QByteArray> readLink(const QByteArray &path)
{
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    const auto length = ::readlink(path.constData(), buffer.data(), buffer.size());
    if (length < 0 || length >= buffer.size())
        return std::nullopt;
    buffer.truncate(length);
    return buffer;
}

// An absolute path whose first component is "Users" or "home" names someone's
// home and is never taken as meant relative to the workspace.
bool isAbsoluteHomePath(const QString &path)
{
    qsizetype start = 0;
    while (start < path.size() && path.at(start) == QLatin1Char('/'))
        ++start;
    const auto end = path.indexOf(QLatin1Char('/'), start);
    const auto first = path.mid(start, end < 0 ? -1 : end - start);
    return first == QLatin1String("Users") || first == QLatin1String("home");
}

} // namespace

ToolContext::ToolContext(QString workingDirectory, std::optional<QString> root, bool allowOutsideRoot,
                         QStringList readOnlyRoots, std::optional<QString> sandboxProfile,
                         QMap<QString, QString> extraEnv)
    : workingDirectory(workingDirectory)
    , root(root.value_or(workingDirectory))
    , allowOutsideRoot(allowOutsideRoot)
    , readOnlyRoots(std::move(readOnlyRoots))
    , sandboxProfile(std::move(sandboxProfile))
    , extraEnv(std::move(extraEnv))
{
}

QString ToolContext::resolve(const QString &path) const
{
    if (path.startsWith(QLatin1Char('/')))
        return path;
    return joined(workingDirectory, path);
}

QString ToolContext::standardized(const QString &location)
{
    QString clean = QDir::cleanPath(location);
    // cleanPath keeps ".." that climb above "/"; the file system treats them as "/".
    while (clean == QLatin1String("/..") || clean.startsWith(QLatin1String("/../")))
        clean = clean.size() == 3 ? QStringLiteral("/") : clean.mid(3);
    return clean;
}

std::optional<QString> ToolContext::realPath(const QString &location)
{
    QString absolute = standardized(location);
    if (!absolute.startsWith(QLatin1Char('/')))
        absolute = standardized(joined(QDir::currentPath(), absolute));

    QStringList pending = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = QStringLiteral("/"); // always free of links while `missing` is false
    bool missing = false;
    int expansions = 0;
    while (!pending.isEmpty()) {
        const QString component = pending.takeFirst();
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            current = parentOf(current);
            continue;
        }
        const QString next = joined(current, component);
        if (missing) {
            current = next;
            continue;
        }
        const QByteArray encoded = QFile::encodeName(next);
        struct stat status;
        if (::lstat(encoded.constData(), &status) != 0) {
            // Nothing below a missing component exists: the rest is taken as written.
            missing = true;
            current = next;
            continue;
        }
        if (!S_ISLNK(status.st_mode)) {
            current = next;
            continue;
        }
        // Follow the link whether or not its target exists: a write through a
        // dangling link creates the target, so the target is what is judged.
        if (++expansions > kMaxLinkExpansions)
            return std::nullopt;
        const auto target = readLink(encoded);
        if (!target)
            return std::nullopt;
        const QString targetPath = QFile::decodeName(*target);
        if (targetPath.startsWith(QLatin1Char('/')))
            current = QStringLiteral("/");
        pending = targetPath.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
    }
    return current;
}

bool ToolContext::isContained(const QString &location, const QString &folder)
{
    const QString lexicalLocation = standardized(location);
    const QString lexicalFolder = standardized(folder);
    if (!isLexicallyWithin(lexicalLocation, lexicalFolder))
        return false;
    const auto realLocation = realPath(lexicalLocation);
    const auto realFolder = realPath(lexicalFolder);
    return realLocation && realFolder && isLexicallyWithin(*realLocation, *realFolder);
}

QString ToolContext::resolveContained(const QString &path) const
{
    const QString candidate = standardized(resolve(path));
    if (allowOutsideRoot)
        return candidate;
    if (isContained(candidate, root))
        return candidate;
    // A model often writes workspace paths as "/src/main.c": when that absolute
    // location is not inside the workspace, take it as meant relative to the root.
    if (path.startsWith(QLatin1Char('/')) && !isAbsoluteHomePath(path)) {
        qsizetype start = 0;
        while (start < path.size() && path.at(start) == QLatin1Char('/'))
            ++start;
        const QString rerooted = standardized(joined(root, path.mid(start)));
        if (isContained(rerooted, root))
            return rerooted;
    }
    throw ToolContainmentError::outsideWorkspace(candidate, standardized(root));
}

QString ToolContext::resolveReadable(const QString &path) const
{
    const QString candidate = standardized(resolve(path));
    for (const QString &folder : readOnlyRoots) {
        if (isContained(candidate, folder))
            return candidate;
    }
    return resolveContained(path);
}

} // namespace pellox
