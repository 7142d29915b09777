/*
 * Runs a Python driver as a child process and talks to it in JSON objects, one per line, over its
 * standard input and output. `request` waits for its turn, starts the driver if none is running,
 * writes a message with a fresh id and sleeps until the line with that id comes back, the driver
 * ends or a watchdog fires. Between those answers the driver sends "check" events, which the URL
 * policy or the local folder rules decide and which get a verdict line in return. All of this
 * works on one shared `State`, whose `generation` tells the current driver from earlier ones.
 */
#include "BrowserKit/BrowserSession.h"

#include "BrowserKit/BrowserDriverScript.h"
#include "Support/ChildProcess.h"
#include "Support/OneShot.h"
#include "Support/Paths.h"
#include "ToolKit/ToolContainmentError.h"
#include "ToolKit/ToolContext.h"
#include "ToolKit/ToolError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <deque>
#include <map>
#include <sys/stat.h>
#include <system_error>

using namespace Qt::Literals::StringLiterals;

namespace pellox {

namespace {

// A page load gives up after the driver's own time-out (30 s unless the
// request names one); this bound only catches a driver that stopped answering.
constexpr int answerMarginMs = 90'000;
constexpr int defaultLoadTimeoutMs = 30'000;
// `shutdown` can spend this twice, once after closing the input and once after stopping the
// process, so it waits up to 30 s in all.
constexpr std::chrono::milliseconds shutdownGrace{15000};
constexpr qsizetype stderrKept = 4000;
// A local file the host reads for a page (it goes to the driver in base64).
constexpr qint64 maxLocalFileBytes = 64'000'000;

// Has the same shape as an error answer from the driver: `request` looks for the "error" key and
// throws its text as a `BrowserError`, whichever side made the object.
QJsonObject failure(const QString &text)
{
    return QJsonObject{{u"error"_s, text}};
}

} // namespace

// Held by shared pointer, so that a coroutine still waiting for an answer or a verdict can finish
// after the `BrowserSession` itself is gone. The process callbacks hold it only weakly.
struct BrowserSession::State {
    QString python;
    QStringList prefixArgs;
    QString cwd;
    bool headless = true;
    std::optional<QString> profileDir;
    std::optional<int> cdpPort;
    URLPolicy policy{true};
    QStringList localFolders;         // empty: the working folder

    std::unique_ptr<QProcess> process;
    std::unique_ptr<QObject> context; // owns the connections to `process`
    QString scriptPath;
    quint64 generation = 0;           // which driver a verdict belongs to
    QByteArray stdoutBuffer;
    QByteArray stderrTail;
    QString exitReason;
    qint64 nextId = 1;
    // Requests sent and not yet answered, by id. Whoever takes an entry out must resume it, which
    // is how the driver's answer, the watchdog and `failPending` avoid answering the same request
    // twice.
    std::map<qint64, OneShot<QJsonObject>::Answer> pending;

    // Requests are served one at a time, in the order they were made.
    bool busy = false;
    std::deque<OneShot<bool>::Answer> waiting;

    bool running() const { return process && process->state() != QProcess::NotRunning; }

    // Hands the turn to the request that has waited longest. `busy` drops only when nobody waits;
    // were it cleared during a hand-over, a request arriving just then could start beside the one
    // resumed.
    void release()
    {
        if (waiting.empty()) {
            busy = false;
            return;
        }
        auto next = std::move(waiting.front());
        waiting.pop_front();
        next.resume(true); // the turn passes on; busy stays set
    }

    // The newline ends the message, and compact JSON holds none of its own. Without a running
    // driver the message is dropped without an error.
    void write(const QJsonObject &message)
    {
        if (!running())
            return;
        process->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    }

    // Joins the known reason, or a general one, with at most the last 800 characters of what the
    // driver wrote to standard error, where a Python traceback names its exception.
    QString exitText() const
    {
        QString text = exitReason.isEmpty() ? u"the browser driver stopped"_s : exitReason;
        const QString detail = QString::fromUtf8(stderrTail).trimmed();
        if (!detail.isEmpty())
            text += u": "_s + detail.right(800);
        return text;
    }

    // Every unanswered request fails with `text`.
    void failPending(const QString &text)
    {
        // The map is emptied before anyone is resumed, so the loop walks a private copy even if
        // resumed code touches `pending`.
        auto answers = std::move(pending);
        pending.clear();
        for (auto &[id, answer] : answers)
            answer.resume(failure(text));
    }

