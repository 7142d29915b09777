/*
 * Keeps one client per managed server and turns the tools of the connected ones into agent tools.
 * Configuring compares the new specs with the current entries, queues the new servers, and lets
 * the event loop start them one by one; each connection then writes its outcome into the shared
 * state and reports it. Background work holds that state weakly and finds its entry again by
 * generation after a wait, because a reconfiguration or the manager's end may have come in
 * between. A connection test uses a client of its own and leaves the entries alone.
 */
#include "MCPKit/MCPManager.h"

#include "MCPKit/MCPTool.h"

#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// For example "exited" with lines "a" and "b" gives three lines of text; with no lines there is no
// trailing line feed.
QString joinedText(const QString &underlying, const QStringList &lines)
{
    if (lines.isEmpty())
        return underlying;
    return underlying + u'\n' + lines.join(u'\n');
}

QString failureText(const std::exception_ptr &error)
{
    return describeError(error);
}

} // namespace

// The base class is built before the members, so the joined text is made before either argument is
// moved from.
MCPManager::TestError::TestError(QString underlying, QStringList stderrLines)
    : Error(joinedText(underlying, stderrLines)), m_underlying(std::move(underlying)), m_stderr(std::move(stderrLines))
{
}

// Shared by the manager and its running coroutines. Background ones keep a weak pointer, and a
// failed lock tells them that the manager has gone.
struct MCPManager::State {
    struct Entry {
        LaunchSpec spec;
        std::shared_ptr<MCPClient> client;
        QList<MCPServerTool> tools;
        // True from a successful tool listing until the connection closes; tools are offered only
        // in that span.
        bool connected = false;
        // Set when the start is queued, not when the process runs, so that a second configure does
        // not queue it again.
        bool launched = false;
        // Tells this entry from an earlier one with the same server id.
        quint64 generation = 0;
    };

    StatusCallback onStatusChange;
    MCPClient::Options clientOptions;
    QList<Entry> entries;
    QList<std::shared_ptr<MCPClient>> stopping;  // removed servers on their way out
    quint64 nextGeneration = 1;
    // Servers reported connecting whose process has not been started yet.
    QList<quint64> toLaunch;
    // True while a timer for the next start is pending, so that configure does not begin a second
    // chain beside it.
    bool launching = false;

    // The pointer is into `entries` and holds only until that list changes: look it up again after
    // each co_await.
    Entry *find(quint64 generation)
    {
        for (Entry &entry : entries) {
            if (entry.generation == generation)
                return &entry;
        }
        return nullptr;
    }

    void report(const QString &id, MCPServerStatus status) const
    {
        if (onStatusChange)
            onStatusChange(id, std::move(status));
    }
};

// Not awaited by anyone: holds the client until it has gone.
QCoro::Task<> MCPManager::stopClient(std::weak_ptr<State> weakState, std::shared_ptr<MCPClient> client)
{
    // Cleared first, so that a wanted stop is not reported as a failure.
    client->setOnClosed(nullptr);
    co_await client->shutdown();
    if (const auto state = weakState.lock())
        state->stopping.removeAll(client);
}

// Parameters are taken by value because the coroutine outlives the call that started it, and the
// client has to last through the waits.
QCoro::Task<> MCPManager::connectServer(std::weak_ptr<State> weakState, std::shared_ptr<MCPClient> client,
                                        quint64 generation)
{
    QList<MCPServerTool> tools;
    std::exception_ptr failure;
    try {
        co_await client->start();
        tools = co_await client->listTools();
    } catch (...) {
        failure = std::current_exception();
    }
    const auto state = weakState.lock();
    auto *entry = state ? state->find(generation) : nullptr;
    if (!entry || entry->client != client)
        co_return;  // removed or replaced meanwhile; whoever did that stopped it
    const QString id = entry->spec.id;
    // The entry stays in the list, unconnected and marked as launched, so configuring the same
    // spec again does not retry it.
    if (failure) {
        state->stopping.append(client);
        stopClient(state, client);
        state->report(id, MCPServerStatus{MCPServerStatus::Failed{failureText(failure)}});
        co_return;
    }
    entry->tools = tools;
    entry->connected = true;
    // Captures the generation instead of the entry, which may move or go, and not the client,
    // which would then own itself through its callback.
    client->setOnClosed([weakState, generation](QString why) {
        const auto state = weakState.lock();
        auto *entry = state ? state->find(generation) : nullptr;
        if (!entry)
            return;
        entry->connected = false;
        entry->tools.clear();
        state->report(entry->spec.id, MCPServerStatus{MCPServerStatus::Failed{why}});
    });
    state->report(id, MCPServerStatus{MCPServerStatus::Connected{int(tools.size())}});
}

