// The on-device model's download from the settings window, against a fake
// model hub on a loopback server, into a private data folder.
#include "AppModel/Settings/ModelDownloader.h"
#include "AppModel/Settings/SettingsViewModel.h"
#include "MLXKit/CpuEngine.h"
#include "MLXKit/MLXRuntime.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;
using Block = ModelDownloader::Block;
using Status = MLXModel::Status;

namespace {

// The pinned revision of the on-device model, served from a folder of small files.
struct FakeHub {
    TempWorkspace files;
    LoopbackHttpServer server;
    QJsonArray siblings;

    QByteArray resolvePath(const QString &name) const
    {
        return ("/" + MLXModel::repoID.toString() + "/resolve/" + MLXModel::pinnedRevision.toString() + "/" + name)
            .toUtf8();
    }
    void add(const QString &name, const QByteArray &contents, std::optional<ScriptedResponse> response = {})
    {
        const QString path = files.write(name, contents);
        server.route(resolvePath(name), response.value_or(ScriptedResponse::file(path)));
        siblings.append(QJsonObject{{u"rfilename"_s, name}, {u"size"_s, double(contents.size())}});
    }
    void publish()
    {
        const QString revision = MLXModel::pinnedRevision.toString();
        server.route(("/api/models/" + MLXModel::repoID.toString() + "/revision/" + revision).toUtf8(),
                     ScriptedResponse::json(200, QJsonDocument(QJsonObject{{u"sha"_s, revision},
                                                                           {u"siblings"_s, siblings}})
                                                     .toJson()));
    }
    int listings() const
    {
        int count = 0;
        for (const RecordedRequest &request : server.requests())
            count += request.path.startsWith("/api/models/");
        return count;
    }
};

class ModelDownloaderTest : public ::testing::Test {
protected:
    void TearDown() override { MLXRuntime::shared().setModelFactory(std::make_shared<const CpuEngine>()); }

    TempWorkspace data;
    ScopedEnv dataHome{"XDG_DATA_HOME", data.root().toUtf8()};
    ScopedEnv noOverride{"PELLOX_MLX_MODEL_DIR", std::nullopt};
    FakeHub hub;
    ScopedEnv endpoint{"HF_ENDPOINT", hub.server.url(u""_s).toString().toUtf8()};
    const QByteArray config = R"({"model_type": "qwen3"})";
};

TEST_F(ModelDownloaderTest, ProgressLabelsKeepTheWholePercent)
{
    const struct {
        double progress;
        QString label;
    } cases[] = {{0, u"Downloading… 0%"_s},   {0.5, u"Downloading… 50%"_s}, {1.0, u"Downloading… 100%"_s},
                 {0.999, u"Downloading… 99%"_s}, {-0.1, u"Downloading… 0%"_s}};
    for (const auto &c : cases)
        EXPECT_EQ(ModelDownloader::progressLabel(c.progress), c.label) << c.progress;
    EXPECT_EQ(ModelDownloader::messageAfterDownload(Status::ready), u"Ready."_s);
    EXPECT_EQ(ModelDownloader::messageAfterDownload(Status::needsRuntime),
              u"Downloaded — the on-device runtime is still needed (below)."_s);
    EXPECT_EQ(ModelDownloader::messageAfterDownload(Status::notDownloaded),
              u"Download didn't complete — try again."_s);
}

TEST_F(ModelDownloaderTest, ADownloadWithTheRuntimeEndsReadyWithProgressToTheEnd)
{
    hub.add(u"config.json"_s, config);
    hub.add(u"model.safetensors"_s, QByteArray(256 * 1024, 'w'));
    hub.publish();
    ModelDownloader downloader;
    EXPECT_EQ(downloader.status(), Status::notDownloaded);
    EXPECT_EQ(downloader.block(), Block::downloadButton);
    EXPECT_EQ(downloader.outcomeLine(), QString()) << "an empty message shows no line";
    QList<double> seen;
    QObject::connect(&downloader, &ModelDownloader::changed, [&] { seen.append(downloader.progress()); });

    runTask(downloader.download());
    EXPECT_FALSE(downloader.isDownloading());
    EXPECT_EQ(downloader.status(), Status::ready);
    EXPECT_EQ(downloader.block(), Block::ready);
    EXPECT_EQ(downloader.message(), u"Ready."_s);
    EXPECT_EQ(downloader.outcomeLine(), u"Ready."_s);
    ASSERT_TRUE(test::eventually([&] { return downloader.progress() == 1.0; }));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(QFileInfo(MLXModel::downloadedDirectory() + u"/config.json"_s).isFile());
}

TEST_F(ModelDownloaderTest, WithoutTheRuntimeTheWeightsAreReportedDownloaded)
{
    MLXRuntime::shared().setModelFactory(nullptr);
    hub.add(u"config.json"_s, config);
    hub.publish();
    ModelDownloader downloader;
    runTask(downloader.download());
    EXPECT_EQ(downloader.status(), Status::needsRuntime);
    EXPECT_EQ(downloader.block(), Block::needsRuntime);
    EXPECT_EQ(downloader.message(), ModelDownloader::messageAfterDownload(Status::needsRuntime));
}

TEST_F(ModelDownloaderTest, AFailureShowsItsReasonAndTheButtonAndARetryResumes)
{
    const QByteArray weights(512 * 1024, 'x');
    hub.add(u"config.json"_s, config);
    // The weights' connection breaks halfway the first time.
    ScriptedResponse broken = ScriptedResponse::file(hub.files.write(u"model.safetensors"_s, weights));
    broken.dropAfterBytes = weights.size() / 2;
    hub.add(u"model.safetensors"_s, weights, broken);
    hub.publish();
    ModelDownloader downloader;
    runTask(downloader.download());
    EXPECT_FALSE(downloader.isDownloading());
    EXPECT_TRUE(downloader.message().startsWith(u"Download failed: "_s)) << downloader.message().toStdString();
    EXPECT_GT(downloader.message().size(), QStringLiteral("Download failed: ").size());
    EXPECT_EQ(downloader.status(), Status::notDownloaded);
    EXPECT_EQ(downloader.block(), Block::downloadButton);
    EXPECT_EQ(downloader.outcomeLine(), downloader.message());
    // The interrupted folder never passes for a model, in this window or the next.
    EXPECT_EQ(MLXModel::status(), Status::notDownloaded);
    downloader.setStatus(MLXModel::status());
    EXPECT_EQ(downloader.block(), Block::downloadButton);

    hub.server.route(hub.resolvePath(u"model.safetensors"_s),
                     ScriptedResponse::file(hub.files.path(u"model.safetensors"_s)));
    runTask(downloader.download());
    EXPECT_EQ(downloader.message(), u"Ready."_s);
    EXPECT_EQ(downloader.status(), Status::ready);
    QFile file(MLXModel::downloadedDirectory() + u"/model.safetensors"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), weights);
    // The retry asked only for the part the first attempt lacked.
    const RecordedRequest last = hub.server.requests().at(hub.server.requests().size() - 2);
    EXPECT_TRUE(last.path.endsWith("model.safetensors"));
    EXPECT_TRUE(last.headers.value("range").startsWith("bytes=")) << last.headers.value("range").toStdString();
}

