/*
 * Keeps the server rows, a status per server and the set of launched ids in step with the
 * configuration file. Most changes take one path: a job on the single file thread writes the
 * store, then refresh re-reads the file, resolves the rows on a worker thread, publishes the
 * statuses and configures the manager. The manager's reports come back as queued calls and are
 * checked against the same rows and launched ids. Coroutines that use members after a wait hold a
 * QPointer and test it first, since the coordinator may have gone. Two generation counters let a
 * newer read or refresh overrule an older one.
 */
#include "AppModel/Connections/MCPCoordinator.h"

#include "MCPKit/ConfigImport.h"
#include "MCPKit/MCPEnv.h"
#include "MCPKit/MCPPaths.h"
#include "Secrets/Keychain.h"
#include "Support/Text.h"
#include "Support/UnreadableFile.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Passed on by testConnection alone; configure, tools and shutdown are called on the manager
// without a limit.
constexpr std::chrono::seconds kTestTimeout{20};

// Runs a change of the file; none when it was written, else why not (a full
// disk, a file that cannot be read and is left as it is).
template<typename Change>
std::optional<QString> attempt(Change change)
{
    // Only an IoError becomes text. Anything else that `change` throws passes through to
    // onFileThread, which rethrows it in the awaiting coroutine.
    try {
        change();
        return std::nullopt;
    } catch (const IoError &error) {
        return error.description();
    }
}

// A resolved row, or the status that says why it will not run.
using Resolution = std::variant<LaunchSpec, MCPServerStatus>;

// Missing settings and a missing runtime keep their details as data, so the pane can name them;
// every other reason is reduced to its description inside Failed.
MCPServerStatus statusOf(const ResolveError &error)
{
    if (const auto *config = std::get_if<ResolveError::NeedsConfig>(&error.reason))
        return {MCPServerStatus::NeedsConfig{config->keys}};
    if (const auto *runtime = std::get_if<ResolveError::RuntimeMissing>(&error.reason))
        return {MCPServerStatus::NeedsRuntime{runtime->runtime}};
    return {MCPServerStatus::Failed{error.description()}};
}

// Blocks on the keychain: worker threads only.
QList<Resolution> resolveAll(const QList<MCPServerConfig> &rows)
{
    // One entry per row, in row order, because refresh pairs results with rows by index. Rows A
    // (enabled), B (disabled) and C (enabled, a key missing) give a spec, Disabled and
    // NeedsConfig.
    QList<Resolution> resolved;
    resolved.reserve(rows.size());
    for (const MCPServerConfig &row : rows) {
        // Settled before resolving, so a disabled row costs no keychain read.
        if (!row.enabled) {
            resolved.append(MCPServerStatus{MCPServerStatus::Disabled{}});
            continue;
        }
        const auto outcome = LaunchSpecResolver::resolveLaunchSpec(row, &MCPCoordinator::secret, MCPEnv::live());
        if (const auto *spec = std::get_if<LaunchSpec>(&outcome))
            resolved.append(*spec);
        else
            resolved.append(statusOf(std::get<ResolveError>(outcome)));
    }
    return resolved;
}

// Takes the list by value, because a reference parameter of a coroutine could dangle once it is
// suspended; the job gets a copy of its own.
QCoro::Task<> writeSecrets(QList<std::pair<QString, QString>> writes)
{
    if (writes.isEmpty())
        co_return;
    // A failed write is no failure here: the row still lists the key, and
    // the server's status asks for the value again.
    const QFuture<void> done = QtConcurrent::run([writes] {
        // The pairs hold the account first, while Keychain::set takes the value first.
        for (const auto &[account, value] : writes)
            Keychain::set(value, account);
    });
    co_await done;
}

// Whatever the removals return is not looked at, so the caller goes on in either case.
QCoro::Task<> removeSecrets(QStringList accounts)
{
    if (accounts.isEmpty())
        co_return;
    const QFuture<void> done = QtConcurrent::run([accounts] {
        for (const QString &account : accounts)
            Keychain::remove(account);
    });
    co_await done;
}

