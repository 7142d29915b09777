/*
 * Runs CpuEngine end to end through MLXRuntime and ChatSession on tiny generated models and
 * compares the text with a reference's greedy tokens. The generation tests follow a fixed order:
 * write the folder, compute the prompt ids from it, have the reference model written for those
 * ids, then load and generate. The last test skips the model step and expects the load to fail.
 */
#include "MLXKit/ChatSession.h"
#include "MLXKit/CpuEngine.h"
#include "MLXKit/MLXRuntime.h"
#include "MLXKit/RuntimeError.h"
#include "MLXKit/Tokenizer.h"
#include "TinyModel.h"
#include "support/RunTask.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

class CpuEngineTest : public ::testing::Test {
protected:
    void SetUp() override { MLXRuntime::shared().setModelFactory(std::make_shared<CpuEngine>()); }
    void TearDown() override
    {
        MLXRuntime::shared().unload();
        MLXRuntime::shared().setModelFactory(nullptr);
    }

    // The ids ChatSession sends for `prompt` under `instructions`.
    static QList<int> templated(const QString &folder, const QString &instructions, const QString &prompt)
    {
        // Has to build the same messages as ChatSession, system before user. If the two drift
        // apart, the reference answers a different prompt and the comparison means nothing.
        return Tokenizer::fromFolder(folder).applyChatTemplate({{u"system"_s, instructions}, {u"user"_s, prompt}});
    }

    static QString reply(const QString &folder, const QString &instructions, const QString &prompt, GenerateParameters parameters)
    {
        // Loading happens here, so changes to the folder have to be made before reply() is called.
        const auto container = runTask(MLXRuntime::shared().container(folder));
        const ChatSession session(container, {.instructions = instructions, .parameters = parameters});
        return runTask(session.streamResponse(prompt).collect()).join(QString());
    }

    TempWorkspace workspace;
};

} // namespace

TEST_F(CpuEngineTest, GreedyGenerationMatchesTheReferenceTokenForToken)
{
    const QString instructions = u"Answer briefly."_s;
    const QString prompt = u"What is 2 + 2? Say it in ünïcödé."_s;
    // One model has packed 4-bit weights and the other bf16 weights, so both weight formats are
    // run.
    const TinyModelKind kinds[] = {{.name = "4-bit", .quantized = true}, {.name = "bf16", .dtype = "bf16", .tie = false}};
    for (const TinyModelKind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        const QString name = QString::fromLatin1(kind.name);
        const QString folder = writeModelFolder(workspace, name);
        const QList<int> ids = templated(folder, instructions, prompt);
        const TinyModelReference reference = writeTinyModel(workspace, name, kind, ids, {}, 24);
        // Also guards last() below, which must not be called on an empty list.
        ASSERT_FALSE(reference.greedy.isEmpty());
        // Prefill in steps smaller than the prompt, as a long prompt would go.
        const GenerateParameters parameters{.maxTokens = 24, .temperature = 0, .prefillStepSize = 5};
        const QString text = reply(folder, instructions, prompt, parameters);

        QList<int> expected = reference.greedy;
        // A closing 729 or 727 in the reference has no counterpart in the streamed text, so it is
        // dropped before decoding. Only the last position is looked at: [5, 9, 729] is decoded as
        // [5, 9].
        if (expected.last() == 729 || expected.last() == 727)
            expected.removeLast();
        EXPECT_EQ(text, Tokenizer::fromFolder(folder).decode(expected));
        MLXRuntime::shared().unload();
    }
}

TEST_F(CpuEngineTest, StopsAtAnEndOfSequenceToken)
{
    const QString folder = writeModelFolder(workspace, u"model"_s);
    const QList<int> ids = templated(folder, u"Be kind."_s, u"Count."_s);
    const TinyModelReference reference = writeTinyModel(workspace, u"model"_s, {.quantized = true}, ids, {}, 6);
    // Four tokens leave at least one after the third, so a reply that ran past the stop would
    // differ from the expected text.
    ASSERT_GE(reference.greedy.size(), 4);
    // The third greedy token becomes the model's end of sequence.
    const int stop = reference.greedy[2];
    QJsonObject config = QJsonDocument::fromJson(workspace.read(u"model/config.json"_s)).object();
    config[u"eos_token_id"_s] = stop;
    workspace.write(u"model/config.json"_s, QJsonDocument(config).toJson());

    const QString text = reply(folder, u"Be kind."_s, u"Count."_s, {.maxTokens = 6, .temperature = 0});
    // Cuts at the first occurrence of the stop token, which may come before the third position:
    // with [7, 4, 7, 9] the stop is 7 and the expected text is empty. The stop token itself is not
    // part of the reply.
    EXPECT_EQ(text, Tokenizer::fromFolder(folder).decode(reference.greedy.mid(0, reference.greedy.indexOf(stop))));
}

TEST_F(CpuEngineTest, AFolderWithoutWeightsFailsToLoad)
{
    // This folder has what the tokenizer needs, but writeTinyModel is not called for it, so there
    // are no weights.
    const QString folder = writeModelFolder(workspace, u"model"_s);
    try {
        runTask(MLXRuntime::shared().container(folder));
        ADD_FAILURE() << "loaded";
    } catch (const RuntimeError &error) {
        EXPECT_EQ(error.kind(), RuntimeError::Kind::invalidModel);
    }
    // A failed load must not leave the folder recorded as the loaded one.
    EXPECT_EQ(MLXRuntime::shared().loadedDirectory(), std::nullopt);
}