MCPManager::MCPManager(StatusCallback onStatusChange, MCPClient::Options clientOptions)
    : m_state(std::make_shared<State>())
{
    m_state->onStatusChange = std::move(onStatusChange);
    m_state->clientOptions = std::move(clientOptions);
}

MCPManager::~MCPManager()
{
    for (auto &entry : m_state->entries)
        entry.client->setOnClosed(nullptr);
    // Each client's destructor stops its server when the last holder lets go.
    m_state->entries.clear();
}

// Entries that still match move over with their client and tools, and what is left in `old` is
// stopped. With A and B running, specs A and C keep A, start C and stop B.
void MCPManager::configure(QList<LaunchSpec> specs)
{
    State &state = *m_state;
    QList<State::Entry> kept;
    QList<State::Entry> old = std::exchange(state.entries, {});
    for (const LaunchSpec &spec : specs) {
        if (!spec.enabled)
            continue;
        // The whole spec is compared, not just the id: a changed spec gets a new client.
        const auto same = std::find_if(old.begin(), old.end(), [&](const State::Entry &e) { return e.spec == spec; });
        if (same != old.end()) {
            state.entries.append(std::move(*same));
            old.erase(same);
            continue;
        }
        if (std::any_of(state.entries.cbegin(), state.entries.cend(),
                        [&](const State::Entry &e) { return e.spec.id == spec.id; }))
            continue;  // one server per id: the first listing wins
        State::Entry entry;
        entry.spec = spec;
        entry.client = std::make_shared<MCPClient>(spec, state.clientOptions);
        // A fresh number even for a known id, so a late result of the replaced client finds no
        // entry.
        entry.generation = state.nextGeneration++;
        state.entries.append(entry);
    }
    for (State::Entry &gone : old) {
        state.stopping.append(gone.client);
        stopClient(m_state, gone.client);
    }
    for (State::Entry &entry : state.entries) {
        if (entry.launched)
            continue;  // kept from an earlier configure
        entry.launched = true;
        state.report(entry.spec.id, MCPServerStatus{MCPServerStatus::Connecting{}});
        state.toLaunch.append(entry.generation);
    }
    // With a timer pending, the servers just queued are picked up by it.
    if (!state.launching)
        launchNext(m_state);
}

// Starting a server forks a process, a millisecond or two each: one start per
// turn of the event loop, so that a window repaints between them however many
// servers there are.
void MCPManager::launchNext(const std::shared_ptr<State> &state)
{
    // This call uses up the pending timer; the flag is set again below if more remain.
    state->launching = false;
    while (!state->toLaunch.isEmpty()) {
        const quint64 generation = state->toLaunch.takeFirst();
        const State::Entry *entry = state->find(generation);
        if (!entry)
            continue;  // removed before its turn
        // The task is dropped on purpose: a QCoro task starts at once and runs on without its
        // handle. With three queued servers, one starts now and the others in the next two turns.
        connectServer(state, entry->client, generation);
        if (!state->toLaunch.isEmpty()) {
            state->launching = true;
            QTimer::singleShot(0, [weak = std::weak_ptr<State>(state)] {
                if (const auto state = weak.lock())
                    launchNext(state);
            });
        }
        return;
    }
}

