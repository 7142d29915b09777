#include "KernelKit/PythonKernel.h"

#include "KernelKit/KernelDriver.h"
#include "CredentialKit/CredentialEnv.h"
#include "Sandbox/Seatbelt.h"
#include "Support/ChildProcess.h"
#include "Support/OneShot.h"
#include "Support/Paths.h"
#include "ToolKit/BashTool.h"
#include "ToolKit/KernelEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <chrono>
#include <deque>
#include <vector>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// The driver answers "ready" at once; a loaded machine starting a sandbox may take a while.
constexpr auto kStartTimeout = std::chrono::seconds(120);
// A stopped process's group gets SIGKILL after 0.3 s; one that lingers past this is killed outright.
constexpr auto kStopTimeout = std::chrono::seconds(10);
constexpr qsizetype kDiagnosticLines = 40;
// Characters of each stream one result keeps; a cell printing without end
// must not fill memory. Chunks still reach the stream callback.
constexpr qsizetype kStreamCap = 8 * 1024 * 1024;

QString describe(KernelError::Kind kind, const QString &text)
{
    switch (kind) {
    case KernelError::Kind::spawnFailed:
        return u"kernel spawn failed: "_s + text;
    case KernelError::Kind::notStarted:
        return u"kernel not started"_s;
    case KernelError::Kind::eof:
        break;
    }
    return u"kernel closed unexpectedly"_s;
}

// What the driver said about one request, or that the process went away first.
struct Reply {
    bool closed = true;
    bool isError = false;
    QList<Display> displays{};
};

// Images travel as base64, which no secret text can appear in as such.
bool isTextMime(const QString &mime)
{
    return !mime.startsWith(u"image/"_s) || mime == u"image/svg+xml";
}

} // namespace

KernelError::KernelError(Kind kind, const QString &text) : Error(describe(kind, text)), m_kind(kind) {}

struct PythonKernel::State {
    QString cwd;
    std::optional<SandboxProfile> profile;
    QMap<QString, QString> extraEnv;
    SecretRedactor redactor;

    std::unique_ptr<QProcess> process;
    std::unique_ptr<QObject> context; // receiver of every connection: dies before the process
    QString scriptPath;
    QByteArray stdoutBuffer;
    qsizetype stdoutScanned = 0;
    QByteArray stderrBuffer;
    QStringList diagnostics; // the driver's own standard error, last lines
    bool exited = true;
    std::optional<OneShot<bool>::Answer> readyAnswer;

    // The cell in flight.
    struct Cell {
        qint64 id = 0;
        std::function<void(const KernelStream &)> onStream;
        QString stdoutText{};
        QString stderrText{};
        OneShot<Reply>::Answer answer;
    };
    std::optional<Cell> cell;
    qint64 nextId = 1;

    // One request at a time: the holder runs, the others wait in order.
    bool busy = false;
    std::deque<OneShot<bool>::Answer> waiting;

    void release()
    {
        if (waiting.empty()) {
            busy = false;
            return;
        }
        OneShot<bool>::Answer next = std::move(waiting.front());
        waiting.pop_front();
        next.resume(true); // `busy` passes to it
    }

    void keepDiagnostic(const QString &line)
    {
        diagnostics.append(line);
        while (diagnostics.size() > kDiagnosticLines)
            diagnostics.removeFirst();
    }

    void readStderr(bool atEnd)
    {
        stderrBuffer.append(process->readAllStandardError());
        for (const QString &line : ChildProcess::takeStderrLines(stderrBuffer, atEnd))
            keepDiagnostic(redactor.redact(line));
    }

    void readStdout()
    {
        stdoutBuffer.append(process->readAllStandardOutput());
        // A long line (a large image) comes in many reads: search only what is new.
        qsizetype start = 0;
        for (qsizetype end = stdoutBuffer.indexOf('\n', stdoutScanned); end >= 0;
             end = stdoutBuffer.indexOf('\n', start)) {
            handleLine(QByteArrayView(stdoutBuffer).sliced(start, end - start));
            start = end + 1;
        }
        stdoutBuffer.remove(0, start);
        stdoutScanned = stdoutBuffer.size();
    }

