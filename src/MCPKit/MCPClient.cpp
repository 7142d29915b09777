/*
 * Runs an MCP server as a supervised child process and speaks JSON-RPC with it, one message per
 * line. start() comes first: it launches the process, waits until it is up and performs the
 * handshake. Requests go through send(), which files an answer slot and a timer under a fresh
 * integer id, writes the line and suspends; readStdout() cuts the output into lines and
 * handleLine() resumes the slot with the matching id. A time-out, the end of the process,
 * shutdown() or the destructor resumes it with a failure instead, which send() throws as
 * MCPClientError.
 */
#include "MCPKit/MCPClient.h"

#include "Support/ChildProcess.h"
#include "Support/OneShot.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <deque>
#include <vector>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// What a pending request gets: the server's answer, or why none came.
struct Reply {
    // A successful answer without a result is stored as a default JSONValue, so this is empty only
    // when error or failure is set.
    std::optional<JSONValue> result{};
    std::optional<JSONRPCError> error{};
    QString failure{};  // set when no answer came (time-out, connection ended)
};

constexpr int kListPageLimit = 1000;         // a server whose cursor never ends is cut off here
constexpr qint64 kMethodNotFound = -32601;

// A missing key and a value of another type both give nullopt, so callers treat a malformed field
// like an absent one. The value is held in a local because asString() returns a pointer that must
// stay valid while the text is copied.
std::optional<QString> stringAt(const JSONValue::Object &object, const QString &key)
{
    const JSONValue value = object.value(key);
    if (const QString *text = value.asString())
        return *text;
    return std::nullopt;
}

} // namespace

// Held by shared_ptr: a coroutine suspended in send() or shutdown() keeps its own reference and
// can finish after the client object is gone. The signal handlers hold a plain pointer instead,
// and rely on context being destroyed no later than the state.
struct MCPClient::State {
    struct Pending {
        OneShot<Reply>::Answer answer;
        // Owned by the entry, so removing a request from the map and dropping the entry also ends
        // its time-out.
        std::unique_ptr<QTimer> timer;
        QString method;
    };

    std::unique_ptr<QProcess> process;
    std::unique_ptr<QObject> context;  // receiver of every connection: dies first, so no handler outlives the state
    QByteArray stdoutBuffer;
    // How much of stdoutBuffer is known to hold no newline. With "ab" left over this is 2; when
    // "c\nde" arrives the search starts at 2, finds the newline at 3, handles "abc" and leaves
    // "de", again with 2. A long message arriving in many chunks is thus not searched from its
    // beginning each time.
    qsizetype stdoutScanned = 0;
    QByteArray stderrBuffer;
    std::deque<QString> stderrRing;
    std::unordered_map<qint64, Pending> pending;
    // Counts up and is not reset, so a late answer to a request that timed out cannot match a
    // newer one.
    qint64 nextId = 0;
    bool started = false;
    // Means that nothing more is sent; the process may still be running. exited, below, is set
    // once the process has ended or failed to start, and shutdown() passes through the time
    // between the two.
    bool closed = false;
    QString closeReason;
    std::optional<JSONValue> serverInfo;
    std::optional<JSONValue> serverCapabilities;
    bool toolsListChanged = false;
    qint64 progressCount = 0;
    std::function<void(QString)> onClosed;
    bool exited = false;
    std::vector<OneShot<bool>::Answer> exitWaiters;  // one per shutdown() waiting

    void keepStderrLine(QString line)
    {
        stderrRing.push_back(std::move(line));
        while (qsizetype(stderrRing.size()) > stderrCapacity)
            stderrRing.pop_front();
    }

    // With atEnd set, a last line without a newline is taken as well; otherwise it stays in
    // stderrBuffer until the rest arrives.
    void readStderr(bool atEnd)
    {
        stderrBuffer.append(process->readAllStandardError());
        for (QString &line : ChildProcess::takeStderrLines(stderrBuffer, atEnd))
            keepStderrLine(std::move(line));
    }

    void readStdout()
    {
        stdoutBuffer.append(process->readAllStandardOutput());
        qsizetype start = 0;
        qsizetype end = stdoutBuffer.indexOf('\n', stdoutScanned);
        while (end >= 0) {
            handleLine(QByteArrayView(stdoutBuffer).sliced(start, end - start));
            if (!process)  // a handler may have closed the connection
                return;
            start = end + 1;
            end = stdoutBuffer.indexOf('\n', start);
        }
        stdoutBuffer.remove(0, start);
        stdoutScanned = stdoutBuffer.size();
    }