// What a job on the file thread gave back, or what it threw.
template<typename T>
struct FileJobOutcome {
    // Optional, so that the outcome can exist before the work has run and T needs no default
    // constructor. After the job exactly one of the two members is set.
    std::optional<T> value{};
    std::exception_ptr error{};
};

} // namespace

// An exception is caught on the file thread, returned as data and rethrown after the wait, so the
// caller sees its original type, such as the IoError that importConfig's job throws for a path it
// cannot open. Void work has no value to carry and returns the exception pointer alone.
template<typename Work>
auto MCPCoordinator::onFileThread(Work work) -> QCoro::Task<std::invoke_result_t<Work &, MCPConfigStore &>>
{
    using T = std::invoke_result_t<Work &, MCPConfigStore &>;
    // A copy of the store (it is only its path): the job touches nothing of
    // the coordinator, which may go while the job runs.
    MCPConfigStore store = m_store;
    if constexpr (std::is_void_v<T>) {
        // Mutable, because `work` takes the store by non-const reference and a lambda's captures
        // are const otherwise.
        const QFuture<std::exception_ptr> done =
            QtConcurrent::run(&m_fileThread, [work, store]() mutable -> std::exception_ptr {
                try {
                    work(store);
                    return nullptr;
                } catch (...) {
                    return std::current_exception();
                }
            });
        const std::exception_ptr error = co_await done;
        if (error)
            std::rethrow_exception(error);
    } else {
        const QFuture<FileJobOutcome<T>> done = QtConcurrent::run(&m_fileThread, [work, store]() mutable {
            FileJobOutcome<T> outcome;
            try {
                outcome.value.emplace(work(store));
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        });
        FileJobOutcome<T> outcome = co_await done;
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        // With no error the value is set, so the dereference holds.
        T value = std::move(*outcome.value);
        co_return value;
    }
}

// The text is fixed, which fits while Case has a single value; a second case would need a text of
// its own.
MCPCoordinator::MCPError::MCPError(Case which)
    : Error(u"notFound"_s)
    , m_case(which)
{
}

// `multiple` is tested before the type, so a multiple boolean field is stored as a list. For a
// multiple field "a, b,,c" splits into "a", " b" and "c" and is stored as [a, b, c]. Empty pieces
// are dropped before the trimming, so a piece made of blanks alone still counts.
MCPServerConfig::ConfigStoredValue MCPCoordinator::storedValue(const BundleManifest::UserConfigField &field, const QString &value)
{
    if (field.multiple) {
        QStringList pieces;
        for (const QString &piece : value.split(u',', Qt::SkipEmptyParts))
            pieces.append(Text::trimBlanks(piece));  // line breaks stay
        return pieces;
    }
    // An exact comparison: "True" or "yes" is stored as false.
    if (field.type == BundleManifest::UserConfigField::Kind::boolean)
        return value == u"true"_s || value == u"1"_s;
    return value;  // numbers keep the text as typed
}

// An empty list is still a success, from a server that lists no tools, so callers have to ask
// whether there is a value and not whether the list is empty.
std::optional<QStringList> MCPCoordinator::TestOutcome::toolNames() const
{
    if (const auto *names = std::get_if<QStringList>(&value))
        return *names;
    return std::nullopt;
}

QString MCPCoordinator::TestOutcome::errorDescription() const
{
    // The generic branch serves all the error alternatives through description(); an alternative
    // added to the variant must offer it too, or this does not compile.
    return std::visit(
        [](const auto &v) -> QString {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, QStringList>)
                return {};
            else
                return v.description();
        },
        value);
}

// The object belongs to the thread that makes the first call, and queued reports are delivered
// there.
MCPCoordinator &MCPCoordinator::shared()
{
    // Never destroyed: the running servers go with the process.
    static auto *coordinator = new MCPCoordinator(MCPConfigStore::defaultPath(), MCPPaths::extensionsRoot());
    return *coordinator;
}