    void handleLine(QByteArrayView line)
    {
        const QJsonObject message = QJsonDocument::fromJson(line.toByteArray()).object();
        const QString type = message.value(u"type"_s).toString();
        if (type == u"ready") {
            // The interpreter has read its script (and the sandbox bound it
            // before): nothing is left in the temporary folder, however the
            // application ends.
            if (!scriptPath.isEmpty())
                QFile::remove(scriptPath);
            if (readyAnswer)
                std::exchange(readyAnswer, std::nullopt)->resume(true);
        } else if (type == u"stream") {
            if (!cell)
                return;
            const KernelStream chunk{message.value(u"name"_s).toString() == u"stderr" ? u"stderr"_s : u"stdout"_s,
                                     message.value(u"text"_s).toString()};
            QString &kept = chunk.name == u"stderr" ? cell->stderrText : cell->stdoutText;
            if (kept.size() < kStreamCap)
                kept += chunk.text.size() <= kStreamCap - kept.size()
                    ? chunk.text
                    : chunk.text.left(kStreamCap - kept.size()) + u"\n[output truncated]\n"_s;
            if (cell->onStream)
                cell->onStream(KernelStream{chunk.name, redactor.redact(chunk.text)});
        } else if (type == u"result") {
            if (!cell || message.value(u"id"_s).toInteger() != cell->id)
                return;
            Reply reply{.closed = false, .isError = message.value(u"isError"_s).toBool()};
            for (const QJsonValue &entry : message.value(u"displays"_s).toArray()) {
                const QJsonObject display = entry.toObject();
                reply.displays.append(
                    Display{display.value(u"mime"_s).toString(), display.value(u"data"_s).toString()});
            }
            cell->answer.resume(std::move(reply));
        }
    }

    void noteExit()
    {
        exited = true;
        if (readyAnswer)
            std::exchange(readyAnswer, std::nullopt)->resume(false);
        if (cell)
            cell->answer.resume(Reply{});
    }

    void removeScript()
    {
        if (!scriptPath.isEmpty())
            QFile::remove(scriptPath);
        scriptPath.clear();
    }

    // Asks the process to go (closing its input ends the driver's loop) and
    // ends it with its group; the caller may wait for noteExit.
    void stop()
    {
        if (!process)
            return;
        context.reset();
        if (process->state() == QProcess::NotRunning) {
            process.reset();
            noteExit();
            return;
        }
        process->closeWriteChannel();
        ChildProcess::stopSupervised(*process);
        // Destroying a running QProcess would SIGKILL the reaper only: let it
        // end the group and go by itself, and free the object then.
        QProcess *leaving = process.release();
        QObject::connect(leaving, &QProcess::finished, leaving, &QObject::deleteLater);
        QTimer::singleShot(kStopTimeout, leaving, [leaving] {
            if (leaving->state() != QProcess::NotRunning)
                leaving->kill();
        });
        leaving->setParent(QCoreApplication::instance());
        // The object lives on only to be reaped: the kernel is gone from here.
        noteExit();
    }
};

namespace {

// Holds the right to run for one request; handing it on when dropped.
class Turn {
public:
    explicit Turn(std::shared_ptr<PythonKernel::State> state) : m_state(std::move(state)) {}
    Turn(Turn &&) = default;
    ~Turn()
    {
        if (m_state)
            m_state->release();
    }

private:
    std::shared_ptr<PythonKernel::State> m_state;
};

QCoro::Task<Turn> takeTurn(std::shared_ptr<PythonKernel::State> state)
{
    if (state->busy) {
        auto [turn, answer] = OneShot<bool>::create(false);
        state->waiting.push_back(std::move(answer));
        co_await turn;
    }
    state->busy = true;
    co_return Turn(state);
}

QProcessEnvironment kernelEnvironment(const PythonKernel::State &state, QMap<QString, QString> &overrides)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The model's code never gets the application's own back-end keys.
    for (const QString &name : BashTool::backendKeyVariables())
        environment.remove(name);
    overrides = KernelEnv::activation(environment.value(u"PATH"_s, u"/usr/bin:/bin"_s));
    for (auto it = state.extraEnv.cbegin(); it != state.extraEnv.cend(); ++it) {
        if (!BashTool::backendKeyVariables().contains(it.key()))
            overrides.insert(it.key(), it.value());
    }
    // Figures are drawn off screen; the driver sends them back as images.
    overrides.insert(u"MPLBACKEND"_s, u"Agg"_s);
    overrides.insert(u"PYTHONIOENCODING"_s, u"utf-8"_s);
    overrides.insert(u"PYTHONDONTWRITEBYTECODE"_s, u"1"_s);
    return environment;
}

