/*
 * Drives ChatSession with a scripted engine, so prompts, parameters and refusals are checked
 * without real weights. The fixture puts the engine into the shared MLXRuntime and writes a model
 * folder; the tests load a container from it and collect the streamed reply. The engine replays
 * the pieces in its script and records the prompts and parameters it is given.
 */
#include "MLXKit/ChatSession.h"
#include "MLXKit/MLXRuntime.h"
#include "MLXKit/RuntimeError.h"
#include "MLXKit/Tokenizer.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/mlx/FakeEngine.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

class ChatSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The engine has to be in place before a test calls container(), since loading goes
        // through the factory.
        MLXRuntime::shared().setModelFactory(engine);
        folder = writeModelFolder(workspace, u"model"_s);
    }
    // The runtime is shared by the whole process, so a model or factory left behind would carry
    // over into the next test.
    void TearDown() override
    {
        MLXRuntime::shared().unload();
        MLXRuntime::shared().setModelFactory(nullptr);
    }

    std::shared_ptr<ModelContainer> container() { return runTask(MLXRuntime::shared().container(folder)); }

    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    TempWorkspace workspace;
    QString folder;
};

} // namespace

TEST_F(ChatSessionTest, SendsTheInstructionsAndPromptThroughTheChatTemplate)
{
    engine->script->replyPieces = {u"Hel"_s, u"lo"_s};
    const Tokenizer tokenizer = Tokenizer::fromFolder(folder);
    const GenerateParameters parameters{.maxTokens = 77, .temperature = 0.2};
    struct Case {
        QString instructions;
        QList<ChatTemplateMessage> rendered;
    };
    // Empty instructions give no system message at all, rather than an empty one. The prompt stays
    // one user turn even though it contains "User:" and "Assistant:" labels.
    const QList<Case> cases{
        {u"Be brief."_s, {{u"system"_s, u"Be brief."_s}, {u"user"_s, u"User: hi\n\nAssistant:"_s}}},
        {u""_s, {{u"user"_s, u"User: hi\n\nAssistant:"_s}}},
    };
    for (const Case &c : cases) {
        const ChatSession session(container(), {.instructions = c.instructions, .parameters = parameters});
        EXPECT_EQ(runTask(session.streamResponse(u"User: hi\n\nAssistant:"_s).collect()), (QList<QString>{u"Hel"_s, u"lo"_s}));
        // The engine records token ids, so the expected messages go through the same folder's
        // template and tokenizer before they are compared.
        EXPECT_EQ(engine->record->prompts.last(), tokenizer.applyChatTemplate(c.rendered));
        EXPECT_EQ(engine->record->parameters.last(), parameters);
    }
}

TEST_F(ChatSessionTest, RefusesAPromptLongerThanTheWindow)
{
    engine->script->contextWindow = 64;
    const QString prompt = QString(u"word "_s).repeated(200);
    // A window of 0 leaves the limit to the engine, so the message names 64. When the session sets
    // 100, that is the number reported, although the engine's own window is smaller.
    for (const int window : {0, 100}) {
        SCOPED_TRACE(window);
        const ChatSession session(container(), {.instructions = u"x"_s, .contextWindow = window});
        try {
            runTask(session.streamResponse(prompt).collect());
            ADD_FAILURE() << "generated";
        } catch (const RuntimeError &error) {
            EXPECT_EQ(error.kind(), RuntimeError::Kind::promptTooLong);
            EXPECT_TRUE(error.description().contains(u"exceeds the model's context window of %1 tokens"_s.arg(window ? window : 64)))
                << error.description().toStdString();
        }
    }
    // The refusal has to come before generation: neither pass may hand a prompt to the engine.
    EXPECT_TRUE(engine->record->prompts.isEmpty());
}

TEST_F(ChatSessionTest, AFolderWithoutAChatTemplateFailsWithTheRuntimesError)
{
    // Replaces the config written by SetUp, and has to happen before container() loads the folder.
    workspace.write(u"model/tokenizer_config.json"_s, R"({"eos_token": "<|im_end|>"})");
    const ChatSession session(container(), {});
    try {
        runTask(session.streamResponse(u"hi"_s).collect());
        ADD_FAILURE() << "generated";
    } catch (const RuntimeError &error) {
        // The tokenizer reports this fault as a TokenizerError; through the session it has to
        // arrive as a RuntimeError.
        EXPECT_EQ(error.kind(), RuntimeError::Kind::missingChatTemplate);
    }
}
