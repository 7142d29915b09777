/*
 * Runs PythonKernel against a live Python interpreter: cells go in as source text, and the tests
 * check the ExecResult that comes back, the chunks streamed on the way and what the interpreter
 * remembers between cells. The coroutine helpers wrap execute() so that a test can log chunks,
 * start two cells together or interrupt one halfway. The kernel's calls are QCoro tasks, so a test
 * drives them with runTask() and kKernelWait. The process starts with the first cell and is ended
 * by shutdown(), after which the same PythonKernel object can start another.
 */
#include "KernelKit/PythonKernel.h"
#include "KernelTestSupport.h"
#include "Sandbox/Seatbelt.h"
#include "ToolKit/BashTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <memory>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// Protected inheritance is enough here: a TEST_F body belongs to a class derived from this one, so
// it can use ws, dataHome and run() by name.
class PythonKernelTest : public ::testing::Test, protected KernelFixture {};

// Shared by the stream callback and the coroutine that awaits the result. The two flags turn
// arrival order into something a test can check after both are done.
struct StreamLog {
    QList<KernelStream> chunks;
    bool resultSeen = false;
    bool chunkAfterResult = false;
};

// The kernel is taken by reference and must outlive the task; the code and the log are taken by
// value, so they live in the coroutine frame across the suspension.
QCoro::Task<ExecResult> executeLogged(PythonKernel &kernel, QString code, std::shared_ptr<StreamLog> log)
{
    // Built in a statement of its own: g++ 12 destroys a lambda made inside a co_await twice.
    std::function<void(const KernelStream &)> onStream = [log](const KernelStream &chunk) {
        // A chunk delivered late finds resultSeen already set. It is still logged below, so the
        // text checks see it as well as the order check.
        if (log->resultSeen)
            log->chunkAfterResult = true;
        log->chunks.append(chunk);
    };
    ExecResult result = co_await kernel.execute(code, std::move(onStream));
    // Reached only when execute() returned a result; if it throws, the flag stays false and the
    // exception goes on to the caller.
    log->resultSeen = true;
    co_return result;
}

// Two cells started at once, as a turn's cell and a re-run from the notebook would be.
QCoro::Task<std::pair<ExecResult, ExecResult>> executeTogether(PythonKernel &kernel, QString first, QString second,
                                                               std::shared_ptr<StreamLog> secondLog)
{
    // A QCoro task starts running when it is created, so both cells are under way before the first
    // co_await below. Awaiting the first one here would start the second only after the first had
    // ended, and nothing would be tested.
    QCoro::Task<ExecResult> a = kernel.execute(first);
    QCoro::Task<ExecResult> b = executeLogged(kernel, second, secondLog);
    // These awaits only collect the results; their order does not decide which cell runs first.
    ExecResult ra = co_await std::move(a);
    ExecResult rb = co_await std::move(b);
    co_return std::pair{ra, rb};
}

// Runs `code`, interrupting it once it printed `marker`.
QCoro::Task<ExecResult> interruptAfter(PythonKernel &kernel, QString code, QString marker)
{
    // Held by shared pointer because the callback is copied into a std::function. It limits the
    // helper to one interrupt, even if the marker turns up in several chunks.
    auto interrupted = std::make_shared<bool>(false);
    // The marker is looked for within a single chunk, so it should be a short text that the cell
    // prints in one go.
    std::function<void(const KernelStream &)> onStream = [&kernel, marker, interrupted](const KernelStream &chunk) {
        if (!*interrupted && chunk.text.contains(marker)) {
            *interrupted = true;
            // The callback is not a coroutine and cannot await the returned task. A QCoro task
            // runs on without its Task object, so the interrupt is still carried out.
            kernel.interrupt();
        }
    };
    ExecResult result = co_await kernel.execute(code, std::move(onStream));
    co_return result;
}

} // namespace