    // Drops the message silently once the connection is closed, so callers that must report this,
    // such as send(), check first. The newline is what ends a message for the server, so the
    // encoded text must not contain a raw one.
    void write(const QByteArray &message)
    {
        if (!process || closed)
            return;
        QByteArray line = message;
        line.append('\n');
        process->write(line);
    }

    void handleLine(QByteArrayView line)
    {
        if (line.trimmed().isEmpty())
            return;
        const auto envelope = JSONRPCEnvelope::decode(line);
        if (!envelope) {
            // Servers print banners to the wrong stream now and then; keep
            // the line beside standard error, where a failure is explained.
            keepStderrLine(u"stdout: "_s + ChildProcess::stderrLineText(line));
            return;
        }
        // The two fields tell the kinds of message apart: id and method is a request from the
        // server, id alone answers one of ours, method alone is a notification.
        if (envelope->id && envelope->method) {
            answerServerRequest(*envelope->id, *envelope->method);
        } else if (envelope->id) {
            const qint64 *id = std::get_if<qint64>(&*envelope->id);
            if (!id)
                return;  // we number our requests with integers only
            auto found = pending.find(*id);
            if (found == pending.end())
                return;  // answered late, after its time-out
            // Taken out of the map before the answer is resumed: the code that wakes up may send
            // another request, and inserting into the map could invalidate the iterator.
            Pending entry = std::move(found->second);
            pending.erase(found);
            Reply reply;
            // An error wins if the envelope carries both. With neither, the request still
            // succeeds, with a default JSONValue.
            if (envelope->error)
                reply.error = envelope->error;
            else
                reply.result = envelope->result.value_or(JSONValue());
            entry.answer.resume(std::move(reply));
        } else if (envelope->method) {
            if (*envelope->method == u"notifications/tools/list_changed")
                toolsListChanged = true;
            else if (*envelope->method == u"notifications/progress")
                ++progressCount;
        }
    }

    // Ping is the one request we serve; every other gets an error at once, so
    // that a server waiting for sampling or elicitation never waits forever.
    void answerServerRequest(const JSONRPCId &id, const QString &method)
    {
        JSONRPCResponse response;
        response.id = id;
        if (method == u"ping")
            response.result = JSONValue::object({});
        else
            response.error = JSONRPCError{.code = kMethodNotFound, .message = u"Method not found: "_s + method};
        write(response.encode());
    }

    // Empties the map before resuming anyone, so that code woken here which touches pending does
    // not disturb the loop. The timers go away together with the local entries.
    void failPending(const QString &why)
    {
        auto entries = std::exchange(pending, {});
        for (auto it = entries.begin(); it != entries.end(); ++it)
            it->second.answer.resume(Reply{.failure = why});
    }

    void noteExit()
    {
        exited = true;
        for (auto &waiter : std::exchange(exitWaiters, {}))
            waiter.resume(true);
    }

    // Only the first call counts, and its reason is kept: after shutdown() has closed with "MCP
    // client closed", the finished handler's later call changes nothing. The flag and the reason
    // are set before the pending requests fail, so a caller that wakes up and tries again gets
    // this reason from send() instead of writing to a dying server.
    void close(const QString &why)
    {
        if (closed)
            return;
        closed = true;
        closeReason = why;
        failPending(why);
        if (onClosed)
            onClosed(why);
    }
};

MCPClient::MCPClient(LaunchSpec spec) : MCPClient(std::move(spec), Options{}) {}

MCPClient::MCPClient(LaunchSpec spec, Options options)
    : m_spec(std::move(spec)), m_options(std::move(options)), m_state(std::make_shared<State>())
{
}

MCPClient::~MCPClient()
{
    State &state = *m_state;
    // Cleared first, so destroying the client does not call back into its owner. Destroying
    // context then cuts the process signals and the request time-outs, which hold a plain pointer
    // to the state.
    state.onClosed = nullptr;
    state.context.reset();
    state.closed = true;
    // Calls suspended in send() would otherwise have nothing left to wake them, as both the output
    // handler and the time-outs are now disconnected.
    state.failPending(u"MCP client closed"_s);
    if (!state.process)
        return;
    if (state.process->state() == QProcess::NotRunning)
        return;
    ChildProcess::stopSupervised(*state.process);
    // Destroying a running QProcess would SIGKILL the reaper, leaving the
    // server behind: let the reaper end it and go by itself instead.
    QProcess *process = state.process.release();
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // Still running when the application quits: it goes with the application.
    process->setParent(QCoreApplication::instance());
}

