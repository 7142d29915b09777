/*
 * Installs small generated wheels with real pip into a real virtual environment and checks both
 * the reply and whether the module can then be imported. The suite builds the environment and the
 * wheels once, and each test points XDG_DATA_HOME at them so that KernelEnv finds the same place.
 * Since installed packages stay for the following tests, each test that checks for a module uses a
 * package name of its own. Bad arguments throw ToolError, while a failed, stopped or impossible
 * installation comes back as an error result.
 */
#include "ToolKit/InstallPackagesTool.h"

#include "Sandbox/Seatbelt.h"
#include "ToolKit/KernelEnv.h"
#include "support/LoopbackHttpServer.h"
#include "support/PythonWheel.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// The default of -1 means that no normal exit code is known, so a comparison with 0 fails.
struct ProgramRun {
    int exitCode = -1;
    QString output;
};

ProgramRun runProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Error output is merged into the same text, so a failed assertion can print the reason.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(120'000);
    // A crashed process has no meaningful exit code and is reported as -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

QString callArguments(const QStringList &packages)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{u"packages"_s, QJsonArray::fromStringList(packages)}}).toJson(QJsonDocument::Compact));
}

// One private environment (created with the real venv module, pip included) and
// one folder of wheels for the whole suite: creating an environment takes seconds.
class InstallPackagesToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dataHome = std::make_unique<QTemporaryDir>();
        wheels = std::make_unique<QTemporaryDir>();
        // Must be set before venvDirectory is called, because the environment's location follows
        // from this variable. It lasts for this function only; the fixture's xdg member sets it
        // again for each test.
        const ScopedEnv xdg("XDG_DATA_HOME", dataHome->path().toUtf8());
        const QString python = QString::fromLatin1(KernelEnv::systemPython);
        const ProgramRun venv = runProgram(python, {u"-m"_s, u"venv"_s, KernelEnv::venvDirectory()});
        // On failure this leaves the function at once, since nothing after it is useful without an
        // environment.
        ASSERT_EQ(venv.exitCode, 0) << venv.output.toStdString();
        for (const QString &name : {u"pelloxdemo"_s, u"pelloxother"_s, u"pelloxboxed"_s}) {
            // The script is passed as program text with -c, and the folder and the package name
            // reach it as its arguments. Each pass writes one wheel.
            const ProgramRun wheel = runProgram(python, {u"-c"_s, QString::fromUtf8(kWheelWriter), wheels->path(), name});
            ASSERT_EQ(wheel.exitCode, 0) << wheel.output.toStdString();
        }
    }
    static void TearDownTestSuite()
    {
        // Destroying the QTemporaryDir objects removes the folders. They are static, so without
        // this they would stay until the program ends.
        dataHome.reset();
        wheels.reset();
    }

    // pip finds packages only in the wheel folder: no index is asked.
    ToolContext offlineContext(const CancelToken &cancel = {}) const
    {
        // The settings travel in the context's extra environment, not the test process's own, so
        // they apply only to calls made with this context.
        return ToolContext(ws.root(), {.extraEnv = {{u"PIP_NO_INDEX"_s, u"1"_s}, {u"PIP_FIND_LINKS"_s, wheels->path()}},
                                       .cancel = cancel});
    }

    ToolResult install(const QStringList &packages, const ToolContext &context) const
    {
        InstallPackagesTool tool;
        // Exceptions from the tool pass through to the caller, which the tests for refused names
        // depend on.
        return runTask(tool.execute(callArguments(packages), context), std::chrono::seconds(150));
    }

    // Whether the environment's python can import `module`.
    static bool imports(const QString &module)
    {
        // A new interpreter is started for each question, so the answer reflects what is on disk
        // now. A failed import ends python with a non-zero code.
        return runProgram(KernelEnv::venvDirectory() + u"/bin/python3"_s, {u"-c"_s, u"import "_s + module}).exitCode == 0;
    }

    inline static std::unique_ptr<QTemporaryDir> dataHome;
    inline static std::unique_ptr<QTemporaryDir> wheels;
    // Built anew for each test, after SetUpTestSuite has filled dataHome, whose path it reads.
    ScopedEnv xdg{"XDG_DATA_HOME", dataHome->path().toUtf8()};
    TempWorkspace ws;
};

} // namespace