TEST_F(PythonKernelTest, PrintsEchoesTheLastExpressionAndKeepsVariables)
{
    // The working folder given here becomes the interpreter's current directory, which the second
    // cell checks with os.getcwd().
    PythonKernel kernel(ws.root());
    EXPECT_FALSE(kernel.isRunning()); // started by the first cell, not before

    // With x = 20 the print gives "hello 20", and the last expression x + 1 is echoed as "21" into
    // the same standard output text.
    const ExecResult first = run(kernel, u"x = 20\nprint('hello', x)\nx + 1"_s);
    EXPECT_FALSE(first.isError);
    EXPECT_EQ(first.stdoutText, u"hello 20\n21\n"_s);
    EXPECT_EQ(first.stderrText, u""_s);
    EXPECT_TRUE(first.displays.isEmpty());
    EXPECT_TRUE(kernel.isRunning());

    // A bare expression that is None prints nothing; an assignment is not echoed.
    const ExecResult second = run(kernel, u"import os, sys\nprint(os.getcwd())\ny = x * 2\nNone"_s);
    // Full equality, not a substring, is what shows that the trailing None and the assignment
    // added nothing after the folder name.
    EXPECT_EQ(second.stdoutText, ws.root() + u"\n"_s);
    // y was set in the cell before from the x of the first cell, 20 * 2 = 40, so this value
    // depends on state carried over three cells.
    EXPECT_EQ(run(kernel, u"y"_s).stdoutText, u"40\n"_s);

    // A cell that starts a program and then asks for input runs to its end: input() sees end of file.
    const ExecResult child = run(kernel, u"import subprocess\nsubprocess.run(['echo', 'from a child'])\n"
                                         u"try:\n    input()\nexcept EOFError:\n    print('no input')"_s);
    // Only a substring is required. The child process writes to its inherited descriptor rather
    // than through sys.stdout, and the test leaves open where that text ends up.
    EXPECT_TRUE(child.stdoutText.contains(u"no input\n"_s)) << child.stdoutText.toStdString();
    EXPECT_FALSE(child.isError);
    runTask(kernel.shutdown(), kKernelWait);
}

TEST_F(PythonKernelTest, AFailingCellWritesItsTracebackToStandardError)
{
    PythonKernel kernel(ws.root());
    const ExecResult failed = run(kernel, u"print('before')\ndef f():\n    return 1 / 0\nf()"_s);
    EXPECT_TRUE(failed.isError);
    // What the cell printed before it failed is kept, apart from the traceback.
    EXPECT_EQ(failed.stdoutText, u"before\n"_s);
    EXPECT_TRUE(failed.stderrText.startsWith(u"Traceback (most recent call last):\n"_s)) << failed.stderrText.toStdString();
    EXPECT_TRUE(failed.stderrText.contains(u"File \"<cell>\", line 3, in f"_s)) << failed.stderrText.toStdString();
    EXPECT_TRUE(failed.stderrText.endsWith(u"ZeroDivisionError: division by zero\n"_s));
    // Only the cell's own frames: nothing of the driver shows.
    EXPECT_FALSE(failed.stderrText.contains(u"pellox-kernel"_s)) << failed.stderrText.toStdString();

    // This cell fails while it is compiled, so none of it runs; the error must still come back as
    // a result with isError set, not as a KernelError.
    const ExecResult syntax = run(kernel, u"def ("_s);
    EXPECT_TRUE(syntax.isError);
    EXPECT_TRUE(syntax.stderrText.contains(u"SyntaxError"_s));

    // The kernel stays up after a failure.
    EXPECT_EQ(run(kernel, u"print('still here')"_s).stdoutText, u"still here\n"_s);
    runTask(kernel.shutdown(), kKernelWait);
}