TEST_F(ModelDownloaderTest, ASecondPressAndANewWindowJoinTheRunningDownload)
{
    hub.add(u"config.json"_s, config);
    // The weights arrive slowly, so the download is still running below.
    ScriptedResponse slow;
    const QByteArray weights(64 * 1024, 'z');
    for (int i = 0; i < 8; ++i)
        slow.chunks.append({weights.mid(i * 8192, 8192), 150});
    slow.header("Content-Type", "application/octet-stream");
    hub.add(u"model.safetensors"_s, weights, slow);
    hub.publish();

    ModelDownloader &shared = ModelDownloader::shared();
    auto first = std::make_unique<SettingsViewModel>();
    ASSERT_EQ(&first->downloader(), &shared);
    first->windowShown();
    EXPECT_EQ(shared.block(), Block::downloadButton);
    shared.startDownload();
    shared.startDownload(); // a double press
    EXPECT_TRUE(shared.isDownloading());
    EXPECT_EQ(shared.block(), Block::downloading);
    ASSERT_TRUE(test::eventually([&] { return hub.listings() == 1 && shared.progress() > 0; }));

    // The first window closes; a new one shows the same download, and its own press adds nothing.
    first.reset();
    SettingsViewModel second;
    second.windowShown();
    EXPECT_EQ(&second.downloader(), &shared);
    EXPECT_TRUE(second.downloader().isDownloading());
    EXPECT_EQ(second.downloader().block(), Block::downloading);
    EXPECT_EQ(second.downloader().outcomeLine(), QString());
    second.downloader().startDownload();

    ASSERT_TRUE(test::eventually([&] { return !shared.isDownloading(); }));
    EXPECT_EQ(shared.message(), u"Ready."_s);
    EXPECT_EQ(hub.listings(), 1) << "one download ran";
    int weightRequests = 0;
    for (const RecordedRequest &request : hub.server.requests())
        weightRequests += request.path.endsWith("model.safetensors");
    EXPECT_EQ(weightRequests, 1);
    // The next show reads the status afresh.
    second.windowShown();
    EXPECT_EQ(second.downloader().block(), Block::ready);
}

} // namespace