QCoro::Task<> MCPClient::start()
{
    auto state = m_state;
    if (state->started)
        throw MCPClientError(u"MCP client already started"_s);
    // Set before anything can fail, and never cleared: a client whose start failed cannot be
    // started again, a new one is needed.
    state->started = true;
    state->process = std::make_unique<QProcess>();
    state->context = std::make_unique<QObject>();
    QProcess *process = state->process.get();
    if (!ChildProcess::superviseWithReaper(*process, m_spec.command, m_spec.args)) {
        state->closed = true;
        throw MCPClientError(u"cannot start MCP server: pellox-reaper was not found next to the application"_s);
    }
    // Begins empty rather than as a copy of this process's environment, so a variable the server
    // depends on has to be in the spec's env.
    QProcessEnvironment environment;
    for (auto it = m_spec.env.cbegin(); it != m_spec.env.cend(); ++it)
        environment.insert(it.key(), it.value());
    process->setProcessEnvironment(environment);
    if (!m_spec.cwd.isEmpty())
        process->setWorkingDirectory(m_spec.cwd);

    auto [launched, launchAnswer] = OneShot<bool>::create(false);
    // Shared because two handlers can settle the launch: started with true, a failed start with
    // false.
    auto launchHolder = std::make_shared<OneShot<bool>::Answer>(std::move(launchAnswer));

    State *raw = state.get();
    QObject *context = state->context.get();
    QObject::connect(process, &QProcess::readyReadStandardOutput, context, [raw] { raw->readStdout(); });
    QObject::connect(process, &QProcess::readyReadStandardError, context, [raw] { raw->readStderr(false); });
    QObject::connect(process, &QProcess::started, context, [launchHolder] { launchHolder->resume(true); });
    QObject::connect(process, &QProcess::errorOccurred, context, [raw, launchHolder](QProcess::ProcessError error) {
        // QProcess emits no finished signal after FailedToStart, so the closing and the exit note
        // have to happen here. The other errors are left alone; a crash also arrives as finished.
        if (error == QProcess::FailedToStart) {
            launchHolder->resume(false);
            raw->close(u"cannot start MCP server: "_s + raw->process->errorString());
            raw->noteExit();
        }
    });
    QObject::connect(process, &QProcess::finished, context, [raw](int code, QProcess::ExitStatus status) {
        // Both streams are drained before closing, so an answer the server wrote just before it
        // exited still reaches its request instead of being failed by close(). A status of 3 is
        // reported as such, while 137 counts as terminated.
        raw->readStdout();
        raw->readStderr(true);
        // The reaper exits with the server's status, or by the server's signal.
        QString why = status == QProcess::CrashExit || code > 128
            ? u"MCP server was terminated"_s
            : u"MCP server exited with status "_s + QString::number(code);
        raw->close(why);
        raw->noteExit();
    });

    process->start(QIODevice::ReadWrite);
    const bool running = co_await launched;
    // The server may start and exit again before this coroutine continues, so closed is checked as
    // well. The general text is for the case that no reason has been recorded yet.
    if (!running || state->closed)
        throw MCPClientError(state->closeReason.isEmpty() ? u"cannot start MCP server"_s : state->closeReason);

    JSONValue::Object clientInfo{{u"name"_s, JSONValue::string(u"pellox"_s)},
                                 {u"version"_s, JSONValue::string(u"1.0.0"_s)}};
    JSONValue::Object params{{u"protocolVersion"_s, JSONValue::string(protocolVersion)},
                             {u"capabilities"_s, JSONValue::object(m_options.capabilities)},
                             {u"clientInfo"_s, JSONValue::object(clientInfo)}};
    // An error answer or a time-out leaves start() as an exception while the process may still be
    // running; shutdown() or the destructor ends it.
    const JSONValue result = co_await send(state, u"initialize"_s, JSONValue::object(params), m_options.requestTimeout);
    if (const JSONValue::Object *object = result.asObject()) {
        if (object->contains(u"serverInfo"_s))
            state->serverInfo = object->value(u"serverInfo"_s);
        if (object->contains(u"capabilities"_s))
            state->serverCapabilities = object->value(u"capabilities"_s);
    }
    // The protocol wants this only after the initialize answer, and before ordinary requests.
    state->write(JSONRPCNotification{.method = u"notifications/initialized"_s}.encode());
}