TEST_F(PythonKernelTest, StreamedChunksArriveBeforeTheResult)
{
    PythonKernel kernel(ws.root());
    auto log = std::make_shared<StreamLog>();
    // The middle print goes to standard error, so the two streams alternate and each has to be put
    // together from its own chunks.
    const ExecResult result = runTask(
        executeLogged(kernel, u"import sys\nprint('one')\nprint('two', file=sys.stderr)\nprint('three')"_s, log),
        kKernelWait);
    EXPECT_FALSE(log->chunkAfterResult);
    QString out;
    QString err;
    // How the text is cut into chunks is not fixed, so the pieces are joined per stream before
    // they are compared. The order between the two streams is not checked.
    for (const KernelStream &chunk : log->chunks) {
        // The conditional below counts whatever is not stdout as stderr, so an unknown name has to
        // stop the test first.
        ASSERT_TRUE(chunk.name == u"stdout" || chunk.name == u"stderr");
        (chunk.name == u"stdout" ? out : err) += chunk.text;
    }
    EXPECT_EQ(out, u"one\nthree\n"_s);
    EXPECT_EQ(err, u"two\n"_s);
    // The streamed text and the final text must agree, so a caller may show either one without
    // losing output.
    EXPECT_EQ(result.stdoutText, out);
    EXPECT_EQ(result.stderrText, err);
    EXPECT_FALSE(result.isError);
    runTask(kernel.shutdown(), kKernelWait);
}

TEST_F(PythonKernelTest, InterruptStopsARunningCellAndKeepsTheKernel)
{
    PythonKernel kernel(ws.root());
    // Set before the interrupts and read after them: only the same process can still know it.
    run(kernel, u"kept = 'yes'"_s);
    struct Case {
        const char *name;
        QString code;
    };
    // The first cell keeps executing Python code, the second is blocked in a system call; an
    // interrupt has to end both. Each prints its marker with a flush first, because
    // interruptAfter() waits for that text before it acts.
    const Case cases[] = {
        {"a busy loop", u"print('started', flush=True)\nwhile True:\n    pass"_s},
        {"a blocking sleep", u"import time\nprint('started', flush=True)\ntime.sleep(3600)"_s},
    };
    // Both cases use the same kernel, so the second also shows that an interrupted kernel accepts
    // another cell.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Left alone, the loop would never end and the sleep would take an hour, so getting a
        // result at all means that the interrupt arrived.
        const ExecResult result = runTask(interruptAfter(kernel, c.code, u"started"_s), kKernelWait);
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(result.stdoutText, u"started\n"_s);
        EXPECT_TRUE(result.stderrText.endsWith(u"[interrupted]\n"_s)) << result.stderrText.toStdString();
    }
    // An interrupt with no cell running is dropped: the next cell runs whole.
    runTask(kernel.interrupt(), kKernelWait);
    // An interrupt kept for later would strike this cell and set isError. The echo uses repr(),
    // hence the quotes around yes in the expected text.
    const ExecResult after = run(kernel, u"kept"_s);
    EXPECT_FALSE(after.isError);
    EXPECT_EQ(after.stdoutText, u"'yes'\n"_s);
    runTask(kernel.shutdown(), kKernelWait);
}

TEST_F(PythonKernelTest, CellsStartedTogetherRunOneAfterTheOther)
{
    PythonKernel kernel(ws.root());
    auto secondLog = std::make_shared<StreamLog>();
    // The one-second sleep lies between the first cell's two appends. If the cells overlapped,
    // 'second ran' would land between 'first began' and 'first ended' in the list read below.
    const auto [first, second] = runTask(
        executeTogether(kernel, u"import time\norder = ['first began']\nprint('a1', flush=True)\ntime.sleep(1)\n"
                                u"order.append('first ended')\nprint('a2')"_s,
                        u"order.append('second ran')\nprint('b')"_s, secondLog),
        kKernelWait);
    // Each cell gets its own output, and the second ran after the first ended.
    EXPECT_EQ(first.stdoutText, u"a1\na2\n"_s);
    EXPECT_EQ(second.stdoutText, u"b\n"_s);
    // Exactly one chunk: output of the first cell sent to the second cell's callback would show up
    // here as an extra one.
    ASSERT_EQ(secondLog->chunks.size(), 1);
    EXPECT_EQ(secondLog->chunks.first().text, u"b\n"_s);
    EXPECT_EQ(run(kernel, u"order"_s).stdoutText, u"['first began', 'first ended', 'second ran']\n"_s);
    runTask(kernel.shutdown(), kKernelWait);
}