    // Output arrives in arbitrary pieces, so only complete lines are handled and the rest stays
    // buffered. With `{"id":1}`, a newline and `{"id":2` in the buffer, the newline is at 8,
    // `start` becomes 9, and the unfinished second object waits for the next read.
    void readStdout(const std::shared_ptr<State> &self)
    {
        stdoutBuffer.append(process->readAllStandardOutput());
        qsizetype start = 0;
        for (qsizetype end = stdoutBuffer.indexOf('\n'); end >= 0; end = stdoutBuffer.indexOf('\n', start)) {
            const QByteArray line = stdoutBuffer.mid(start, end - start);
            start = end + 1;
            handleLine(self, line);
        }
        stdoutBuffer.remove(0, start);
    }

    void readStderr()
    {
        stderrTail.append(process->readAllStandardError());
        if (stderrTail.size() > stderrKept)
            stderrTail = stderrTail.right(stderrKept);
    }

    void handleLine(const std::shared_ptr<State> &self, const QByteArray &line)
    {
        // A line that is not a JSON object parses to an empty one and is ignored, so stray output
        // from the driver does no harm to the exchange.
        const QJsonObject message = QJsonDocument::fromJson(line).object();
        if (message.isEmpty())
            return;
        // A line from the driver: the interpreter has read its script, which
        // then leaves the temporary folder however the application ends.
        if (!scriptPath.isEmpty())
            QFile::remove(scriptPath);
        if (message.value(u"event"_s).toString() == u"check"_s) {
            // Started without waiting, so reading further lines does not hang on a slow policy
            // check. Policy and folders go in as copies: a later `setPolicy` or `setLocalFolders`
            // affects only checks that begin after it.
            answerCheck(self, generation, message.value(u"rid"_s).toInteger(), message.value(u"url"_s).toString(),
                        policy, localFolders.isEmpty() ? QStringList{cwd} : localFolders);
            return;
        }
        if (!message.contains(u"id"_s))
            return;
        const auto found = pending.find(message.value(u"id"_s).toInteger());
        if (found == pending.end())
            return; // an answer that came after its request gave up
        auto answer = std::move(found->second);
        pending.erase(found);
        answer.resume(message);
    }

    // Decides one paused browser request with the policy and tells the
    // driver, unless that driver has gone since.
    static QCoro::Task<> answerCheck(std::shared_ptr<State> self, quint64 generation, qint64 rid, QString url,
                                     URLPolicy policy, QStringList localFolders)
    {
        // No refusal means the request is allowed, so each path that cannot reach a decision has
        // to set one.
        std::optional<QString> refusal;
        std::optional<QByteArray> body;
        const QUrl address(url);
        if (address.isLocalFile()) {
            const LocalFile file = localFile(address.toLocalFile(), localFolders);
            refusal = file.refusal;
            body = file.bytes;
        } else {
            // An exception from the policy becomes a refusal. Left to escape, it would end this
            // coroutine without a verdict for the paused request.
            try {
                refusal = co_await policy.check(address);
            } catch (...) {
                refusal = u"Blocked: the address could not be checked"_s;
            }
        }
        if (self->generation != generation || !self->running())
            co_return;
        QJsonObject verdict{{u"op"_s, u"verdict"_s}, {u"rid"_s, rid}, {u"allow"_s, !refusal.has_value()}};
        if (refusal)
            verdict.insert(u"reason"_s, *refusal);
        if (body) {
            verdict.insert(u"body"_s, QString::fromLatin1(body->toBase64()));
            // The type is judged by the file name alone; the file is not opened a second time for
            // it.
            const QMimeType type = QMimeDatabase().mimeTypeForFile(address.toLocalFile(), QMimeDatabase::MatchExtension);
            verdict.insert(u"mime"_s, type.name());
        }
        self->write(verdict);
    }

    struct LocalFile {
        std::optional<QString> refusal{};
        // The file's content for the browser, read here: the browser never opens
        // the path itself, so a link put there after the check leads nowhere.
        // None for a folder, which the browser lists itself.
        std::optional<QByteArray> bytes{};
    };