MCPCoordinator::MCPCoordinator(QString storePath, QString extensionsRoot, QObject *parent)
    : QObject(parent)
    , m_store(std::move(storePath))
    , m_extensionsRoot(std::move(extensionsRoot))
{
    // The callback tests this guard twice, when the manager calls and again when the queued call
    // runs, because the coordinator can go in between.
    QPointer<MCPCoordinator> self(this);
    // The manager reports on this thread; each report is applied in a task of
    // its own, after whatever the coordinator is doing now.
    m_manager = std::make_unique<MCPManager>([self](QString id, MCPServerStatus status) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(), [self, id, status] { if (self) self->applyReport(id, status); }, Qt::QueuedConnection);
    });
    // Set before reload queues the first job: loadRows counts on file jobs finishing in the order
    // they were started. The task reload returns can be dropped, as QCoro tasks start at once and
    // run on without being awaited.
    m_fileThread.setMaxThreadCount(1);
    (void)reload();
}

// Members are destroyed in reverse order of declaration, so m_fileThread goes first. Its
// destructor blocks until the file jobs have ended, while the manager and the store still exist.
MCPCoordinator::~MCPCoordinator() = default;

// None for an unknown id, and also for a configured row that no refresh or report has covered yet.
std::optional<MCPServerStatus> MCPCoordinator::status(const QString &id) const
{
    const auto it = m_statuses.constFind(id);
    if (it == m_statuses.cend())
        return std::nullopt;
    return *it;
}

// Static, so that a worker can call it without touching the coordinator, which may be destroyed
// meanwhile.
std::optional<QString> MCPCoordinator::secret(const QString &account)
{
    return Keychain::get(account);
}

// Equal rows raise no signal, so re-reading an unchanged file disturbs no view. The new value is
// in place before the signal, so a slot reads the new rows. The setters below follow the same
// pattern.
void MCPCoordinator::setServers(QList<MCPServerConfig> servers)
{
    if (servers == m_servers)
        return;
    m_servers = std::move(servers);
    Q_EMIT serversChanged();
}

// Shares its signal with the next two setters, so one reading that changes both this and the
// folder problem emits it twice.
void MCPCoordinator::setUnreadable(std::optional<QString> reason)
{
    if (reason == m_unreadable)
        return;
    m_unreadable = std::move(reason);
    Q_EMIT fileStateChanged();
}

void MCPCoordinator::setFolderProblem(std::optional<QString> problem)
{
    if (problem == m_folderProblem)
        return;
    m_folderProblem = std::move(problem);
    Q_EMIT fileStateChanged();
}

void MCPCoordinator::setSaveFailure(std::optional<QString> failure)
{
    if (failure == m_saveFailure)
        return;
    m_saveFailure = std::move(failure);
    Q_EMIT fileStateChanged();
}

// Takes the whole map, so that a refresh touching many servers emits once.
void MCPCoordinator::setStatuses(StatusMap statuses)
{
    if (statuses == m_statuses)
        return;
    m_statuses = std::move(statuses);
    Q_EMIT statusesChanged();
}

void MCPCoordinator::applyReport(const QString &id, const MCPServerStatus &status)
{
    // A report that was on its way while the row went away or was switched
    // off would otherwise bring back a status for a server that no longer runs.
    if (!m_launched.contains(id))
        return;
    const auto row = std::find_if(m_servers.cbegin(), m_servers.cend(),
                                  [&](const MCPServerConfig &server) { return server.id == id; });
    if (row == m_servers.cend() || !row->enabled)
        return;
    // Changed as a copy, so that setStatuses can compare it with the old map and stay silent on a
    // repeated report.
    StatusMap statuses = m_statuses;
    statuses.insert(id, status);
    setStatuses(std::move(statuses));
}

void MCPCoordinator::dropStaleReports()
{
    // What the manager reported while the file was read, for a server whose
    // row has since gone or been switched off, no longer holds (as a report
    // arriving now would be dropped).
    StatusMap statuses = m_statuses;
    statuses.removeIf([&](const auto &entry) {
        // Statuses of ids outside m_launched were written by refresh and stay. With a and b
        // launched, and a file that now has a disabled, b enabled and c disabled, only a's status
        // is dropped.
        if (!m_launched.contains(entry.key()))
            return false;
        const auto row = std::find_if(m_servers.cbegin(), m_servers.cend(),
                                      [&](const MCPServerConfig &server) { return server.id == entry.key(); });
        return row == m_servers.cend() || !row->enabled;
    });
    setStatuses(std::move(statuses));
}

