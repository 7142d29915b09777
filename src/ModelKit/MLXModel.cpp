/*
 * Locates the on-device model's files, fetches them and builds a provider for them.
 * defaultDirectory() picks the folder, and status() and readyProvider() both combine it with the
 * runtime check. Nothing is cached, so a finished download or a changed variable shows on the next
 * call.
 */
#include "ModelKit/MLXModel.h"

#include "MLXKit/HubClient.h"
#include "MLXKit/MLXRuntime.h"
#include "ModelKit/MLXModelProvider.h"
#include "Support/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace pellox::MLXModel {

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> overrideDirectory()
{
    // A variable set to an empty value still counts as set, so the other folders are not tried.
    if (!qEnvironmentVariableIsSet(overrideVariable))
        return std::nullopt;
    return qEnvironmentVariable(overrideVariable);
}

} // namespace

QString hubBase()
{
    return Paths::userDataDir() + u"/hub"_s;
}

QString downloadedDirectory()
{
    return hubBase() + u"/models/"_s + repoID.toString();
}

QString companionCacheSnapshot()
{
    // The hub cache layout: "models--" plus the repository with "/" as "--", then the snapshot by commit.
    const QString cacheName = u"models--"_s + repoID.toString().replace(u'/', u"--"_s);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Quintarn/models/"_s + cacheName
        + u"/snapshots/"_s + pinnedRevision.toString();
}

bool hasSnapshot(const QString &directory)
{
    // isFile() follows symbolic links, so a link to a missing file counts as absent.
    return QFileInfo(QDir(directory).filePath(u"config.json"_s)).isFile();
}

std::optional<QString> defaultDirectory()
{
    // A relative override is taken from the current directory: "../models" in /work/app gives
    // /work/models.
    if (const auto path = overrideDirectory())
        return QDir::cleanPath(QDir::current().absoluteFilePath(*path));
    if (hasSnapshot(downloadedDirectory()))
        return downloadedDirectory();
    if (hasSnapshot(companionCacheSnapshot()))
        return companionCacheSnapshot();
    return std::nullopt;
}

bool isRuntimeReady()
{
    return MLXRuntime::shared().hasEngine();
}

Status status()
{
    const auto directory = defaultDirectory();
    // The second test matters for the override, which defaultDirectory() returns unchecked. Files
    // are tested before the runtime, so with both missing the answer is notDownloaded.
    if (!directory || !hasSnapshot(*directory))
        return Status::notDownloaded;
    return isRuntimeReady() ? Status::ready : Status::needsRuntime;
}

QCoro::Task<QString> download(std::function<void(double)> progress)
{
    // client lives in the coroutine frame and so outlasts the awaited snapshot.
    const HubClient client({.downloadBase = hubBase()});
    co_return co_await client.snapshot(repoID.toString(), pinnedRevision.toString(), {}, std::move(progress));
}

std::shared_ptr<const MLXModelProvider> readyProvider(int maxTokens)
{
    if (!isRuntimeReady())
        return nullptr;
    // Looked up once, so the folder tested is the one the provider gets.
    const auto directory = defaultDirectory();
    if (!directory || !hasSnapshot(*directory))
        return nullptr;
    return std::make_shared<const MLXModelProvider>(*directory, u"mlx (local)"_s, maxTokens);
}

} // namespace pellox::MLXModel