TEST_F(InstallPackagesToolTest, InstallsIntoThePrivateEnvironment)
{
    ASSERT_TRUE(KernelEnv::isProvisioned());
    // Without this check, a module already present would make the final import succeed even if the
    // installation did nothing.
    ASSERT_FALSE(imports(u"pelloxdemo"_s));
    // A folder in the workspace named like the package is not taken for it.
    ws.write(u"pelloxdemo/setup.py"_s, "raise SystemExit('the workspace folder was built')\n");

    // The spaces around the requirement are deliberate: they must not make it invalid.
    const ToolResult result = install({u" pelloxdemo==1.0 "_s}, offlineContext());
    EXPECT_FALSE(result.isError) << result.modelFacingText.toStdString();
    EXPECT_TRUE(result.modelFacingText.contains(u"Successfully installed pelloxdemo-1.0"_s))
        << result.modelFacingText.toStdString();
    EXPECT_TRUE(result.modelFacingText.endsWith(u"\n[exit 0]"_s));
    EXPECT_TRUE(imports(u"pelloxdemo"_s));
}

// Sandboxed commands may write the environment, where a .pth file runs at
// every start of its interpreter: pip runs inside the session's sandbox, so
// such a file never runs with the user's full rights.
TEST_F(InstallPackagesToolTest, RunsInsideTheSessionSandbox)
{
    ASSERT_TRUE(KernelEnv::isProvisioned());
    const QString venv = KernelEnv::venvDirectory();
    // The folder name contains the interpreter's minor version, so it is looked up instead of
    // written out.
    const QStringList versions = QDir(venv + u"/lib"_s).entryList({u"python3*"_s}, QDir::Dirs);
    ASSERT_FALSE(versions.isEmpty());
    const QString pth = venv + u"/lib/"_s + versions.first() + u"/site-packages/pellox-probe.pth"_s;
    TempWorkspace outside;
    const QString marker = outside.path(u"ran-outside"_s);
    {
        // The inner block closes the file before pip starts, so the interpreter reads it complete.
        QFile file(pth);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Python's site module executes a line in a .pth file that begins with "import", one line
        // at a time. The try block therefore has to be packed into one exec string with escaped
        // line breaks. A denied write is swallowed, so the probe does not disturb pip.
        file.write("import os; exec(\"try:\\n open('" + QFile::encodeName(marker)
                   + "', 'w').write('x')\\nexcept OSError:\\n pass\")\n");
    }
    ToolContext context = offlineContext();
    // The wheel folder lies outside both the workspace and the environment, so it has to be named
    // as readable. No network is needed because the packages come from that folder.
    context.sandboxProfile = Seatbelt::profile(ws.root(), {.venv = venv, .allowNetwork = false,
                                                            .readableExtra = {wheels->path()}});
    const ToolResult result = install({u"pelloxboxed"_s}, context);
    EXPECT_FALSE(result.isError) << result.modelFacingText.toStdString();
    EXPECT_TRUE(result.modelFacingText.contains(u"Successfully installed pelloxboxed-1.0"_s))
        << result.modelFacingText.toStdString();
    // The marker's path is in another workspace that the profile does not mention, so the file can
    // appear only if the probe ran without the sandbox.
    EXPECT_FALSE(QFile::exists(marker)) << "pip ran outside the sandbox";
    // Has to go before the import check, which starts the same interpreter without a sandbox and
    // would run the probe. It would also stay behind for later tests in the shared environment.
    QFile::remove(pth);
    EXPECT_TRUE(imports(u"pelloxboxed"_s)) << "installed into the environment itself";
}

TEST_F(InstallPackagesToolTest, PackageThatCannotBeFoundIsAnError)
{
    const ToolResult result = install({u"pelloxmissing"_s}, offlineContext());
    // pip itself ran and failed, so its output and exit code come back as a result and nothing is
    // thrown.
    EXPECT_TRUE(result.isError);
    EXPECT_FALSE(result.isRecoverableError);
    EXPECT_TRUE(result.modelFacingText.contains(u"No matching distribution found for pelloxmissing"_s))
        << result.modelFacingText.toStdString();
    EXPECT_TRUE(result.modelFacingText.endsWith(u"\n[exit 1]"_s));
}

