#include "ModelKit/EnvironmentKeys.h"

#include "Support/ChildProcess.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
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

// The environment block a program starts with is what /proc/<pid>/environ
// shows to anyone who may read it; unsetenv leaves it as it was. This test
// runs itself again with keys in that block: the child takes them and copies
// its own /proc/self/environ to a file for the parent to look at.
TEST(EnvironmentKeys, TheStartingBlockNoLongerHoldsTheKeys)
{
    const QByteArray report = qgetenv("PELLOX_TEST_ENVIRON_REPORT");
    if (!report.isEmpty()) {
        EnvironmentKeys::takeFromEnvironment();
        QFile startingBlock(u"/proc/self/environ"_s);
        QFile out(QString::fromUtf8(report));
        ASSERT_TRUE(startingBlock.open(QIODevice::ReadOnly));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(startingBlock.readAll());
        return;
    }
    TempWorkspace ws;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PELLOX_TEST_ENVIRON_REPORT"_s, ws.path(u"environ"_s));
    QStringList secrets;
    for (const Backend backend : allBackends()) {
        const QString secret = u"sk-start-%1-9f3a"_s.arg(envVar(backend));
        environment.insert(envVar(backend), secret);
        secrets << secret;
    }
    // Names that only start or end like a key's name are not keys.
    const struct {
        QString name;
        QString value;
    } kept[] = {
        {envVar(Backend::openai) + u"_NOT"_s, u"kept-1"_s},
        {u"X"_s + envVar(Backend::openai), u"kept-2"_s},
        {u"PELLOX_TEST_PLAIN"_s, u"kept-3"_s},
    };
    for (const auto &variable : kept)
        environment.insert(variable.name, variable.value);

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProgram(QFile::symLinkTarget(u"/proc/self/exe"_s));
    child.setArguments({u"--gtest_filter=EnvironmentKeys.TheStartingBlockNoLongerHoldsTheKeys"_s});
    child.start();
    ASSERT_TRUE(child.waitForFinished(60'000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    const QByteArray block = ws.read(u"environ"_s);
    ASSERT_FALSE(block.isEmpty());
    for (const QString &secret : std::as_const(secrets))
        EXPECT_FALSE(block.contains(secret.toUtf8())) << secret.toStdString();
    for (const auto &variable : kept)
        EXPECT_TRUE(block.contains((variable.name + u'=' + variable.value).toUtf8() + '\0')) << variable.name.toStdString();
}