// Static, with the state passed by value, so that nothing after the suspension depends on the
// client object still existing.
QCoro::Task<JSONValue> MCPClient::send(std::shared_ptr<State> state, QString method, std::optional<JSONValue> params,
                                       std::chrono::milliseconds timeout)
{
    if (!state->process || state->closed)
        throw MCPClientError(state->closeReason.isEmpty() ? u"MCP server is not running"_s : state->closeReason);
    const qint64 id = state->nextId++;
    auto [reply, answer] = OneShot<Reply>::create(Reply{.failure = u"MCP client closed"_s});
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    State *raw = state.get();
    // Bound to context, so the destructor disconnects it along with the process handlers. The
    // entry is removed before anything else is done, which makes an answer that arrives later find
    // no match in handleLine().
    QObject::connect(timer.get(), &QTimer::timeout, state->context.get(), [raw, id, timeout] {
        auto found = raw->pending.find(id);
        if (found == raw->pending.end())
            return;
        State::Pending entry = std::move(found->second);
        raw->pending.erase(found);
        // Tell the server to stop working on it; a late answer is dropped.
        JSONValue::Object cancelled{{u"requestId"_s, JSONValue::number(double(id))},
                                    {u"reason"_s, JSONValue::string(u"timed out"_s)}};
        raw->write(JSONRPCNotification{.method = u"notifications/cancelled"_s, .params = JSONValue::object(cancelled)}
                       .encode());
        // The limit is shown in seconds: 60000 ms reads "60 s", 1500 ms reads "1.5 s".
        entry.answer.resume(Reply{.failure = u"MCP request "_s + entry.method + u" timed out after "_s
                                      + QString::number(timeout.count() / 1000.0) + u" s"_s});
    });
    timer->start(timeout);
    // Filed before the request is written, so an answer cannot arrive ahead of its entry.
    state->pending.emplace(id, State::Pending{std::move(answer), std::move(timer), method});
    state->write(JSONRPCRequest{.id = id, .method = method, .params = std::move(params)}.encode());

    Reply got = co_await reply;
    if (!got.failure.isEmpty())
        throw MCPClientError(got.failure);
    if (got.error)
        throw MCPClientError(got.error->description());
    co_return got.result.value_or(JSONValue());
}

QCoro::Task<JSONValue> MCPClient::request(QString method, std::optional<JSONValue> params)
{
    co_return co_await send(m_state, std::move(method), std::move(params), m_options.requestTimeout);
}

QCoro::Task<QList<MCPServerTool>> MCPClient::listTools()
{
    // State and timeout are copied up front because the client may be destroyed while a page is
    // awaited; the loop uses only these copies.
    auto state = m_state;
    const auto timeout = m_options.requestTimeout;
    QList<MCPServerTool> tools;
    std::optional<QString> cursor;
    // Cleared before the first page rather than after the last, so a change announced during the
    // listing sets it again and is not lost.
    state->toolsListChanged = false;
    for (int page = 0; page < kListPageLimit; ++page) {
        JSONValue::Object params;
        if (cursor)
            params.insert(u"cursor"_s, JSONValue::string(*cursor));
        const JSONValue result = co_await send(state, u"tools/list"_s, JSONValue::object(params), timeout);
        const JSONValue::Object *object = result.asObject();
        if (!object)
            throw MCPClientError(u"MCP server answered tools/list without an object"_s);
        const JSONValue listing = object->value(u"tools"_s);
        // A missing or non-array "tools" adds nothing, but the cursor is still followed.
        if (const JSONValue::Array *listed = listing.asArray()) {
            for (const JSONValue &entry : *listed) {
                const JSONValue::Object *tool = entry.asObject();
                const auto name = tool ? stringAt(*tool, u"name"_s) : std::nullopt;
                if (!name || name->isEmpty())
                    continue;  // nothing could ever call it
                tools.append(MCPServerTool{.name = *name,
                                           .title = stringAt(*tool, u"title"_s),
                                           .description = stringAt(*tool, u"description"_s),
                                           .inputSchema = tool->value(u"inputSchema"_s)});
            }
        }
        const auto next = stringAt(*object, u"nextCursor"_s);
        // Besides a missing or empty cursor, one equal to the cursor just sent ends the listing,
        // since it would fetch the same page again. A longer cycle such as A, B, A, B is stopped
        // by the page limit, which returns what was collected without an error.
        if (!next || next->isEmpty() || next == cursor)
            break;
        cursor = next;
    }
    co_return tools;
}