TEST_F(PythonKernelTest, RestartLosesVariablesAndTheDriverScriptIsGoneOnceTheKernelRuns)
{
    PythonKernel kernel(ws.root());
    run(kernel, u"secret_number = 7"_s);
    // The path is still reported while the process runs, although the file itself is already gone.
    const QString script = kernel.driverScriptPath();
    ASSERT_FALSE(script.isEmpty());
    ASSERT_TRUE(script.startsWith(QDir::tempPath() + u"/pellox-kernel-"_s)) << script.toStdString();
    // Read by the interpreter, it leaves the temporary folder at once: a
    // process ended by a signal leaves nothing there.
    EXPECT_FALSE(QFileInfo::exists(script));

    runTask(kernel.restart(), kKernelWait);
    // Unlike a new PythonKernel, which waits for its first cell, restart() leaves a process
    // running.
    EXPECT_TRUE(kernel.isRunning());
    // The failure must be an ordinary Python error inside the new process: the call returns a
    // result and does not throw.
    const ExecResult lost = run(kernel, u"secret_number"_s);
    EXPECT_TRUE(lost.isError);
    EXPECT_TRUE(lost.stderrText.contains(u"NameError: name 'secret_number' is not defined"_s));

    const QString current = kernel.driverScriptPath();
    EXPECT_NE(current, script) << "each process has a driver file of its own";
    EXPECT_FALSE(QFileInfo::exists(current));
    runTask(kernel.shutdown(), kKernelWait);
    EXPECT_FALSE(kernel.isRunning());
    EXPECT_FALSE(QFileInfo::exists(current));
    // After shutdown the path is empty, so a non-empty path goes with a process that has been
    // started.
    EXPECT_TRUE(kernel.driverScriptPath().isEmpty());

    // A later cell starts a fresh process.
    EXPECT_EQ(run(kernel, u"print('again')"_s).stdoutText, u"again\n"_s);
    runTask(kernel.shutdown(), kKernelWait);
}

TEST_F(PythonKernelTest, RestartDuringACellEndsItAsClosed)
{
    PythonKernel kernel(ws.root());
    run(kernel, u"value = 1"_s);
    // Creating the task already starts the cell; it is kept in a variable so that restart() can
    // run while the cell is unfinished and its outcome can be collected afterwards.
    QCoro::Task<ExecResult> running = kernel.execute(u"import time\ntime.sleep(3600)"_s);
    runTask(kernel.restart(), kKernelWait);
    // An explicit try block is used because both the kind and the description of the exception are
    // checked. ADD_FAILURE() is reached only if the stopped cell returned normally.
    try {
        runTask(std::move(running), kKernelWait);
        ADD_FAILURE() << "the stopped cell gave a result";
    } catch (const KernelError &error) {
        EXPECT_EQ(error.kind(), KernelError::Kind::eof);
        EXPECT_EQ(error.description(), u"kernel closed unexpectedly"_s);
    }
    // The variable went with the old process, so reading it is an error in the new one.
    EXPECT_TRUE(run(kernel, u"value"_s).isError);
    runTask(kernel.shutdown(), kKernelWait);
}

TEST_F(PythonKernelTest, KernelErrorsNameWhatWentWrong)
{
    // The caller's detail is appended to a fixed prefix; the missing-folder case at the end relies
    // on the same prefix.
    EXPECT_EQ(KernelError::spawnFailed(u"no python"_s).description(), u"kernel spawn failed: no python"_s);
    EXPECT_EQ(KernelError::notStarted().description(), u"kernel not started"_s);
    EXPECT_EQ(KernelError::eof().description(), u"kernel closed unexpectedly"_s);

    // A process that dies in a cell: the cell fails, the next one starts afresh.
    PythonKernel kernel(ws.root());
    run(kernel, u"x = 1"_s);
    try {
        // os._exit() ends the interpreter at once, without Python's own cleanup, so the cell can
        // send no result and the kernel meets the end of the stream.
        run(kernel, u"import os\nos._exit(3)"_s);
        ADD_FAILURE() << "a dead kernel gave a result";
    } catch (const KernelError &error) {
        EXPECT_EQ(error.kind(), KernelError::Kind::eof);
    }
    // The death must be noticed here already, before another cell is sent.
    EXPECT_FALSE(kernel.isRunning());
    // The call returns an error result instead of throwing: a new process was started, and in it x
    // is not defined.
    EXPECT_TRUE(run(kernel, u"x"_s).isError);
    runTask(kernel.shutdown(), kKernelWait);

    // A working folder that does not exist: the process cannot start.
    PythonKernel nowhere(ws.path(u"missing/folder"_s));
    try {
        run(nowhere, u"print(1)"_s);
        ADD_FAILURE() << "a kernel started in a missing folder";
    } catch (const KernelError &error) {
        EXPECT_EQ(error.kind(), KernelError::Kind::spawnFailed);
        EXPECT_TRUE(error.description().startsWith(u"kernel spawn failed: "_s));
    }
    // A failed start must leave no driver path behind.
    EXPECT_TRUE(nowhere.driverScriptPath().isEmpty());
}

