/*
 * Follows a local model folder from absent to usable: where it is looked for, which folder wins,
 * what status is reported and how a download fills it. The fixture points the data folder at a
 * temporary workspace, so the tests create model folders there instead of touching real ones.
 * Status depends on two separate things, a folder with a model and an engine in the shared
 * MLXRuntime, and the tests switch them independently. The download test talks to a loopback
 * server that plays the model hub.
 */
#include "MLXKit/MLXRuntime.h"
#include "ModelKit/MLXModel.h"
#include "ModelKit/MLXModelProvider.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"
#include "support/mlx/FakeEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;
using Status = MLXModel::Status;

namespace {

// A private data folder, no override, and the runtime with or without an engine.
class MLXModelTest : public ::testing::Test {
protected:
    // The runtime comes with its built-in engine: each test plugs one in itself.
    void SetUp() override { MLXRuntime::shared().setModelFactory(nullptr); }
    void TearDown() override { MLXRuntime::shared().setModelFactory(nullptr); }
    void plugEngine() { MLXRuntime::shared().setModelFactory(std::make_shared<FakeEngine>()); }

    // Declared before the environment guards because dataHome is initialised from its root.
    TempWorkspace home;
    ScopedEnv dataHome{"XDG_DATA_HOME", home.root().toUtf8()};
    ScopedEnv noOverride{"PELLOX_MLX_MODEL_DIR", ""};

    void clearOverride() { qunsetenv("PELLOX_MLX_MODEL_DIR"); }
    QString downloaded() const { return home.path(u"pellox/hub/models/mlx-community/Qwen3-4B-Instruct-2507-4bit"_s); }
    // The Hugging Face cache layout: the slash of the repository id turns into a double dash, and
    // the snapshot folder carries the commit hash.
    QString companion() const
    {
        return home.path(u"Quintarn/models/models--mlx-community--Qwen3-4B-Instruct-2507-4bit/snapshots/"
                         "50d427756c6b1b2fe0c0a10f67fbda1fc8e82c1b"_s);
    }
};

// The callback holds a shared pointer, so the list outlives the coroutine, and progress is a local
// of the coroutine frame, so it stays valid until the download has finished.
QCoro::Task<QString> downloadWith(std::shared_ptr<QList<double>> fractions)
{
    std::function<void(double)> progress = [fractions](double f) { fractions->append(f); };
    co_return co_await MLXModel::download(progress);
}

} // namespace

TEST_F(MLXModelTest, NamesItsFolders)
{
    EXPECT_EQ(MLXModel::hubBase(), home.path(u"pellox/hub"_s));
    EXPECT_EQ(MLXModel::downloadedDirectory(), downloaded());
    EXPECT_EQ(MLXModel::companionCacheSnapshot(), companion());
}

TEST_F(MLXModelTest, StatusFollowsTheFoldersAndTheRuntime)
{
    clearOverride();
    EXPECT_EQ(MLXModel::defaultDirectory(), std::nullopt);
    EXPECT_EQ(MLXModel::status(), Status::notDownloaded);
    // An engine without model files changes nothing.
    plugEngine();
    EXPECT_EQ(MLXModel::status(), Status::notDownloaded);
    EXPECT_EQ(MLXModel::readyProvider(512), nullptr);

    // Only in the companion application's cache, at the pinned commit.
    writeModelFolder(home, companion().mid(home.root().size() + 1));
    EXPECT_EQ(MLXModel::defaultDirectory(), companion());
    EXPECT_EQ(MLXModel::status(), Status::ready);

    // Our own download comes first.
    writeModelFolder(home, downloaded().mid(home.root().size() + 1));
    // The companion folder still exists here, so this shows which of the two wins.
    EXPECT_EQ(MLXModel::defaultDirectory(), downloaded());
    const auto provider = MLXModel::readyProvider(512);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->directory(), downloaded());
    EXPECT_EQ(provider->displayName(), u"mlx (local)"_s);
    EXPECT_EQ(provider->maxTokens(), 512);
    EXPECT_EQ(provider->id(), ProviderID::mlx());
    EXPECT_EQ(provider->capabilities(), (Capabilities{.toolCalling = true, .vision = false, .contextWindow = 32768}));

    // Files without the runtime.
    MLXRuntime::shared().setModelFactory(nullptr);
    EXPECT_EQ(MLXModel::status(), Status::needsRuntime);
    EXPECT_EQ(MLXModel::readyProvider(512), nullptr);
}