QCoro::Task<> startProcess(std::shared_ptr<PythonKernel::State> state)
{
    state->removeScript();
    // A fresh driver file per process: 0600, so no other user can swap it.
    const QString script = Paths::createTempFile(u"kernel"_s);
    {
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(KernelDriver::source) != qint64(qstrlen(KernelDriver::source))) {
            QFile::remove(script);
            throw KernelError::spawnFailed(u"cannot write the driver script "_s + script);
        }
    }
    state->scriptPath = script;

    const KernelEnv::Interpreter python = KernelEnv::python();
    // -P: the script's own folder (the temporary folder) must not shadow modules.
    QStringList arguments = python.prefixArguments;
    arguments << u"-P"_s << script;

    QMap<QString, QString> overrides;
    QProcessEnvironment environment = kernelEnvironment(*state, overrides);
    Seatbelt::Command command{python.executable, arguments};
    if (state->profile) {
        // The sandbox's /tmp is not the host's: the driver is shown there, read-only, by its own path.
        SandboxProfile profile = *state->profile;
        profile.readableFolders.append(script);
        command = Seatbelt::wrap(python.executable, arguments, profile, {.workingDirectory = state->cwd});
        environment = Seatbelt::environment(environment, overrides);
    } else {
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
            environment.insert(it.key(), it.value());
    }

    state->process = std::make_unique<QProcess>();
    state->context = std::make_unique<QObject>();
    state->stdoutBuffer.clear();
    state->stdoutScanned = 0;
    state->stderrBuffer.clear();
    state->diagnostics.clear();
    state->exited = false;
    QProcess *process = state->process.get();
    if (!ChildProcess::superviseWithReaper(*process, command.program, command.arguments, state->profile.has_value())) {
        state->process.reset();
        state->context.reset();
        state->exited = true;
        state->removeScript();
        throw KernelError::spawnFailed(u"pellox-reaper was not found next to the application"_s);
    }
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(state->cwd);

    auto [ready, readyAnswer] = OneShot<bool>::create(false);
    state->readyAnswer = std::move(readyAnswer);
    PythonKernel::State *raw = state.get();
    QObject *context = state->context.get();
    QObject::connect(process, &QProcess::readyReadStandardOutput, context, [raw] { raw->readStdout(); });
    QObject::connect(process, &QProcess::readyReadStandardError, context, [raw] { raw->readStderr(false); });
    QObject::connect(process, &QProcess::errorOccurred, context, [raw](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            raw->keepDiagnostic(raw->process->errorString());
            raw->noteExit();
        }
    });
    QObject::connect(process, &QProcess::finished, context, [raw] {
        raw->readStdout();
        raw->readStderr(true);
        raw->noteExit();
    });
    QTimer startTimer;
    startTimer.setSingleShot(true);
    QObject::connect(&startTimer, &QTimer::timeout, context, [raw] {
        if (raw->readyAnswer) {
            raw->keepDiagnostic(u"no answer from the driver in time"_s);
            std::exchange(raw->readyAnswer, std::nullopt)->resume(false);
        }
    });
    startTimer.start(kStartTimeout);

    process->start(QIODevice::ReadWrite);
    const bool started = co_await ready;
    if (!started) {
        QString why = state->diagnostics.join(u'\n').trimmed();
        state->stop();
        state->removeScript();
        throw KernelError::spawnFailed(why.isEmpty() ? u"the driver exited before it was ready"_s : why);
    }
}