    // A file a page asks for, judged by where it really is (links resolved),
    // then read beneath the folder that admitted it, as the workspace tools read.
    static LocalFile localFile(const QString &path, const QStringList &folders)
    {
        // Folders are tried in order, and those that do not contain the path are passed over. The
        // first that does settles the matter, with content, a folder or a refusal; later folders
        // are not tried.
        for (const QString &folder : folders) {
            if (!ToolContext::isContained(path, folder))
                continue;
            const QString location = ToolContext::standardized(path);
            try {
                QFile reader;
                FileDescriptor file = ToolContext(folder).openForReading(location);
                if (!reader.open(file.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
                    return {u"Blocked: %1 cannot be read"_s.arg(location)};
                // `reader` closes the descriptor from here on because of `AutoCloseHandle`, so
                // `file` must give it up or it would be closed twice. When the open above fails,
                // `file` still owns it and closes it.
                file.release();
                struct stat status {};
                // A result with neither refusal nor bytes means "allowed, without a body".
                if (::fstat(reader.handle(), &status) == 0 && S_ISDIR(status.st_mode))
                    return {};
                // Reading one byte past the limit tells a file that just fits from one that is too
                // large: 64,000,000 bytes pass, while 64,000,001 are refused without reading the
                // remainder.
                const QByteArray bytes = reader.read(maxLocalFileBytes + 1);
                if (reader.error() != QFileDevice::NoError)
                    return {u"Blocked: %1 cannot be read"_s.arg(location)};
                if (bytes.size() > maxLocalFileBytes)
                    return {u"Blocked: %1 is larger than %2 MB"_s.arg(location, QString::number(maxLocalFileBytes / 1'000'000))};
                return {std::nullopt, bytes};
            } catch (const ToolError &error) { // not a regular file
                return {u"Blocked: "_s + error.text()};
            } catch (const std::system_error &) {
                return {u"Blocked: %1 cannot be read"_s.arg(location)};
            } catch (const ToolContainmentError &) {
                break; // led out of the folder since the check
            }
        }
        return {u"Blocked: %1 is outside the folders this page may read"_s.arg(QDir::cleanPath(path))};
    }

    void removeScript()
    {
        if (!scriptPath.isEmpty())
            QFile::remove(scriptPath);
        scriptPath.clear();
    }

    // Lets go of the process without waiting: the reaper ends the driver and
    // Chromium with it, then goes by itself.
    void abandonProcess()
    {
        // Destroying the context cuts the process callbacks first, so the old driver's late output
        // or exit cannot reach the state of its successor.
        context.reset();
        if (process && process->state() != QProcess::NotRunning) {
            ChildProcess::stopSupervised(*process);
            // Ownership must be given up here, since destroying a `QProcess` that still runs kills
            // it and blocks until it has finished.
            QProcess *orphan = process.release();
            QObject::connect(orphan, &QProcess::finished, orphan, &QObject::deleteLater);
            orphan->setParent(QCoreApplication::instance());
        }
        process.reset();
        // Verdicts still being worked out for the old driver now find a different number and are
        // dropped.
        ++generation;
        failPending(u"the browser was shut down"_s);
        removeScript();
    }

    // Starts from the application's own environment, so a profile variable inherited from there
    // has to be removed when this session has no profile.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"PELLOX_BROWSER_HEADLESS"_s, headless ? u"1"_s : u"0"_s);
        if (profileDir)
            env.insert(u"PELLOX_BROWSER_PROFILE"_s, *profileDir);
        else
            env.remove(u"PELLOX_BROWSER_PROFILE"_s);
        // The driver opens the port only when one is asked for, and then on
        // 127.0.0.1 alone; otherwise DevTools stays on its private pipe.
        if (cdpPort)
            env.insert(u"PELLOX_BROWSER_CDP_PORT"_s, QString::number(*cdpPort));
        env.insert(u"PYTHONDONTWRITEBYTECODE"_s, u"1"_s);
        // Keeps the driver's pipes in UTF-8 whatever the system locale, to match the UTF-8 JSON
        // written and parsed on this side.
        env.insert(u"PYTHONIOENCODING"_s, u"utf-8"_s);
        return env;
    }
};

namespace {

// Holds the request turn for one request and passes it on when done.
class Turn {
public:
    // Create it only after `takeTurn` has finished: the destructor releases without checking, and
    // it runs on a thrown error as well as on a normal return. A copy would release the same turn
    // twice.
    explicit Turn(std::shared_ptr<BrowserSession::State> state) : m_state(std::move(state)) {}
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;
    ~Turn() { m_state->release(); }

private:
    std::shared_ptr<BrowserSession::State> m_state;
};

// If A holds the turn and B and C ask for it, both queue up; A's release resumes B with `busy`
// still set, and C follows B.
QCoro::Task<> takeTurn(std::shared_ptr<BrowserSession::State> state)
{
    if (!state->busy) {
        state->busy = true;
        co_return;
    }
    auto [turn, answer] = OneShot<bool>::create(true);
    state->waiting.push_back(std::move(answer));
    co_await turn;
}

// Writes the script to a temporary file, connects the handlers, starts the process and waits until
// it has started or failed to. The failures thrown here remove the script and leave no process
// behind, so the next request can try again.
QCoro::Task<> startDriver(std::shared_ptr<BrowserSession::State> state)
{
    state->scriptPath = Paths::createTempFile(u"browser-driver"_s); // 0600
    {
        QFile script(state->scriptPath);
        const QByteArray source = BrowserDriverScript::source();
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate) || script.write(source) != source.size()) {
            state->removeScript();
            throw BrowserError(u"cannot write the browser driver script"_s);
        }
    }