TEST_F(MLXModelTest, AnOverrideIsUsedAsGivenButNotReportedReadyWithoutAModel)
{
    plugEngine();
    // writeModelFolder takes a path relative to the workspace, hence the cut: the root and the
    // slash after it are removed from the absolute path.
    writeModelFolder(home, downloaded().mid(home.root().size() + 1));
    const QString elsewhere = writeModelFolder(home, u"elsewhere"_s);
    {
        const ScopedEnv override("PELLOX_MLX_MODEL_DIR", elsewhere.toUtf8());
        EXPECT_EQ(MLXModel::defaultDirectory(), elsewhere);
        EXPECT_EQ(MLXModel::status(), Status::ready);
        EXPECT_EQ(MLXModel::readyProvider(64)->directory(), elsewhere);
    }
    // A wrong override does not fall back to the downloaded model that is still present: the
    // folder is returned as given, and status is what tells that it can't be used.
    const ScopedEnv missing("PELLOX_MLX_MODEL_DIR", home.path(u"no/such/folder"_s).toUtf8());
    EXPECT_EQ(MLXModel::defaultDirectory(), home.path(u"no/such/folder"_s));
    EXPECT_EQ(MLXModel::status(), Status::notDownloaded);
    EXPECT_EQ(MLXModel::readyProvider(64), nullptr);
}

TEST_F(MLXModelTest, DownloadsThePinnedRevisionIntoTheHubFolder)
{
    clearOverride();
    LoopbackHttpServer hub;
    const ScopedEnv endpoint("HF_ENDPOINT", hub.url(u""_s).toString().toUtf8());
    TempWorkspace files;
    const QString source = writeModelFolder(files, u"repo"_s);
    const QString repo = MLXModel::repoID.toString();
    const QString revision = MLXModel::pinnedRevision.toString();
    QJsonArray siblings;
    for (const QString &name : QDir(source).entryList(QDir::Files)) {
        siblings.append(QJsonObject{{u"rfilename"_s, name}, {u"size"_s, double(QFileInfo(source + u'/' + name).size())}});
        // Each file is served at the path of the pinned revision, and the listing below names the
        // same files with their sizes.
        hub.route(("/" + repo + "/resolve/" + revision + "/" + name).toUtf8(), ScriptedResponse::file(source + u'/' + name));
    }
    hub.route(("/api/models/" + repo + "/revision/" + revision).toUtf8(),
              ScriptedResponse::json(200, QJsonDocument(QJsonObject{{u"sha"_s, revision}, {u"siblings"_s, siblings}}).toJson()));

    auto fractions = std::make_shared<QList<double>>();
    EXPECT_EQ(runTask(downloadWith(fractions)), downloaded());
    EXPECT_EQ(fractions->last(), 1.0);
    EXPECT_EQ(MLXModel::defaultDirectory(), downloaded());
    // No engine is plugged in here, so a complete download ends in needsRuntime and not in ready.
    EXPECT_EQ(MLXModel::status(), Status::needsRuntime);
    // An exact count makes a repeated or extra request fail, and the loop then makes sure that
    // each path names the pinned commit rather than a movable branch.
    EXPECT_EQ(hub.requests().size(), 4);
    for (const RecordedRequest &request : hub.requests())
        EXPECT_TRUE(request.path.contains(revision.toUtf8())) << request.path.toStdString();
}