TEST_F(PythonKernelTest, SecretsOfTheExtraEnvironmentComeBackRedacted)
{
    const QString token = u"snowflake-secret-5b1c9e2f77"_s;
    const QString password = u"db-password-93e1aa"_s;
    // The second argument is the sandbox profile, absent here; the third adds variables to the
    // interpreter's environment. Of these three only the two passwords count as secrets, while the
    // host name must come through unchanged.
    PythonKernel kernel(ws.root(), std::nullopt,
                        {{u"SNOWFLAKE_PASSWORD"_s, token}, {u"POSTGRES_PASSWORD"_s, password}, {u"POSTGRES_HOST"_s, u"db.example"_s}});
    auto log = std::make_shared<StreamLog>();
    // The cell sends the secrets out by separate routes: a plain print, a print to standard error
    // and the message of an exception, which ends up in the traceback.
    const ExecResult result = runTask(
        executeLogged(kernel,
                      u"import os, sys\nprint(os.environ['SNOWFLAKE_PASSWORD'])\n"
                      u"print(os.environ['POSTGRES_PASSWORD'], file=sys.stderr)\nprint(os.environ['POSTGRES_HOST'])\n"
                      u"raise ValueError(os.environ['SNOWFLAKE_PASSWORD'])"_s,
                      log),
        kKernelWait);
    EXPECT_FALSE(result.stdoutText.contains(token));
    EXPECT_FALSE(result.stderrText.contains(token));
    EXPECT_FALSE(result.stderrText.contains(password));
    // The value is replaced by a marker that names its variable, so a reader can still tell which
    // secret stood there.
    EXPECT_TRUE(result.stdoutText.contains(u"SNOWFLAKE_PASSWORD:redacted"_s)) << result.stdoutText.toStdString();
    EXPECT_TRUE(result.stderrText.contains(u"POSTGRES_PASSWORD:redacted"_s)) << result.stderrText.toStdString();
    EXPECT_TRUE(result.stdoutText.contains(u"db.example\n"_s)); // not a secret
    // The chunks are checked on their own because they reach the caller before the result does;
    // redacting only the final text would be too late.
    for (const KernelStream &chunk : log->chunks) {
        EXPECT_FALSE(chunk.text.contains(token));
        EXPECT_FALSE(chunk.text.contains(password));
    }
    runTask(kernel.shutdown(), kKernelWait);

    // The application's own back-end keys never reach the model's code.
    const QString keyName = BashTool::backendKeyVariables().first();
    // Set after the shutdown and before the next cell, so the new process is started while the key
    // is in the application's environment. With the old process still running, the None below
    // would prove nothing.
    const ScopedEnv backendKey(keyName.toUtf8().constData(), "sk-backend-key-0042");
    const ExecResult keys = run(kernel, u"import os\nprint(os.environ.get('"_s + keyName + u"'))"_s);
    EXPECT_EQ(keys.stdoutText, u"None\n"_s);
    // Displays made of text are redacted too.
    const ExecResult html = run(kernel, u"class Page:\n    def _repr_html_(self):\n"
                                        u"        return '<b>' + __import__('os').environ['POSTGRES_PASSWORD'] + '</b>'\nPage()"_s);
    ASSERT_EQ(html.displays.size(), 1);
    EXPECT_EQ(html.displays.first().mime, u"text/html"_s);
    EXPECT_FALSE(html.displays.first().data.contains(password));
    runTask(kernel.shutdown(), kKernelWait);
}

