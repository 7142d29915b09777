/*
 * Checks how the shared runtime hands out model containers: one load for repeated or overlapping
 * requests, no two models alive at once when folders change, and nothing kept after a failed load.
 * A fake engine stands in as the model factory; its script slows loads down and its record counts
 * them, and the tests compare that record with what the runtime returns. The runtime outlives each
 * test, so the fixture plugs the engine in beforehand and clears both model and factory
 * afterwards.
 */
#include "MLXKit/MLXRuntime.h"
#include "MLXKit/RuntimeError.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/mlx/FakeEngine.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The shared runtime with a fake engine plugged in, unplugged and emptied afterwards.
class MLXRuntimeTest : public ::testing::Test {
protected:
    // The runtime shares ownership of the engine, so the test can go on changing its script and
    // reading its record. GoogleTest builds a new fixture for each test, which gives each a new
    // engine.
    void SetUp() override { MLXRuntime::shared().setModelFactory(engine); }
    void TearDown() override
    {
        MLXRuntime::shared().unload();
        MLXRuntime::shared().setModelFactory(nullptr);
    }

    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    TempWorkspace workspace;
};

// Loads `directory` and lets go of the model at once, as a finished request does.
QCoro::Task<bool> loadAndRelease(QString directory)
{
    // The container belongs to this coroutine's frame, so it is released when the coroutine ends,
    // before the caller gets to use the result.
    auto container = co_await MLXRuntime::shared().container(directory);
    co_return container != nullptr;
}

// A QCoro task starts running when it is called, so both requests are under way before the first
// await. The raw pointers returned serve for comparison only; they keep nothing alive.
QCoro::Task<std::pair<ModelContainer *, ModelContainer *>> twoAtOnce(QString first, QString second)
{
    auto a = MLXRuntime::shared().container(first);
    auto b = MLXRuntime::shared().container(second);
    const auto ca = co_await std::move(a);
    const auto cb = co_await std::move(b);
    co_return std::make_pair(ca.get(), cb.get());
}

// Each inner task lets go of its own container. In twoAtOnce the first would be held until the
// second arrived, and two different folders would then be alive together.
QCoro::Task<std::pair<bool, bool>> twoReleasedAtOnce(QString first, QString second)
{
    auto a = loadAndRelease(first);
    auto b = loadAndRelease(second);
    const bool ra = co_await std::move(a);
    const bool rb = co_await std::move(b);
    co_return std::make_pair(ra, rb);
}

} // namespace

TEST_F(MLXRuntimeTest, LoadsAFolderOnceForEveryRequest)
{
    const QString folder = writeModelFolder(workspace, u"model"_s);
    const auto first = runTask(MLXRuntime::shared().container(folder));
    const auto second = runTask(MLXRuntime::shared().container(folder));
    // Both pointers are still held, so equal addresses mean the same object and not memory used
    // again.
    EXPECT_EQ(first, second);
    EXPECT_EQ(runTask(MLXRuntime::shared().container(folder)), first);
    EXPECT_EQ(engine->record->loads, 1);
    EXPECT_EQ(MLXRuntime::shared().loadedDirectory(), folder);

    // Requests that arrive while the first load is still running share it.
    MLXRuntime::shared().unload();
    // The delay keeps the first load unfinished while the second request comes in.
    engine->script->loadDelay = 50ms;
    const auto [a, b] = runTask(twoAtOnce(folder, folder));
    EXPECT_EQ(a, b);
    // One load from before the unload and one shared by the pair.
    EXPECT_EQ(engine->record->loads, 2);
}

TEST_F(MLXRuntimeTest, AnotherFolderReplacesTheModelWithoutHoldingTwo)
{
    const QString one = writeModelFolder(workspace, u"one"_s);
    const QString two = writeModelFolder(workspace, u"two"_s);
    engine->script->loadDelay = 30ms;
    EXPECT_TRUE(runTask(loadAndRelease(one)));
    EXPECT_TRUE(runTask(loadAndRelease(two)));
    EXPECT_EQ(MLXRuntime::shared().loadedDirectory(), two);
    EXPECT_EQ(engine->record->mostLiveContainers, 1);

    // Even when the second request comes while the first folder is loading.
    EXPECT_EQ(runTask(twoReleasedAtOnce(one, two)), std::make_pair(true, true));
    // The second pair begins with `two` loaded, so asking for `one` evicts it and `two` has to be
    // loaded again: four loads in all.
    EXPECT_EQ(engine->record->loadedDirectories, (QStringList{one, two, one, two}));
    EXPECT_EQ(engine->record->mostLiveContainers, 1);
    EXPECT_EQ(MLXRuntime::shared().loadedDirectory(), two);
}

TEST_F(MLXRuntimeTest, PassesLoadFailuresOnAndKeepsNothing)
{
    const QString folder = writeModelFolder(workspace, u"model"_s);
    // Loads a good model first, so that the empty loadedDirectory below shows the failed request
    // also dropped the model in place before it.
    runTask(MLXRuntime::shared().container(folder));
    try {
        runTask(MLXRuntime::shared().container(workspace.path(u"missing"_s)));
        ADD_FAILURE() << "loaded a folder without a model";
    } catch (const Error &error) {
        EXPECT_TRUE(error.description().contains(u"config.json is missing"_s));
    }
    EXPECT_EQ(MLXRuntime::shared().loadedDirectory(), std::nullopt);

    MLXRuntime::shared().setModelFactory(nullptr);
    try {
        runTask(MLXRuntime::shared().container(folder));
        ADD_FAILURE() << "loaded without an engine";
    } catch (const RuntimeError &error) {
        EXPECT_EQ(error.kind(), RuntimeError::Kind::noEngine);
    }
}