QCoro::Task<QList<std::shared_ptr<Tool>>> MCPManager::tools()
{
    // Keeps the state alive through the waits, even if the manager goes.
    auto state = m_state;
    // Servers that said their list changed are listed again first.
    QList<std::pair<quint64, std::shared_ptr<MCPClient>>> stale;
    // Collected before any wait, since `entries` may change during one and would break this loop.
    for (const State::Entry &entry : std::as_const(state->entries)) {
        if (entry.connected && entry.client->toolsListChanged())
            stale.append({entry.generation, entry.client});
    }
    for (const auto &[generation, client] : stale) {
        QList<MCPServerTool> listed;
        bool ok = true;
        try {
            listed = co_await client->listTools();
        } catch (const Error &) {
            ok = false;  // keep the earlier list; the server may be busy
        }
        // Looked up again: the server may have been removed while it was listing.
        if (auto *entry = state->find(generation); ok && entry && entry->client == client) {
            entry->tools = listed;
            state->report(entry->spec.id, MCPServerStatus{MCPServerStatus::Connected{int(listed.size())}});
        }
    }

    QList<std::pair<QString, QString>> names;
    for (const State::Entry &entry : std::as_const(state->entries)) {
        if (!entry.connected)
            continue;
        for (const MCPServerTool &tool : entry.tools)
            names.append({entry.spec.slug, tool.name});
    }
    // Named all together, then handed out by position. Both loops must visit the same tools in the
    // same order, so no co_await may come between them: servers with 2 and 3 tools take names 0 to
    // 1 and 2 to 4.
    const QStringList agentNames = MCPTool::agentToolNames(names);
    QList<std::shared_ptr<Tool>> tools;
    qsizetype index = 0;
    for (const State::Entry &entry : std::as_const(state->entries)) {
        if (!entry.connected)
            continue;
        for (const MCPServerTool &tool : entry.tools)
            tools.append(std::make_shared<MCPTool>(entry.client, tool, agentNames.at(index++), entry.spec.trusted));
    }
    co_return tools;
}

QCoro::Task<QStringList> MCPManager::testConnection(LaunchSpec spec, std::chrono::milliseconds timeout)
{
    MCPClient::Options options = m_state->clientOptions;
    // Changed in a copy, so managed servers keep their own timeout.
    options.requestTimeout = timeout;
    auto client = std::make_shared<MCPClient>(std::move(spec), options);
    QStringList names;
    std::exception_ptr failure;
    try {
        co_await client->start();
        const QList<MCPServerTool> tools = co_await client->listTools();
        for (const MCPServerTool &tool : tools)
            names.append(tool.name);
    } catch (...) {
        // Kept for later because co_await is not allowed in a catch handler, and the client must
        // be shut down on both paths.
        failure = std::current_exception();
    }
    co_await client->shutdown();
    if (failure) {
        // Read after the shutdown, so whatever the server wrote as it died is in.
        QStringList lines = client->stderrLines();
        // Keeps the end of the output: of 25 lines, mid(15) leaves the last 10.
        if (lines.size() > TestError::stderrLineCount)
            lines = lines.mid(lines.size() - TestError::stderrLineCount);
        throw TestError(failureText(failure), lines);
    }
    co_return names;
}

// Includes servers that are still connecting or have failed.
QStringList MCPManager::serverIDs() const
{
    QStringList ids;
    for (const State::Entry &entry : std::as_const(m_state->entries))
        ids.append(entry.spec.id);
    return ids;
}

QCoro::Task<> MCPManager::shutdown()
{
    auto state = m_state;
    // A copy, because stopClient removes clients from `stopping` during the waits below.
    QList<std::shared_ptr<MCPClient>> clients = state->stopping;
    for (const State::Entry &entry : std::as_const(state->entries))
        clients.append(entry.client);
    // Emptied before the first wait, so that a connection finishing now finds no entry and a
    // queued start is skipped.
    state->entries.clear();
    for (const auto &client : clients) {
        client->setOnClosed(nullptr);
        co_await client->shutdown();
    }
    state->stopping.clear();
}

} // namespace pellox
