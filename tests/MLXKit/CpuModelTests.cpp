/*
 * Checks the CPU model's logits against a numpy reference and its refusal of model folders it
 * cannot run. A Python script writes a tiny random model into a temporary workspace and returns
 * the logits it computed itself; the model is then loaded from that folder and fed the same tokens
 * through a cache, prompt first and then one token at a time. The cache carries the position from
 * call to call, so the order of the calls has to match the reference run. The refusal test damages
 * a good model's files one way at a time and reads the error.
 */
#include "MLXKit/CpuKernels.h"
#include "MLXKit/CpuModel.h"
#include "MLXKit/RuntimeError.h"
#include "KernelSets.h"
#include "TinyModel.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// The ids in both lists stay below 736, the vocabulary size in the tiny model's config.
const QList<int> kPrompt{12, 345, 7, 99, 610, 3, 728};
const QList<int> kFeed{41, 500, 2, 731};

// Logits match when every one is within a small share of the largest.
void expectClose(const std::vector<float> &actual, const std::vector<float> &expected, const char *what)
{
    // A failed ASSERT leaves only this helper, not the calling test, but it does so before the
    // loops below could index past the shorter vector.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    float largest = 0;
    for (const float v : expected)
        largest = std::max(largest, std::abs(v));
    // With a largest expected logit of 20 the tolerance is 0.001 + 0.002 = 0.003. The fixed part
    // keeps it above zero when all expected logits are near zero.
    const float tolerance = 1e-3f + 1e-4f * largest;
    float worst = 0;
    std::size_t worstAt = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (std::abs(actual[i] - expected[i]) > worst) {
            worst = std::abs(actual[i] - expected[i]);
            worstAt = i;
        }
    }
    // One failure for the worst logit, rather than one for each that is off, keeps the output
    // readable.
    EXPECT_LE(worst, tolerance) << what << ": logit " << worstAt << " is " << actual[worstAt] << ", expected "
                                << expected[worstAt];
}

} // namespace

TEST(CpuModelTest, LogitsMatchTheReferenceForPrefillAndDecode)
{
    const TinyModelKind kinds[] = {
        {.name = "4-bit, tied", .quantized = true},
        {.name = "4-bit, lm_head", .quantized = true, .tie = false},
        {.name = "bf16, tied", .dtype = "bf16"},
        {.name = "f32, lm_head", .dtype = "f32", .tie = false},
    };

    TempWorkspace workspace;
    for (const TinyModelKind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        // "4-bit, tied" becomes the folder "model-4-bit-tied", so each kind gets a folder of its
        // own in the shared workspace.
        const QString folder = u"model-%1"_s.arg(QString::fromLatin1(kind.name).replace(u' ', u'-').remove(u','));
        const TinyModelReference reference = writeTinyModel(workspace, folder, kind, kPrompt, kFeed);
        // The decode loops index the reference by feed position, so a reference run that failed or
        // came back short must stop the test here.
        ASSERT_EQ(reference.decode.size(), std::size_t(kFeed.size()));
        const auto model = CpuModel::load(workspace.path(folder));
        for (const NamedKernelSet &set : availableKernelSets()) {
            SCOPED_TRACE(set.name);
            // The guard lives for one pass of the loop and puts the earlier kernel set back even
            // when an ASSERT returns early.
            const KernelSetGuard guard(set.set);
            // In steps of 3 (3 + 3 + 1) and all at once.
            for (const int stepSize : {3, 512}) {
                SCOPED_TRACE(stepSize);
                // Each step size needs a fresh cache; a used one would place the prompt after the
                // tokens already in it.
                CpuModel::Cache cache = model->makeCache();
                const std::vector<int> prompt(kPrompt.begin(), kPrompt.end());
                expectClose(model->forward(prompt, cache, stepSize), reference.prefill, "prefill");
                // The cache must hold 7 positions after the prompt however it was cut up, since
                // the first fed token goes in right after them.
                EXPECT_EQ(cache.length(), kPrompt.size());
                for (qsizetype i = 0; i < kFeed.size(); ++i) {
                    const int token = kFeed[i];
                    // Passes a view of one token. The result is compared with the reference logits
                    // for the same point in the feed, which depend on everything fed before.
                    expectClose(model->forward({&token, 1}, cache), reference.decode[std::size_t(i)], "decode");
                }
            }
        }
    }
}