QCoro::Task<QList<MCPServerConfig>> MCPCoordinator::loadRows()
{
    QPointer<MCPCoordinator> self(this);
    // Taken before the wait. Of two overlapping reads numbered 1 and 2, the file thread finishes 1
    // first, but only 2 still finds its number current, so the older listing is not published.
    const quint64 generation = ++m_loadGeneration;
    struct Reading {
        MCPConfigStore::Listing listing;
        std::optional<QString> folderProblem;
    };
    // A folder that cannot hold the file is said where the servers are
    // listed: otherwise every change would fail with no word of why.
    Reading reading = co_await onFileThread([](MCPConfigStore &store) {
        // The folder check touches the disk as well, so it belongs in this job and not on the GUI
        // thread.
        return Reading{.listing = store.list(),
                       .folderProblem = UnreadableFile::folderProblem(QFileInfo(store.path()).absolutePath())};
    });
    // A later read (started after this one, so finished after it) decides what shows.
    if (self && generation == self->m_loadGeneration) {
        self->setUnreadable(reading.listing.unreadable);
        self->setFolderProblem(reading.folderProblem);
        self->setServers(reading.listing.servers);
        // Has to follow setServers, because it looks the ids up in the new rows.
        self->dropStaleReports();
    }
    // Returned even when a newer read took over; refresh tests its own generation before using the
    // rows.
    co_return reading.listing.servers;
}

// Launches nothing: a row that first appears here is resolved and started only by the next
// refresh.
QCoro::Task<> MCPCoordinator::reload()
{
    co_await loadRows();
}

QCoro::Task<> MCPCoordinator::refresh()
{
    QPointer<MCPCoordinator> self(this);
    // Counted apart from m_loadGeneration: a plain reload during a refresh takes over what is
    // listed, but must not keep the refresh from configuring the manager.
    const quint64 generation = ++m_refreshGeneration;
    const QList<MCPServerConfig> rows = co_await loadRows();
    // Tested before resolving as well, which spares the keychain reads for rows already out of
    // date.
    if (!self || generation != self->m_refreshGeneration)
        co_return;
    // Runs on the global pool and not on m_fileThread, so a slow keychain does not hold up file
    // jobs. Two refreshes may therefore finish resolving in either order, which is why the
    // generation is tested again afterwards.
    const QFuture<QList<Resolution>> resolving = QtConcurrent::run([rows] { return resolveAll(rows); });
    const QList<Resolution> resolved = co_await resolving;
    // A newer refresh has read the file since: it decides what runs.
    if (!self || generation != self->m_refreshGeneration)
        co_return;

    QList<LaunchSpec> specs;
    // Copied after the last wait, so reports that arrived meanwhile are kept. A launchable row
    // keeps its earlier status until the manager reports a new one.
    StatusMap statuses = self->m_statuses;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (const auto *spec = std::get_if<LaunchSpec>(&resolved.at(i)))
            specs.append(*spec);
        else
            statuses.insert(rows.at(i).id, std::get<MCPServerStatus>(resolved.at(i)));
    }
    QSet<QString> configured;
    for (const MCPServerConfig &row : rows)
        configured.insert(row.id);
    // Drops the statuses of rows no longer in the file: with statuses for a and b and rows b and
    // c, a's goes.
    statuses.removeIf([&](const auto &entry) { return !configured.contains(entry.key()); });
    self->setStatuses(std::move(statuses));

    QSet<QString> launched;
    for (const LaunchSpec &spec : std::as_const(specs))
        launched.insert(spec.id);
    // Replaced before configure, so that the reports configure sets off find their ids here and
    // are not dropped by applyReport.
    self->m_launched = launched;
    self->m_manager->configure(specs);
}

QCoro::Task<> MCPCoordinator::connectEnabled()
{
    if (m_connectedOnce)
        co_return;
    // Set before the wait, so a second call made while refresh is suspended already finds it.
    m_connectedOnce = true;
    co_await refresh();
}

