#pragma once

#include "Support/RawValue.h"

#include <QCoroTask>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

class MLXModelProvider;

// The one language model the system runs on the user's own machine: where its
// files are found or downloaded to, and whether it can run.
namespace MLXModel {

inline constexpr QStringView repoID = u"mlx-community/Qwen3-4B-Instruct-2507-4bit";
// The commit of repoID that is downloaded and that the companion cache holds.
inline constexpr QStringView pinnedRevision = u"50d427756c6b1b2fe0c0a10f67fbda1fc8e82c1b";
// The environment variable naming a model folder to use instead.
inline constexpr const char *overrideVariable = "PELLOX_MLX_MODEL_DIR";

enum class Status {
    // Model files and runtime present.
    ready,
    // Model files present, no runtime engine.
    needsRuntime,
    // No model folder found.
    notDownloaded,
};

// `$XDG_DATA_HOME/pellox/hub`: where downloads land.
QString hubBase();
// `hubBase()/models/<repoID>`.
QString downloadedDirectory();
// A companion application's hub cache snapshot of repoID at pinnedRevision,
// under `$XDG_DATA_HOME/Quintarn/models`.
QString companionCacheSnapshot();

// The model folder to use: the override when set (unchecked), else the
// downloaded snapshot, else the companion cache's, when they hold config.json.
std::optional<QString> defaultDirectory();
// Whether `directory` holds config.json.
bool hasSnapshot(const QString &directory);
// Whether an engine is plugged into the on-device runtime.
bool isRuntimeReady();
// Evaluated anew on every call. An override naming a folder without
// config.json reads as not downloaded: it could never load.
Status status();

// Downloads repoID at pinnedRevision into downloadedDirectory(), resuming what
// an earlier attempt left; `progress` gets the completed fraction. Returns the
// model folder; throws the hub client's HubError.
QCoro::Task<QString> download(std::function<void(double)> progress);

// A provider for the model when it is usable now, else null. Loads nothing.
std::shared_ptr<const MLXModelProvider> readyProvider(int maxTokens);

} // namespace MLXModel

constexpr CaseTexts<MLXModel::Status, 3> rawValues(MLXModel::Status)
{
    return {{
        {MLXModel::Status::ready, u"ready"},
        {MLXModel::Status::needsRuntime, u"needsRuntime"},
        {MLXModel::Status::notDownloaded, u"notDownloaded"},
    }};
}

} // namespace pellox