// The key-value cache grows in blocks of positions: a long prompt fills one
// and starts the next in the middle of a step, and decode goes on past it.
TEST(CpuModelTest, LogitsStayRightPastTheCachesFirstBlock)
{
    // Runs 11, 48, 85 and so on, wrapping at 736: i = 20 gives 751 % 736 = 15. As 37 and 736 share
    // no factor, the 300 ids are all different.
    QList<int> prompt;
    for (int i = 0; i < 300; ++i)
        prompt.append((i * 37 + 11) % 736);
    TempWorkspace workspace;
    const TinyModelReference reference = writeTinyModel(workspace, u"long"_s, {.quantized = true}, prompt, kFeed);
    const auto model = CpuModel::load(workspace.path(u"long"_s));
    // 100 cuts the prompt into three equal steps, while 512 takes all 300 tokens in one.
    for (const int stepSize : {100, 512}) {
        SCOPED_TRACE(stepSize);
        CpuModel::Cache cache = model->makeCache();
        const std::vector<int> tokens(prompt.begin(), prompt.end());
        expectClose(model->forward(tokens, cache, stepSize), reference.prefill, "prefill");
        for (qsizetype i = 0; i < kFeed.size(); ++i) {
            const int token = kFeed[i];
            expectClose(model->forward({&token, 1}, cache), reference.decode[std::size_t(i)], "decode");
        }
    }
}

TEST(CpuModelTest, RefusesModelsItCannotRunWithTheReason)
{
    TempWorkspace workspace;
    // Only the files matter here, so the prompt is empty and the reference result is dropped.
    writeTinyModel(workspace, u"base"_s, {.quantized = true}, {});
    const QByteArray config = workspace.read(u"base/config.json"_s);
    const QByteArray weights = workspace.read(u"base/model.safetensors"_s);
    // Patches the first match of `from` in a copy of the weights. Both strings must have the same
    // length, because the safetensors file opens with the length of its JSON header: that is why
    // "I64" is padded with a space outside its quotes.
    const auto header = [&](const QByteArray &from, const QByteArray &to) {
        QByteArray changed = weights;
        const qsizetype at = changed.indexOf(from);
        EXPECT_GE(at, 0) << from.constData();
        return changed.replace(at, from.size(), to);
    };

    // An empty optional means the file is not written at all; `reason` is a part of the message
    // the load must give.
    struct Case {
        const char *name;
        std::optional<QByteArray> config;
        std::optional<QByteArray> weights;
        QString reason;
    };
    const QList<Case> cases{
        {"no config", std::nullopt, weights, u"config.json is missing"_s},
        {"another family", QByteArray(config).replace("\"qwen3\"", "\"llama\""), weights, u"\"model_type\" must be \"qwen3\""_s},
        {"bad config", QByteArray("{\"model_type\": "), weights, u"config.json is not a JSON object"_s},
        {"no weights", config, std::nullopt, u"no .safetensors weights"_s},
        {"truncated", config, weights.left(weights.size() / 2), u"its bytes lie outside the file"_s},
        {"short header", config, weights.left(4), u"too short"_s},
        {"missing tensor", config, header("model.norm.weight", "model.norm.wrongs"), u"lack \"model.norm.weight\""_s},
        {"unknown type", config, header("\"BF16\"", "\"I64\" "), u"unsupported element type \"I64\""_s},
        {"8-bit", QByteArray(config).replace("\"bits\": 4", "\"bits\": 8"), weights, u"4-bit, not 8-bit"_s},
        {"vocabulary", QByteArray(config).replace("\"vocab_size\": 736", "\"vocab_size\": 737"), weights,
         u"\"model.embed_tokens.weight\" has the wrong shape"_s},
    };
    // A folder for each case keeps a file left by one case from hiding its absence in the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = workspace.mkdir(QString::fromLatin1(c.name).replace(u' ', u'-'));
        if (c.config)
            workspace.write(QDir(workspace.root()).relativeFilePath(folder) + u"/config.json"_s, *c.config);
        if (c.weights)
            workspace.write(QDir(workspace.root()).relativeFilePath(folder) + u"/model.safetensors"_s, *c.weights);
        try {
            CpuModel::load(folder);
            ADD_FAILURE() << "loaded";
        } catch (const RuntimeError &error) {
            // The kind alone is the same for all cases, so the reason and the folder in the
            // message show that the load failed for the intended cause.
            EXPECT_EQ(error.kind(), RuntimeError::Kind::invalidModel);
            EXPECT_TRUE(error.description().contains(c.reason)) << error.description().toStdString();
            EXPECT_TRUE(error.description().contains(folder)) << error.description().toStdString();
        }
    }
}