TEST_F(PythonKernelTest, MatplotlibFiguresBecomePNGDisplays)
{
    PythonKernel kernel(ws.root());
    const ExecResult shown = run(kernel, u"import matplotlib.pyplot as plt\nplt.plot([1, 2, 3], [3, 1, 2])\nplt.show()\n"
                                         u"print('after show')"_s);
    ASSERT_FALSE(shown.isError) << shown.stderrText.toStdString();
    EXPECT_EQ(shown.stdoutText, u"after show\n"_s);
    ASSERT_EQ(shown.displays.size(), 1);
    EXPECT_EQ(shown.displays.first().mime, u"image/png"_s);
    // The display carries the image as base64 text; decoded, it has to begin with the PNG
    // signature.
    EXPECT_TRUE(QByteArray::fromBase64(shown.displays.first().data.toLatin1()).startsWith("\x89PNG\r\n\x1a\n"));

    // Figures left open are sent when the cell ends, one display each, and then closed.
    const ExecResult open = run(kernel, u"fig1 = plt.figure(); plt.bar(['a'], [1])\nfig2 = plt.figure(); plt.plot([0, 1])"_s);
    ASSERT_EQ(open.displays.size(), 2);
    for (const Display &display : open.displays)
        EXPECT_EQ(display.mime, u"image/png"_s);
    // If the figures stayed open, the end of this cell would send them again.
    EXPECT_TRUE(run(kernel, u"print(len(plt.get_fignums()))"_s).stdoutText == u"0\n"_s);
    runTask(kernel.shutdown(), kKernelWait);
}

