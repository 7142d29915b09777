#pragma once

#include "MCPKit/LaunchSpecResolver.h"
#include "MCPKit/MCPBundleInstaller.h"
#include "MCPKit/MCPConfigStore.h"
#include "MCPKit/MCPManager.h"
#include "MCPKit/MCPServerConfig.h"
#include "MCPKit/MCPServerStatus.h"
#include "Support/Error.h"
#include "ToolKit/Tool.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace pellox {

// The application's one owner of the MCP server configuration and of the
// servers' states: it publishes the rows of "servers.json" and a status per
// server, starts the launchable servers, and carries out every change the MCP
// servers pane makes. Lives on the GUI thread; the configuration file and
// imported configurations are read and written on a file thread of its own
// (one job at a time, in order), keychain reads and writes and the resolution
// of launches (which reads the keychain) on worker threads; all are awaited.
class MCPCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<pellox::MCPServerConfig> servers READ servers NOTIFY serversChanged)
    Q_PROPERTY(QMap<QString, pellox::MCPServerStatus> statuses READ statuses NOTIFY statusesChanged)

public:
    using StatusMap = QMap<QString, MCPServerStatus>;

    // testConnection's failure for an id that names no stored row. Its text
    // is the case's name.
    class MCPError : public Error {
    public:
        enum class Case { notFound };
        static MCPError notFound() { return MCPError(Case::notFound); }
        Case which() const noexcept { return m_case; }
        friend bool operator==(const MCPError &a, const MCPError &b) { return a.m_case == b.m_case; }

    private:
        explicit MCPError(Case which);
        Case m_case;
    };

    // What a connection test found: the server's tool names in listing
    // order, or why there are none.
    struct TestOutcome {
        std::variant<QStringList, MCPError, ResolveError, MCPManager::TestError> value;

        // None when the test failed.
        std::optional<QStringList> toolNames() const;
        // The failure's text; empty on success.
        QString errorDescription() const;
    };

    struct ImportResult {
        int imported = 0;
        QStringList skipped{};
    };

    // The application-wide coordinator on MCPPaths::root(), made on first use
    // (on the GUI thread). It lives until the process exits.
    static MCPCoordinator &shared();

    // A coordinator on the configuration file `storePath`, installing bundles
    // under `extensionsRoot`. Starts loading the rows at once (off the GUI
    // thread); statuses stay empty until the first refresh. The application uses shared(); tests make
    // their own over a folder of theirs.
    MCPCoordinator(QString storePath, QString extensionsRoot, QObject *parent = nullptr);
    ~MCPCoordinator() override;

    const QList<MCPServerConfig> &servers() const { return m_servers; }
    const StatusMap &statuses() const { return m_statuses; }
    std::optional<MCPServerStatus> status(const QString &id) const;
    // Why the configuration file, which exists, could not be read at the last
    // reading: nothing is written over it while it cannot.
    const std::optional<QString> &unreadable() const { return m_unreadable; }
    const QString &storePath() const { return m_store.path(); }
    // Why the configuration file's folder cannot hold it (a plain file in its
    // place, a folder this user may not write), found by each reading:
    // nothing will be saved there while it is so.
    const std::optional<QString> &folderProblem() const { return m_folderProblem; }
    // Why the last change of the file was not saved; none once one was.
    const std::optional<QString> &saveFailure() const { return m_saveFailure; }

    // How saveBundle stores one non-sensitive value the user typed: a
    // multiple field as the list of its comma-separated pieces, a boolean as
    // true for "true" or "1", anything else as the text itself.
    static MCPServerConfig::ConfigStoredValue storedValue(const BundleManifest::UserConfigField &field,
                                                         const QString &value);

    // The keychain read that launches use (blocks: worker threads only).
    static std::optional<QString> secret(const QString &account);

    // Re-reads the file into `servers`.
    QCoro::Task<> reload();
    // Re-reads the file, writes the statuses of the servers that will not
    // run (disabled, or not resolvable: the reason) and hands the launchable
    // ones to the manager, without waiting for their connections.
    QCoro::Task<> refresh();
    // The first call runs refresh; every later one, also while the first is
    // still running, returns at once. The workspace model calls it at start.
    QCoro::Task<> connectEnabled();

    // Each writes the file (a failed write shows as no change, with its
    // reason as `saveFailure`) and refreshes.
    QCoro::Task<> setEnabled(bool enabled, QString id);
    QCoro::Task<> setTrusted(bool trusted, QString id);
    QCoro::Task<> upsert(MCPServerConfig server);
    // Removes the row and, once it is gone from the file, its keychain
    // secrets; then refreshes. An installed bundle's folder stays on disk.
    QCoro::Task<> remove(QString id);

    // A one-off launch of the stored server in a separate process (20 s per
    // request); changes neither `statuses` nor the running servers. Never
    // throws: every failure is the outcome.
    QCoro::Task<TestOutcome> testConnection(QString id);

    // Unpacks a bundle archive under the extensions folder; stores nothing.
    // Throws the installer's errors (BundleError, IoError).
    QCoro::Task<MCPBundleInstaller::Installed> installBundle(QString bundlePath);
    // Stores an installed bundle as an enabled row: sensitive values in the
    // keychain (their keys in `secretKeys`), the others typed in the row;
    // empty values are left out. Then refreshes.
    QCoro::Task<> saveBundle(MCPBundleInstaller::Installed installed, QMap<QString, QString> values, bool trusted);
    // Brings over another tool's MCP servers: their likely secrets into the
    // keychain, their rows into the file; then refreshes. Throws IoError when
    // the file cannot be read or a row cannot be written (rows and secrets
    // written so far stay), DecodeError when it is not such a configuration
    // (nothing is written then).
    QCoro::Task<ImportResult> importConfig(QString path);

    // The agent tools of the connected servers.
    QCoro::Task<QList<std::shared_ptr<Tool>>> tools();

    // Stops the running servers and waits until they have gone. The
    // application never needs it (the servers end with the process); a
    // coordinator that is destroyed earlier calls it first.
    QCoro::Task<> shutdown();