    state->process = std::make_unique<QProcess>();
    state->context = std::make_unique<QObject>();
    state->stdoutBuffer.clear();
    state->stderrTail.clear();
    state->exitReason.clear();
    ++state->generation;
    QProcess *process = state->process.get();
    if (!ChildProcess::superviseWithReaper(*process, state->python, state->prefixArgs + QStringList{state->scriptPath})) {
        state->process.reset();
        state->context.reset();
        state->removeScript();
        throw BrowserError(u"cannot start the browser driver: pellox-reaper was not found next to the application"_s);
    }
    process->setProcessEnvironment(state->environment());
    if (!state->cwd.isEmpty() && QDir(state->cwd).exists())
        process->setWorkingDirectory(state->cwd);

    auto [launched, launchAnswer] = OneShot<bool>::create(false);
    // Shared because two handlers may answer it: `started` with true, or `errorOccurred` with
    // false.
    auto launch = std::make_shared<OneShot<bool>::Answer>(std::move(launchAnswer));
    // The state owns the process and the context these callbacks hang on; a strong pointer in them
    // would form a cycle and keep all three alive.
    std::weak_ptr<BrowserSession::State> weak = state;
    QObject *context = state->context.get();
    QObject::connect(process, &QProcess::readyReadStandardOutput, context, [weak] {
        if (auto self = weak.lock())
            self->readStdout(self);
    });
    QObject::connect(process, &QProcess::readyReadStandardError, context, [weak] {
        if (auto self = weak.lock())
            self->readStderr();
    });
    QObject::connect(process, &QProcess::started, context, [launch] { launch->resume(true); });
    // Only a failed start is dealt with here, because Qt emits no `finished` after it. A crash is
    // followed by `finished`, which reports it.
    QObject::connect(process, &QProcess::errorOccurred, context, [weak, launch](QProcess::ProcessError error) {
        auto self = weak.lock();
        if (error != QProcess::FailedToStart || !self)
            return;
        self->exitReason = u"cannot start the browser driver: "_s + self->process->errorString();
        launch->resume(false);
        self->failPending(self->exitText());
    });
    QObject::connect(process, &QProcess::finished, context, [weak](int code, QProcess::ExitStatus status) {
        auto self = weak.lock();
        if (!self)
            return;
        // Both pipes are drained before anything is failed, so a last answer still reaches its
        // request and the last error output gets into the exit text.
        self->readStdout(self);
        self->readStderr();
        // By common convention a status above 128 means death by a signal, so 137 (128 + 9) reads
        // as terminated, while 1 is reported as "exited with status 1".
        self->exitReason = status == QProcess::CrashExit || code > 128
            ? u"the browser driver was terminated"_s
            : u"the browser driver exited with status "_s + QString::number(code);
        self->failPending(self->exitText());
        // A driver that ended by itself leaves nothing behind.
        self->removeScript();
    });

    process->start(QIODevice::ReadWrite);
    const bool started = co_await launched;
    if (!started) {
        const QString why = state->exitText();
        state->context.reset();
        state->process.reset();
        state->removeScript();
        throw BrowserError(why);
    }
}

} // namespace

// Only stores the settings; the driver starts with the first request.
BrowserSession::BrowserSession(QString python, QStringList prefixArgs, QString cwd, bool headless,
                               std::optional<QString> profileDir, std::optional<int> cdpPort)
    : m_state(std::make_shared<State>())
{
    m_state->python = std::move(python);
    m_state->prefixArgs = std::move(prefixArgs);
    m_state->cwd = std::move(cwd);
    m_state->headless = headless;
    m_state->profileDir = std::move(profileDir);
    // The environment variable is read only when the caller names no port. Values outside 1 to
    // 65535 leave the field unset, so a caller's 70000 is ignored and not replaced from the
    // environment.
    if (!cdpPort) {
        bool ok = false;
        const int fromEnvironment = qEnvironmentVariableIntValue("PELLOX_BROWSER_CDP_PORT", &ok);
        if (ok)
            cdpPort = fromEnvironment;
    }
    if (cdpPort && *cdpPort > 0 && *cdpPort < 65536)
        m_state->cdpPort = cdpPort;
}

