#pragma once

#include "AppModel/Connections/MCPCoordinator.h"
#include "AppModel/Connections/MCPServerRowController.h"
#include "MCPKit/MCPBundleInstaller.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace pellox {

// The MCP servers pane: one row per configured server, installing a bundle
// archive, importing another tool's configuration file, reconnecting all.
// The servers and statuses are the coordinator's; the pane keeps only the
// row controllers (one per server id), the bundle waiting for its settings
// and the note on the last install or import. Each action is a task on the
// GUI thread that runs to its end also when the pane is closed meanwhile.
class MCPServersViewController : public QObject
{
    Q_OBJECT
public:
    explicit MCPServersViewController(MCPCoordinator &coordinator = MCPCoordinator::shared(),
                                      QObject *parent = nullptr);

    MCPCoordinator &coordinator() const { return *m_coordinator; }

    // The pickers' filters.
    static QString bundleFilter();
    static QString configFilter();
    // "Imported <n> server(s)." and, when some were skipped, " Skipped: " and them.
    static QString importNote(const MCPCoordinator::ImportResult &result);

    // The rows in the order of the server file.
    QList<MCPServerRowController *> rows() const;
    MCPServerRowController *row(const QString &id) const { return m_rows.value(id); }

    QString note() const { return m_note; }
    // Why the server file could not be read, shown in place of the rows.
    const std::optional<QString> &unreadable() const { return m_coordinator->unreadable(); }
    // Why the server file's folder cannot hold it, said over the pane.
    const std::optional<QString> &folderProblem() const { return m_coordinator->folderProblem(); }
    // The server file's name, for the row that says it cannot be read.
    QString fileName() const;
    bool showBundleImporter() const { return m_showBundleImporter; }
    bool showConfigImporter() const { return m_showConfigImporter; }
    void setShowBundleImporter(bool open);
    void setShowConfigImporter(bool open);
    const std::optional<MCPBundleInstaller::Installed> &pendingInstall() const { return m_pendingInstall; }
    // "Configure " and the pending bundle's display name.
    QString pendingTitle() const;

    // The pane appears: the list is read anew from the file.
    void shown();
    void installBundle(QString path);
    // The sheet of the pending install: save stores it (the sheet closes once
    // stored), cancel drops it, leaving the unpacked files on disk.
    void savePending(QMap<QString, QString> values, bool trusted);
    void cancelPending();
    void importConfig(QString path);
    void reconnectAll();

Q_SIGNALS:
    // The note or a picker flag changed.
    void changed();
    // Rows came or went, the file became readable or unreadable, or its
    // folder became able or unable to hold it.
    void rowsChanged();
    void pendingInstallChanged();

private:
    QCoro::Task<> runInstall(QString path);
    QCoro::Task<> runSavePending(MCPBundleInstaller::Installed installed, QMap<QString, QString> values, bool trusted);
    QCoro::Task<> runImport(QString path);
    void syncRows();
    void setNote(QString note);
    void setPending(std::optional<MCPBundleInstaller::Installed> installed);

    QPointer<MCPCoordinator> m_coordinator;
    QMap<QString, MCPServerRowController *> m_rows;
    QStringList m_order;
    bool m_showBundleImporter = false;
    bool m_showConfigImporter = false;
    std::optional<MCPBundleInstaller::Installed> m_pendingInstall;
    QString m_note;
};

} // namespace pellox