Q_SIGNALS:
    void serversChanged();
    void statusesChanged();
    // `unreadable`, `folderProblem` or `saveFailure` changed.
    void fileStateChanged();

private:
    void setServers(QList<MCPServerConfig> servers);
    void setUnreadable(std::optional<QString> reason);
    void setFolderProblem(std::optional<QString> problem);
    void setSaveFailure(std::optional<QString> failure);
    // The file's rows, read on the file thread.
    QCoro::Task<QList<MCPServerConfig>> loadRows();
    // Runs `work` with the store on the file thread and rethrows what it threw.
    template<typename Work>
    auto onFileThread(Work work) -> QCoro::Task<std::invoke_result_t<Work &, MCPConfigStore &>>;
    void setStatuses(StatusMap statuses);
    // The manager's report, one event-loop turn later: kept only while the
    // server is still a configured, enabled one that was handed to the
    // manager.
    void applyReport(const QString &id, const MCPServerStatus &status);
    // Drops the manager's statuses of servers whose rows went or were
    // switched off since they were handed to it.
    void dropStaleReports();

    MCPConfigStore m_store;
    QString m_extensionsRoot;
    QList<MCPServerConfig> m_servers;
    StatusMap m_statuses;
    std::optional<QString> m_unreadable;
    std::optional<QString> m_folderProblem;
    std::optional<QString> m_saveFailure;
    // The ids handed to the manager's last configure.
    QSet<QString> m_launched;
    // Counts refresh runs: only the newest one applies what it resolved.
    quint64 m_refreshGeneration = 0;
    bool m_connectedOnce = false;
    std::unique_ptr<MCPManager> m_manager;
    // Counts reads of the file: only the newest one sets `servers`.
    quint64 m_loadGeneration = 0;
    // One thread: the file's reads and writes run one at a time, in order.
    QThreadPool m_fileThread;
};

} // namespace pellox