QCoro::Task<MCPToolCallResult> MCPClient::callTool(QString name, JSONValue arguments,
                                                   std::optional<QString> progressToken)
{
    // Arguments that are not an object, null included, are sent as an empty object.
    JSONValue::Object params{{u"name"_s, JSONValue::string(name)},
                             {u"arguments"_s, arguments.asObject() ? arguments : JSONValue::object({})}};
    if (progressToken)
        params.insert(u"_meta"_s, JSONValue::object({{u"progressToken"_s, JSONValue::string(*progressToken)}}));
    const JSONValue result = co_await send(m_state, u"tools/call"_s, JSONValue::object(params), m_options.requestTimeout);
    MCPToolCallResult call;
    const JSONValue::Object *object = result.asObject();
    if (!object)
        co_return call;
    const JSONValue content = object->value(u"content"_s);
    if (const JSONValue::Array *blocks = content.asArray())
        call.content = *blocks;
    const JSONValue isError = object->value(u"isError"_s);
    // A tool's own failure is returned as a flag, unlike a protocol error, which send() throws.
    // The first test asks whether the field is a boolean, the second for its value; a missing or
    // non-boolean field counts as false.
    call.isError = isError.asBool() && *isError.asBool();
    // A server that answers only in structured form still says something.
    if (call.content.isEmpty() && object->contains(u"structuredContent"_s)) {
        const QString text = QString::fromUtf8(object->value(u"structuredContent"_s).encode());
        call.content.append(JSONValue::object({{u"type"_s, JSONValue::string(u"text"_s)},
                                               {u"text"_s, JSONValue::string(text)}}));
    }
    co_return call;
}

QCoro::Task<> MCPClient::shutdown()
{
    auto state = m_state;
    // Covers a client that was never started as well as a server that has already gone. Closing
    // still matters here, as it makes later requests fail.
    if (!state->process || state->process->state() == QProcess::NotRunning) {
        state->close(u"MCP client closed"_s);
        co_return;
    }
    QProcess *process = state->process.get();
    // Closed from here on: nothing new is sent while the server goes.
    state->close(u"MCP client closed"_s);
    // The server sees the end of its input, the usual sign to finish, before it is stopped.
    process->closeWriteChannel();
    ChildProcess::stopSupervised(*process);
    // The reaper needs 0.3 s and a few kills; one that hangs is itself stuck.
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, process, [process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
    stuck.start(std::chrono::seconds(10));
    // noteExit() resumes only the waiters present when it runs, so one added after the exit would
    // never wake.
    if (state->exited)
        co_return;
    auto [exited, exitAnswer] = OneShot<bool>::create(true);
    state->exitWaiters.push_back(std::move(exitAnswer));
    co_await exited;
}

bool MCPClient::isRunning() const
{
    // False as soon as shutdown() has closed the connection, even while the process is still on
    // its way out.
    return m_state->process && m_state->process->state() == QProcess::Running && !m_state->closed;
}

bool MCPClient::isClosed() const { return m_state->closed; }
qint64 MCPClient::nextRequestId() const { return m_state->nextId; }
qsizetype MCPClient::pendingRequestCount() const { return qsizetype(m_state->pending.size()); }
std::optional<JSONValue> MCPClient::serverInfo() const { return m_state->serverInfo; }
std::optional<JSONValue> MCPClient::serverCapabilities() const { return m_state->serverCapabilities; }
bool MCPClient::toolsListChanged() const { return m_state->toolsListChanged; }
qint64 MCPClient::progressNotificationCount() const { return m_state->progressCount; }

QStringList MCPClient::stderrLines() const
{
    QStringList lines;
    for (const QString &line : m_state->stderrRing)
        lines.append(line);
    // Shows a line the server has not finished yet, such as a prompt. With a full ring of 200 this
    // makes 201 lines, and the oldest is dropped to stay within the capacity.
    if (!m_state->stderrBuffer.isEmpty())
        lines.append(ChildProcess::stderrLineText(m_state->stderrBuffer));
    while (lines.size() > stderrCapacity)
        lines.removeFirst();
    return lines;
}

// Replaces an earlier callback. One set after the connection has closed is not called, because
// close() does nothing the second time.
void MCPClient::setOnClosed(std::function<void(QString)> onClosed)
{
    m_state->onClosed = std::move(onClosed);
}

} // namespace pellox
