#include "ModelKit/EnvironmentKeys.h"

#include "Support/ChildProcess.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

// Taken keys stay readable here and reach no child process.
TEST(EnvironmentKeys, TakenOutOfTheEnvironment)
{
    qputenv("OPENAI_API_KEY", "sk-test-openai");
    qputenv("GEMINI_API_KEY", "");
    EnvironmentKeys::takeFromEnvironment();
    EXPECT_EQ(EnvironmentKeys::key(Backend::openai), u"sk-test-openai"_s);
    EXPECT_EQ(EnvironmentKeys::key(Backend::gemini), std::nullopt);
    EXPECT_FALSE(qEnvironmentVariableIsSet("OPENAI_API_KEY"));
    const ProcessOutcome child = runTask(ChildProcess::run(u"/usr/bin/env"_s, {}));
    EXPECT_FALSE(child.standardOutput.contains("API_KEY")) << child.standardOutput.toStdString();
}