// Does not wait for the driver. Requests still open fail with "the browser was shut down"; await
// `shutdown` first for an orderly close.
BrowserSession::~BrowserSession()
{
    m_state->abandonProcess();
}

void BrowserSession::setPolicy(URLPolicy policy)
{
    m_state->policy = std::move(policy);
}

void BrowserSession::setLocalFolders(QStringList folders)
{
    m_state->localFolders = std::move(folders);
}

bool BrowserSession::isRunning() const
{
    return m_state->running();
}

bool BrowserSession::isHeadless() const
{
    return m_state->headless;
}

// The path stays set after the driver's first message, although the file is removed then, so a
// path returned here need not exist.
QString BrowserSession::driverScriptPath() const
{
    return m_state->scriptPath;
}

QCoro::Task<QJsonObject> BrowserSession::open(QString url)
{
    QJsonObject args;
    args.insert(u"url"_s, url);
    QJsonObject answer = co_await request(u"open"_s, std::move(args));
    co_return answer;
}

// One exchange with the driver from turn to answer. An "error" in the answer, a driver that ends
// and a time-out all surface as a `BrowserError`.
QCoro::Task<QJsonObject> BrowserSession::request(QString op, QJsonObject args)
{
    // Everything below uses this copy and not `m_state`, as the session may be destroyed while the
    // coroutine is suspended.
    const std::shared_ptr<State> state = m_state;
    co_await takeTurn(state);
    const Turn turn(state);

    if (!state->running()) {
        if (state->process)
            state->abandonProcess(); // a driver that ended by itself: start afresh
        co_await startDriver(state);
    }

    const qint64 id = state->nextId++;
    args.insert(u"id"_s, id);
    args.insert(u"op"_s, op);
    auto [reply, answer] = OneShot<QJsonObject>::create(failure(u"the browser driver stopped"_s));
    // Registered before the message is written, so an answer always finds its entry.
    state->pending.emplace(id, std::move(answer));
    state->write(args);

    // A driver that stops answering is ended; the next request starts a new one.
    const int loadMs = args.value(u"timeout"_s).toDouble() > 0 ? int(args.value(u"timeout"_s).toDouble() * 1000)
                                                                : defaultLoadTimeoutMs;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Ties the watchdog to this driver, so that it cannot end one started later.
    const quint64 generation = state->generation;
    std::weak_ptr<State> weak = state;
    QObject::connect(&watchdog, &QTimer::timeout, [weak, generation, id] {
        auto self = weak.lock();
        if (!self || self->generation != generation)
            return;
        const auto found = self->pending.find(id);
        if (found == self->pending.end())
            return;
        // Taken out before `abandonProcess`, which fails whatever is still pending as shut down;
        // this request is to report the time-out instead.
        auto late = std::move(found->second);
        self->pending.erase(found);
        self->abandonProcess();
        late.resume(failure(u"the browser did not answer in time"_s));
    });
    // Without a "timeout" argument this is 2 × 30,000 + 90,000 = 150,000 ms; with a timeout of 5
    // seconds it is 2 × 5,000 + 90,000 = 100,000 ms.
    watchdog.start(loadMs * 2 + answerMarginMs);

    const QJsonObject result = co_await reply;
    watchdog.stop();
    if (result.contains(u"error"_s))
        throw BrowserError(result.value(u"error"_s).toString());
    QJsonObject answerObject = result;
    // The id only matches answer to request, so callers do not get to see it.
    answerObject.remove(u"id"_s);
    co_return answerObject;
}

// Takes no turn, so it can run while a request is still waiting; that request then fails once the
// driver has ended.
QCoro::Task<> BrowserSession::shutdown()
{
    const std::shared_ptr<State> state = m_state;
    if (!state->process) {
        state->removeScript();
        co_return;
    }
    if (state->running()) {
        // Closing standard input asks the driver to close Chromium and remove
        // its throw-away profile; one that takes too long is ended.
        state->process->closeWriteChannel();
        const bool ended = co_await ChildProcess::waitForExit(*state->process, shutdownGrace);
        // The state is looked at again because the driver may have ended while this coroutine was
        // suspended.
        if (!ended && state->running()) {
            ChildProcess::stopSupervised(*state->process);
            co_await ChildProcess::waitForExit(*state->process, shutdownGrace);
        }
    }
    // Also needed after an orderly exit: it drops the finished process, moves the generation on
    // and removes a script that is still there.
    state->abandonProcess();
}

} // namespace pellox