QCoro::Task<> stopAndWait(std::shared_ptr<PythonKernel::State> state)
{
    if (!state->process)
        co_return;
    QProcess *process = state->process.get();
    auto [exited, answer] = OneShot<bool>::create(true);
    QObject::connect(process, &QProcess::finished, process, [holder = std::make_shared<OneShot<bool>::Answer>(
                                                                  std::move(answer))] { holder->resume(true); });
    const bool running = process->state() != QProcess::NotRunning;
    state->stop();
    if (running)
        co_await exited;
}

void send(PythonKernel::State &state, const QJsonObject &request)
{
    QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact);
    line.append('\n');
    state.process->write(line);
}

QCoro::Task<ExecResult> runRequest(std::shared_ptr<PythonKernel::State> state, QJsonObject request,
                                   std::function<void(const KernelStream &)> onStream)
{
    Turn turn = co_await takeTurn(state);
    if (!state->process || state->exited)
        co_await startProcess(state);

    const qint64 id = state->nextId++;
    auto [reply, answer] = OneShot<Reply>::create(Reply{});
    state->cell = PythonKernel::State::Cell{.id = id, .onStream = std::move(onStream), .answer = std::move(answer)};
    request.insert(u"id"_s, id);
    send(*state, request);
    const Reply got = co_await reply;
    PythonKernel::State::Cell cell = std::move(*state->cell);
    state->cell.reset();
    if (got.closed)
        throw KernelError::eof();

    ExecResult result{.stdoutText = state->redactor.redact(cell.stdoutText),
                      .stderrText = state->redactor.redact(cell.stderrText),
                      .isError = got.isError};
    for (const Display &display : got.displays) {
        const bool text = isTextMime(display.mime);
        result.displays.append(Display{display.mime, text ? state->redactor.redact(display.data) : display.data});
    }
    co_return result;
}

} // namespace

PythonKernel::PythonKernel(QString cwd, std::optional<SandboxProfile> sandboxProfile, QMap<QString, QString> extraEnv)
    : m_state(std::make_shared<State>())
{
    m_state->cwd = std::move(cwd);
    m_state->profile = std::move(sandboxProfile);
    m_state->redactor = CredentialEnv::environmentRedactor(extraEnv);
    m_state->extraEnv = std::move(extraEnv);
}

PythonKernel::~PythonKernel()
{
    m_state->stop();
    m_state->removeScript();
}

QCoro::Task<ExecResult> PythonKernel::execute(QString code, std::function<void(const KernelStream &)> onStream)
{
    QJsonObject request{{u"type"_s, u"execute"_s}, {u"code"_s, code}};
    co_return co_await runRequest(m_state, std::move(request), std::move(onStream));
}

QCoro::Task<ExecResult> PythonKernel::querySQL(QString query, QString workspaceRoot, int limit)
{
    QJsonObject request{{u"type"_s, u"sql"_s}, {u"query"_s, query}, {u"root"_s, workspaceRoot}, {u"limit"_s, limit}};
    co_return co_await runRequest(m_state, std::move(request), {});
}

QCoro::Task<> PythonKernel::interrupt()
{
    State &state = *m_state;
    if (state.process && !state.exited && state.cell)
        send(state, QJsonObject{{u"type"_s, u"interrupt"_s}});
    co_return;
}

QCoro::Task<> PythonKernel::restart()
{
    auto state = m_state;
    co_await stopAndWait(state);
    state->removeScript();
    Turn turn = co_await takeTurn(state);
    // A cell queued behind the one stopped may have started a process meanwhile.
    if (state->process && !state->exited)
        co_await stopAndWait(state);
    co_await startProcess(state);
}

QCoro::Task<> PythonKernel::shutdown()
{
    auto state = m_state;
    co_await stopAndWait(state);
    state->removeScript();
}

bool PythonKernel::isRunning() const
{
    return m_state->process && !m_state->exited;
}

QString PythonKernel::driverScriptPath() const
{
    return m_state->scriptPath;
}

const SecretRedactor &PythonKernel::redactor() const
{
    return m_state->redactor;
}

const QString &PythonKernel::cwd() const
{
    return m_state->cwd;
}

} // namespace pellox