QCoro::Task<> MCPCoordinator::setEnabled(bool enabled, QString id)
{
    QPointer<MCPCoordinator> self(this);
    // The refresh re-reads the file, so the switch shows what it holds.
    const std::optional<QString> failure =
        co_await onFileThread([id, enabled](MCPConfigStore &store) { return attempt([&] { store.setEnabled(id, enabled); }); });
    if (self) {
        // Set after a success too, when none clears the reason left by an earlier failure.
        self->setSaveFailure(failure);
        co_await self->refresh();
    }
}

QCoro::Task<> MCPCoordinator::setTrusted(bool trusted, QString id)
{
    QPointer<MCPCoordinator> self(this);
    const std::optional<QString> failure =
        co_await onFileThread([id, trusted](MCPConfigStore &store) { return attempt([&] { store.setTrusted(id, trusted); }); });
    if (self) {
        self->setSaveFailure(failure);
        co_await self->refresh();
    }
}

// Writes no secrets. A caller with new values for `secretKeys` stores them in the keychain first,
// because the closing refresh resolves the row at once.
QCoro::Task<> MCPCoordinator::upsert(MCPServerConfig server)
{
    QPointer<MCPCoordinator> self(this);
    const std::optional<QString> failure =
        co_await onFileThread([server](MCPConfigStore &store) { return attempt([&] { store.upsert(server); }); });
    if (self) {
        self->setSaveFailure(failure);
        co_await self->refresh();
    }
}

QCoro::Task<> MCPCoordinator::remove(QString id)
{
    QPointer<MCPCoordinator> self(this);
    struct Removal {
        std::optional<MCPServerConfig> row;
        bool gone = false;
        std::optional<QString> failure;
    };
    const Removal removal = co_await onFileThread([id](MCPConfigStore &store) {
        // Read before the removal, since the row's secretKeys name the keychain accounts to clear
        // afterwards.
        Removal done{.row = store.get(id)};
        done.failure = attempt([&] { store.remove(id); });
        // A write without an error is not enough: the row counts as gone only when a second lookup
        // no longer finds it.
        done.gone = !done.failure && !store.get(id);
        return done;
    });
    if (self)
        self->setSaveFailure(removal.failure);
    const std::optional<MCPServerConfig> &row = removal.row;
    // The secrets go only with the row: a row left in the file keeps working.
    if (removal.gone && row) {
        QStringList accounts;
        for (const QString &key : row->secretKeys.value_or(QStringList()))
            accounts.append(Keychain::mcpAccount(id, key));
        // Needs no member, so it runs even if the coordinator has gone; with the row removed,
        // nothing in the file would name these accounts later.
        co_await removeSecrets(accounts);
    }
    if (self)
        co_await self->refresh();
}

QCoro::Task<MCPCoordinator::TestOutcome> MCPCoordinator::testConnection(QString id)
{
    QPointer<MCPCoordinator> self(this);
    const std::optional<MCPServerConfig> row =
        co_await onFileThread([id](MCPConfigStore &store) { return store.get(id); });
    if (!row)
        co_return TestOutcome{MCPError::notFound()};
    // The stored row is used as it is, without the test of `enabled` that resolveAll makes.
    const MCPServerConfig config = *row;
    const QFuture<LaunchSpecResolver::Outcome> resolving = QtConcurrent::run(
        [config] { return LaunchSpecResolver::resolveLaunchSpec(config, &MCPCoordinator::secret, MCPEnv::live()); });
    const LaunchSpecResolver::Outcome outcome = co_await resolving;
    if (const auto *error = std::get_if<ResolveError>(&outcome))
        co_return TestOutcome{*error};
    if (!self)
        co_return TestOutcome{MCPManager::TestError(u"the MCP coordinator has gone"_s, {})};
    try {
        const QStringList names = co_await self->m_manager->testConnection(std::get<LaunchSpec>(outcome), kTestTimeout);
        co_return TestOutcome{names};
    } catch (const MCPManager::TestError &error) {
        // Kept whole, with what it carries beside its text; any other Error is reduced to its
        // description.
        co_return TestOutcome{error};
    } catch (const Error &error) {
        co_return TestOutcome{MCPManager::TestError(error.description(), {})};
    }
}

