#include "ToolKit/ToolContext.h"

#include "ToolKit/ToolContainmentError.h"

#include "Support/Paths.h"

#include <QDir>
#include <QFile>

namespace pellox {

namespace {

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

bool isWithinBytes(const QByteArray &location, const QByteArray &folder)
{
    if (location == folder)
        return true;
    return location.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

// `location` relative to `folder`, which holds it lexically (both standardised).
QByteArray relativeBytes(const QString &location, const QString &folder)
{
    if (location == folder)
        return QByteArray();
    return QFile::encodeName(location.mid(folder.endsWith(QLatin1Char('/')) ? folder.size() : folder.size() + 1));
}

// Runs a file operation beneath `placement`'s folder; a path that leads out of
// it at this moment is the same refusal the check would have made.
template <typename Operation>
auto heldInside(const ToolContext::Placement &placement, Operation operation)
{
    try {
        return operation();
    } catch (const OutsideRootError &) {
        throw ToolContainmentError::outsideWorkspace(placement.location, placement.folder.folder());
    }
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

ToolContext::ToolContext(QString workingDirectory)
    : ToolContext(std::move(workingDirectory), Options{})
{
}

ToolContext::ToolContext(QString workingDirectory, Options options)
    : workingDirectory(workingDirectory)
    , root(options.root.value_or(workingDirectory))
    , allowOutsideRoot(options.allowOutsideRoot)
    , readOnlyRoots(std::move(options.readOnlyRoots))
    , sandboxProfile(std::move(options.sandboxProfile))
    , extraEnv(std::move(options.extraEnv))
    , cancel(std::move(options.cancel))
    , redactOutput(std::move(options.redactOutput))
{
}

bool ToolContext::operator==(const ToolContext &other) const
{
    return workingDirectory == other.workingDirectory && root == other.root
        && allowOutsideRoot == other.allowOutsideRoot && readOnlyRoots == other.readOnlyRoots
        && sandboxProfile == other.sandboxProfile && extraEnv == other.extraEnv;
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
    const auto real = Paths::realPath(QFile::encodeName(absolute));
    if (!real)
        return std::nullopt;
    return QFile::decodeName(*real);
}

bool ToolContext::isContained(const QString &location, const QString &folder)
{
    const QString lexicalLocation = standardized(location);
    const QString lexicalFolder = standardized(folder);
    if (!isLexicallyWithin(lexicalLocation, lexicalFolder))
        return false;
    // Judged on bytes: a name that is not UTF-8 must not be decoded into one
    // that means something else.
    const auto realLocation = Paths::realPath(QFile::encodeName(lexicalLocation));
    const auto realFolder = Paths::realPath(QFile::encodeName(lexicalFolder));
    return realLocation && realFolder && isWithinBytes(*realLocation, *realFolder);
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

ToolContext::Placement ToolContext::placeContained(const QString &path) const
{
    const QString location = resolveContained(path);
    if (allowOutsideRoot)
        return Placement{BeneathRoot::unconfined(), QFile::encodeName(location), location};
    const QString folder = standardized(root);
    return Placement{BeneathRoot(folder), relativeBytes(location, folder), location};
}

ToolContext::Placement ToolContext::placeReadable(const QString &path) const
{
    const QString candidate = standardized(resolve(path));
    for (const QString &folder : readOnlyRoots) {
        if (isContained(candidate, folder)) {
            const QString standardFolder = standardized(folder);
            return Placement{BeneathRoot(standardFolder), relativeBytes(candidate, standardFolder), candidate};
        }
    }
    return placeContained(path);
}

FileDescriptor ToolContext::openForReading(const QString &path) const
{
    const Placement placement = placeReadable(path);
    return heldInside(placement, [&] { return placement.folder.openForReading(placement.relative); });
}

FileDescriptor ToolContext::openForWriting(const QString &path) const
{
    const Placement placement = placeContained(path);
    return heldInside(placement, [&] {
        const auto slash = placement.relative.lastIndexOf('/');
        if (slash > 0)
            placement.folder.createFolders(placement.relative.left(slash));
        return placement.folder.openForWriting(placement.relative);
    });
}

void ToolContext::createFolders(const QString &path) const
{
    const Placement placement = placeContained(path);
    heldInside(placement, [&] { placement.folder.createFolders(placement.relative); });
}

void ToolContext::move(const QString &from, const QString &to) const
{
    const Placement source = placeContained(from);
    const Placement destination = placeContained(to);
    heldInside(destination, [&] {
        const auto slash = destination.relative.lastIndexOf('/');
        if (slash > 0)
            destination.folder.createFolders(destination.relative.left(slash));
    });
    heldInside(source, [&] {
        source.folder.rename(source.relative, destination.relative, BeneathRoot::ExistingTarget::refuse);
    });
}

void ToolContext::remove(const QString &path) const
{
    const Placement placement = placeContained(path);
    heldInside(placement, [&] { placement.folder.remove(placement.relative); });
}

} // namespace pellox
