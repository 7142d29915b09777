#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "MCPKit/BundleManifest.h"
#include "MCPKit/MCPServerConfig.h"
#include "MCPKit/MCPServerStatus.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <utility>

namespace pellox {

class MCPCoordinator;

// One configured MCP server in the MCP servers pane: its status dot and text,
// its source, and the actions on it (enable, trust, test, remove, edit a
// bundle's settings), each carried out through the coordinator. Identified by
// the server's id: the pane keeps one per id across reloads, so the last
// test's result stays. An action already started runs to its end also when
// the pane goes away; only its result is then dropped.
class MCPServerRowController : public QObject
{
    Q_OBJECT
public:
    // The bundle whose settings the configuration sheet edits.
    struct BundleEdit {
        BundleManifest manifest;
        QString id;
    };

    MCPServerRowController(MCPCoordinator &coordinator, MCPServerConfig server, QObject *parent = nullptr);

    const MCPServerConfig &server() const { return m_server; }
    QString id() const { return m_server.id; }
    // The fresh snapshot after a reload.
    void setServer(MCPServerConfig server);

    std::optional<MCPServerStatus> status() const;
    // Gray for none and disabled, green connected, red failed, yellow for a
    // missing setting or runtime, orange connecting.
    static ColorRole dotColor(const std::optional<MCPServerStatus> &status);
    static QString statusText(const std::optional<MCPServerStatus> &status);
    // "bundle", "imported" or "manual".
    static QString sourceBadge(const MCPServerConfig::Source &source);
    // The command and its arguments joined by single spaces.
    static QString commandLine(const MCPServerConfig &server);
    // "secrets: " and the keys; empty when none are listed.
    static QString secretsLine(const MCPServerConfig &server);
    // Every stored setting as the sheet's text: a list joined with ", ", a
    // boolean as "true" or "false", a number as its shortest text.
    static QMap<QString, QString> bundleInitialValues(const MCPServerConfig &server);
    // The row an edited configuration stores, and the keyring writes (account,
    // value) it needs first. Values are stored as a new install stores them;
    // an empty sensitive value keeps the stored secret and its key, any
    // other empty value drops the setting.
    static std::pair<MCPServerConfig, QList<std::pair<QString, QString>>>
    editedConfig(const MCPServerConfig &server, const BundleManifest &manifest, const QMap<QString, QString> &values,
                 bool trusted);

    std::optional<QString> testResult() const { return m_testResult; }
    bool testing() const { return m_testing; }
    const std::optional<BundleEdit> &editingBundle() const { return m_editingBundle; }
    // "Edit " and the server's name.
    QString editTitle() const;

    void setEnabled(bool enabled);
    void setTrusted(bool trusted);
    // Ignored while a test runs.
    void test();
    void remove();
    // Reads the bundle's manifest off the GUI thread; when it reads and
    // decodes, `editingBundle` is set. Nothing happens otherwise.
    void editConfiguration();
    void cancelEdit();
    // Stores the edited settings (secrets in the keyring first), then closes
    // the sheet.
    void saveEdit(QMap<QString, QString> values, bool trusted);

Q_SIGNALS:
    // The server snapshot, its status, the test state changed.
    void changed();
    // The configuration sheet opens or closes.
    void editingChanged();
    // A save finished storing.
    void editSaved();

private:
    QCoro::Task<> runTest();
    QCoro::Task<> runEdit();
    QCoro::Task<> runSave(BundleEdit edit, QMap<QString, QString> values, bool trusted);
    void setEditing(std::optional<BundleEdit> edit);

    QPointer<MCPCoordinator> m_coordinator;
    MCPServerConfig m_server;
    std::optional<QString> m_testResult;
    bool m_testing = false;
    std::optional<BundleEdit> m_editingBundle;
};

} // namespace pellox