// The result is what saveBundle takes; until then no row is written for the unpacked folder.
QCoro::Task<MCPBundleInstaller::Installed> MCPCoordinator::installBundle(QString bundlePath)
{
    co_return co_await MCPBundleInstaller::install(bundlePath, m_extensionsRoot, MCPBundleInstaller::defaultDitto);
}

QCoro::Task<> MCPCoordinator::saveBundle(MCPBundleInstaller::Installed installed, QMap<QString, QString> values,
                                         bool trusted)
{
    QPointer<MCPCoordinator> self(this);
    QMap<QString, MCPServerConfig::ConfigStoredValue> stored;
    QStringList secretKeys;
    QList<std::pair<QString, QString>> secrets;
    // Goes by the manifest's fields: a value under a key the manifest lacks is ignored, and a
    // field without a value reads as empty and is skipped.
    const auto &fields = installed.manifest.userConfig;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        const QString value = values.value(it.key());
        if (value.isEmpty())
            continue;
        // With a sensitive field `token` set to "abc" and a multiple field `dirs` set to "x,y",
        // the row gets secretKeys [token] and userConfigValues {dirs: [x, y]}, and "abc" goes to
        // the keychain only.
        if (it->sensitive) {
            secrets.append({Keychain::mcpAccount(installed.id, it.key()), value});
            secretKeys.append(it.key());
            continue;
        }
        stored.insert(it.key(), storedValue(*it, value));
    }
    // Before the row is stored, so that the closing refresh can resolve it with its secrets in
    // place.
    co_await writeSecrets(secrets);
    if (!self)
        co_return;

    const MCPServerConfig row{
        .id = installed.id,
        .name = installed.manifest.label(),
        .source = MCPServerConfig::Bundle{.installDir = installed.installDir,
                                          .manifestVersion = installed.manifest.manifestVersion},
        .enabled = true,
        .trusted = trusted,
        .userConfigValues = stored.isEmpty() ? std::nullopt : std::make_optional(stored),
        .secretKeys = secretKeys.isEmpty() ? std::nullopt : std::make_optional(secretKeys),
    };
    const std::optional<QString> failure =
        co_await self->onFileThread([row](MCPConfigStore &store) { return attempt([&] { store.upsert(row); }); });
    if (self) {
        self->setSaveFailure(failure);
        co_await self->refresh();
    }
}

QCoro::Task<MCPCoordinator::ImportResult> MCPCoordinator::importConfig(QString path)
{
    QPointer<MCPCoordinator> self(this);
    const ConfigImport::Result result = co_await onFileThread([path](MCPConfigStore &store) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw IoError(u"could not read "_s + path + u": "_s + file.errorString());
        const QByteArray data = file.readAll();
        // readAll reports no failure itself; without this test a partly read file would reach the
        // parser.
        if (file.error() != QFileDevice::NoError)
            throw IoError(u"could not read "_s + path + u": "_s + file.errorString());
        return ConfigImport::parse(data, ConfigImport::SecretPolicy::moveLikelySecrets, store.load());
    });
    QList<std::pair<QString, QString>> secrets;
    for (const ConfigImport::SecretWrite &write : result.secrets)
        secrets.append({write.account, write.value});
    co_await writeSecrets(secrets);
    if (!self)
        co_return ImportResult{};
    const QList<MCPServerConfig> rows = result.servers;
    // One job for all rows, so no other file job of this coordinator comes between them. There is
    // no attempt() here: an IoError goes to the caller and not into saveFailure.
    co_await self->onFileThread([rows](MCPConfigStore &store) {
        for (const MCPServerConfig &row : rows)
            store.upsert(row);
    });
    if (self)
        co_await self->refresh();
    co_return ImportResult{.imported = int(result.servers.size()), .skipped = result.skipped};
}

QCoro::Task<QList<std::shared_ptr<Tool>>> MCPCoordinator::tools()
{
    co_return co_await m_manager->tools();
}

QCoro::Task<> MCPCoordinator::shutdown()
{
    // Emptied before the wait, so that applyReport drops what the stopping servers still report.
    m_launched.clear();
    co_await m_manager->shutdown();
}

} // namespace pellox