TEST_F(PythonKernelTest, PlotlyFiguresBecomeChartPayloads)
{
    PythonKernel kernel(ws.root());
    const ExecResult shown = run(
        kernel, u"import plotly.graph_objects as go\n"
                u"fig = go.Figure([go.Scatter(x=['Jan', 'Feb'], y=[3, 5], name='North'),\n"
                u"                 go.Bar(x=['Jan', 'Feb'], y=[1, 2], name='South <&>')])\n"
                u"fig.update_layout(title='Sales')\nfig.show()"_s);
    ASSERT_FALSE(shown.isError) << shown.stderrText.toStdString();
    ASSERT_EQ(shown.displays.size(), 1);
    EXPECT_EQ(shown.displays.first().mime, u"application/vnd.pellox.chart+json"_s);
    const QJsonObject payload = jsonObject(shown.displays.first().data);
    // QJsonObject::keys() returns the keys sorted, so the expected list is alphabetical. Comparing
    // the whole list also rules out extra keys.
    EXPECT_EQ(payload.keys(), (QStringList{u"chart"_s, u"table"_s, u"title"_s}));
    const QString chart = payload.value(u"chart"_s).toString();
    EXPECT_EQ(chart.count(u"class=\"plotly-graph-div\""_s), 1);
    // The figure's own drawing call, without the library itself.
    EXPECT_TRUE(chart.contains(u"Plotly.newPlot"_s));
    EXPECT_FALSE(chart.contains(u"<script src"_s));
    // The plotly library alone takes megabytes, so this limit fails if it is ever written into the
    // payload.
    EXPECT_LT(chart.size(), 100'000);
    EXPECT_EQ(payload.value(u"title"_s).toString(), u"Sales"_s);
    // The table has a column per trace and a row per x value: Jan takes 3 from North and 1 from
    // South, Feb takes 5 and 2. The trace name 'South <&>' has to be escaped, as it goes into
    // HTML.
    EXPECT_EQ(payload.value(u"table"_s).toString(),
              u"<table class=\"pellox-data\"><thead><tr><th></th><th>North</th><th>South &lt;&amp;&gt;</th></tr></thead>"
              u"<tbody><tr><th>Jan</th><td>3</td><td>1</td></tr><tr><th>Feb</th><td>5</td><td>2</td></tr></tbody></table>"_s);

    // A figure as the last expression, with nothing tabular in it.
    const ExecResult empty = run(kernel, u"go.Figure()"_s);
    ASSERT_EQ(empty.displays.size(), 1);
    const QJsonObject emptyPayload = jsonObject(empty.displays.first().data);
    EXPECT_EQ(emptyPayload.value(u"table"_s).toString(), u"<p class=\"pellox-empty\">No tabular data.</p>"_s);
    EXPECT_EQ(emptyPayload.value(u"title"_s).toString(), u""_s);
    // The figure is sent as a display and is not echoed as text too, unlike other last
    // expressions.
    EXPECT_TRUE(empty.stdoutText.isEmpty());
    runTask(kernel.shutdown(), kKernelWait);
}

TEST_F(PythonKernelTest, RunsUnderTheSandbox)
{
    if (!BashTool::readOnlySandboxAvailable())
        GTEST_SKIP() << "bubblewrap cannot start here";
    // A home of the test's own, with a private folder the kernel must not read.
    const QString home = dataHome.path() + u"/home"_s;
    // expanduser('~') in the cell follows HOME, so it is replaced before the first cell starts the
    // interpreter.
    const ScopedEnv homeEnv("HOME", home.toUtf8());
    ASSERT_TRUE(QDir().mkpath(home + u"/Documents"_s));
    QFile privateFile(home + u"/Documents/private.txt"_s);
    ASSERT_TRUE(privateFile.open(QIODevice::WriteOnly));
    privateFile.write("private");
    // Closing writes the content out, so the file really exists on the host and a False from the
    // kernel means that it is hidden there.
    privateFile.close();

    PythonKernel kernel(ws.root(), Seatbelt::profile(ws.root(), {.allowNetwork = false}));
    const ExecResult result = run(kernel, u"import os\nopen('made-in-kernel.txt', 'w').write('ok')\n"
                                          u"print(os.path.exists(os.path.expanduser('~/Documents/private.txt')))"_s);
    EXPECT_FALSE(result.isError) << result.stderrText.toStdString();
    // Read from the host side: a file that the sandboxed cell writes in its working folder must be
    // the real workspace file.
    EXPECT_EQ(ws.read(u"made-in-kernel.txt"_s), "ok");
    EXPECT_EQ(result.stdoutText, u"False\n"_s);

    // Bounded like every sandboxed command: data, files, processes, /dev/shm.
    const ExecResult limits = run(
        kernel, u"import os, resource\n"
                u"print(resource.getrlimit(resource.RLIMIT_DATA)[1], resource.getrlimit(resource.RLIMIT_FSIZE)[1])\n"
                u"print(resource.getrlimit(resource.RLIMIT_NPROC)[1] != resource.RLIM_INFINITY)\n"
                u"shm = os.statvfs('/dev/shm')\nprint(shm.f_blocks * shm.f_frsize <= %1)"_s
                    .arg(Seatbelt::kCommandTemporaryBytes));
    EXPECT_FALSE(limits.isError) << limits.stderrText.toStdString();
    // The last line depends on the machine: where temporary folders cannot be given a size,
    // /dev/shm is expected to be larger than the limit, so the cell prints False.
    EXPECT_EQ(limits.stdoutText, u"%1 %2\nTrue\n%3\n"_s.arg(Seatbelt::kCommandDataBytes)
                                     .arg(Seatbelt::kCommandFileBytes)
                                     .arg(Seatbelt::canSizeTemporaryFolders() ? u"True"_s : u"False"_s));
    // Bound into the sandbox before the interpreter read it, the script has
    // left the host's temporary folder while the kernel runs on.
    ASSERT_FALSE(kernel.driverScriptPath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(kernel.driverScriptPath()));

    // The interrupt reaches the cell through the launcher, which passes on no signal.
    const ExecResult stopped = runTask(
        interruptAfter(kernel, u"import time\nprint('started', flush=True)\ntime.sleep(3600)"_s, u"started"_s),
        kKernelWait);
    EXPECT_TRUE(stopped.isError);
    EXPECT_TRUE(stopped.stderrText.endsWith(u"[interrupted]\n"_s)) << stopped.stderrText.toStdString();
    runTask(kernel.shutdown(), kKernelWait);
}