TEST_F(InstallPackagesToolTest, OnlyNamesAndVersionSpecifiersReachPip)
{
    // Extras, several specifiers, inner spaces, wildcards and local versions such as +cpu are all
    // accepted.
    for (const QString &accepted : {u"plotly"_s, u"scikit-learn==1.5"_s, u"requests[socks, security] >= 2.0, <3"_s,
                                    u"Foo.Bar_baz~=1.4.2"_s, u"numpy!=1.*"_s, u"x"_s, u"torch==2.1.0+cpu"_s})
        EXPECT_TRUE(InstallPackagesTool::isRequirement(accepted)) << accepted.toStdString();

    // Some of these are valid requirement syntax for pip, such as the "name @ URL" form and the
    // marker after a semicolon, but are refused all the same. The last one hides an option behind
    // a line break.
    const QStringList refused{
        u""_s, u"   "_s,
        u"-r"_s, u"--index-url=http://127.0.0.1:1/simple"_s, u"-e ."_s, u"--pre"_s,
        u"./pelloxother"_s, u"/tmp/pelloxother-1.0-py3-none-any.whl"_s, u"../wheels"_s, u"~/x"_s,
        u"https://example.invalid/pelloxother.whl"_s, u"git+https://example.invalid/x.git"_s, u"file:pelloxother"_s,
        u"pelloxother @ https://example.invalid/x.whl"_s, u"pelloxother; os_name == 'posix'"_s,
        u"pelloxother pelloxdemo"_s, u"pelloxother==1.0 --pre"_s, u"pelloxother\n-r x"_s,
    };
    for (const QString &name : refused) {
        EXPECT_FALSE(InstallPackagesTool::isRequirement(name)) << name.toStdString();
        // One bad name stops the whole call before pip runs: the good one is not installed either.
        try {
            // The valid name comes first, so a tool that checked and installed one name at a time
            // would already have installed it.
            install({u"pelloxother"_s, name}, offlineContext());
            // Reached only when nothing was thrown. It records a failure without ending the test,
            // so the remaining names are still tried.
            ADD_FAILURE() << "accepted " << name.toStdString();
        } catch (const ToolError &error) {
            EXPECT_EQ(error.kind(), ToolError::Kind::badArguments);
            EXPECT_TRUE(error.text().contains(u"options, paths and URLs are not accepted. Nothing was installed."_s))
                << error.text().toStdString();
        }
    }
    // One check after the loop covers all the refused calls, since any of them would have left the
    // module behind.
    EXPECT_FALSE(imports(u"pelloxother"_s));

    try {
        install({}, offlineContext());
        ADD_FAILURE() << "accepted an empty list";
    } catch (const ToolError &error) {
        EXPECT_EQ(error.text(), u"'packages' is empty: name at least one package to install"_s);
    }
}

TEST_F(InstallPackagesToolTest, EnvironmentNotSetUpIsAnError)
{
    QTemporaryDir elsewhere;
    // Replaces the fixture's value for this test with an empty folder. As a local it is destroyed
    // before the fixture's own member, so the two settings are undone in reverse order.
    const ScopedEnv emptyHome("XDG_DATA_HOME", elsewhere.path().toUtf8());
    ASSERT_FALSE(KernelEnv::isProvisioned());
    const ToolResult result = install({u"pelloxdemo"_s}, offlineContext());
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.modelFacingText, u"The Python environment is not set up yet ("_s + KernelEnv::venvDirectory()
                                          + u" has no executable bin/python3), so nothing was installed."_s);
}

TEST_F(InstallPackagesToolTest, StopEndsAnInstallationThatIsWaitingOnTheIndex)
{
    // An index that never answers: pip waits until the turn's stop reaches it.
    LoopbackHttpServer index;
    index.setHandler([](const RecordedRequest &) {
        ScriptedResponse slow = ScriptedResponse::text(200, {});
        slow.chunks = {{"<html></html>", 120'000}};
        return slow;
    });
    const CancelToken cancel;
    // Cancelling when the request arrives, not after a fixed delay, makes sure that pip is already
    // running and waiting on the index. The lambda holds a copy of the token, and the check on the
    // original below relies on both sharing one state.
    QObject::connect(&index, &LoopbackHttpServer::requestReceived, [cancel] { cancel.cancel(); });
    // NO_PROXY keeps a proxy configured on the machine from taking the loopback request, and zero
    // retries keep pip from asking again.
    const ToolContext context(ws.root(), {.extraEnv = {{u"PIP_INDEX_URL"_s, index.url(u"/simple/"_s).toString()},
                                                       {u"NO_PROXY"_s, u"127.0.0.1"_s},
                                                       {u"PIP_RETRIES"_s, u"0"_s}},
                                          .cancel = cancel});
    const ToolResult result = install({u"pelloxslow"_s}, context);
    EXPECT_TRUE(cancel.isCancelled());
    EXPECT_TRUE(result.isError);
    // The stop leaves a note in the text and -1 in place of an exit code from pip, which sets it
    // apart from the [exit 1] of a failed search.
    EXPECT_TRUE(result.modelFacingText.endsWith(u"\n[stopped: the installation was interrupted]\n[exit -1]"_s))
        << result.modelFacingText.toStdString();
}
