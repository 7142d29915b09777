/*
 * Keeps one row controller per configured server in step with the coordinator, and runs the
 * install, import and save actions as coroutines. Signals from the coordinator lead to syncRows,
 * which reuses rows by server id; the actions go the other way and report back through the note or
 * the pending install. A bundle with a required setting stops at the pending install until
 * savePending carries it on or cancelPending drops it. The coroutines hold guarded pointers and
 * test them before touching the pane, which may be gone after a wait.
 */
#include "AppModel/Connections/MCPServersViewController.h"

#include <QFileInfo>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

MCPServersViewController::MCPServersViewController(MCPCoordinator &coordinator, QObject *parent)
    : QObject(parent)
    , m_coordinator(&coordinator)
{
    connect(&coordinator, &MCPCoordinator::serversChanged, this, &MCPServersViewController::syncRows);
    connect(&coordinator, &MCPCoordinator::fileStateChanged, this, [this] {
        // A change the file did not take says why where the user made it.
        if (const std::optional<QString> &failure = m_coordinator->saveFailure())
            setNote(*failure);
        // Sent even when no row came or went, because views read the unreadable state and the
        // folder problem on this signal too.
        Q_EMIT rowsChanged();
    });
    // Signals sent before the connections above are missed, so servers the coordinator already
    // holds get their rows here.
    syncRows();
}

QString MCPServersViewController::fileName() const
{
    return QFileInfo(m_coordinator->storePath()).fileName();
}

QString MCPServersViewController::bundleFilter()
{
    return u"MCP bundles (*.mcpb *.dxt)"_s;
}

QString MCPServersViewController::configFilter()
{
    return u"JSON (*.json)"_s;
}

QString MCPServersViewController::importNote(const MCPCoordinator::ImportResult &result)
{
    // Two imported servers with a and b skipped give "Imported 2 server(s). Skipped: a, b".
    QString note = u"Imported "_s + QString::number(result.imported) + u" server(s)."_s;
    if (!result.skipped.isEmpty())
        note += u" Skipped: "_s + result.skipped.join(u", "_s);
    return note;
}

QList<MCPServerRowController *> MCPServersViewController::rows() const
{
    // The order comes from m_order, since the map by itself would list the rows sorted by id.
    QList<MCPServerRowController *> list;
    for (const QString &id : m_order)
        list.append(m_rows.value(id));
    return list;
}

void MCPServersViewController::setShowBundleImporter(bool open)
{
    if (m_showBundleImporter == open)
        return;
    m_showBundleImporter = open;
    Q_EMIT changed();
}

void MCPServersViewController::setShowConfigImporter(bool open)
{
    if (m_showConfigImporter == open)
        return;
    m_showConfigImporter = open;
    Q_EMIT changed();
}

QString MCPServersViewController::pendingTitle() const
{
    return m_pendingInstall ? u"Configure "_s + m_pendingInstall->manifest.label() : QString();
}

void MCPServersViewController::shown()
{
    if (m_coordinator)
        (void)m_coordinator->reload();
}

void MCPServersViewController::installBundle(QString path)
{
    (void)runInstall(std::move(path));
}

QCoro::Task<> MCPServersViewController::runInstall(QString path)
{
    // Both pointers are taken before the first wait: once the pane is deleted, its members can no
    // longer be read, while these copies live in the coroutine and turn null.
    QPointer<MCPServersViewController> self(this);
    QPointer<MCPCoordinator> coordinator = m_coordinator;
    std::optional<MCPBundleInstaller::Installed> installed;
    QString failure;
    try {
        installed = co_await coordinator->installBundle(path);
    } catch (...) {
        // Only the text leaves the handler; the still empty `installed` is what marks the failure
        // below.
        failure = describeError(std::current_exception());
    }
    if (!installed) {
        if (self)
            self->setNote(u"Install failed: "_s + failure);
        co_return;
    }
    const auto &fields = installed->manifest.userConfig;
    // One required field is enough to ask. A manifest with optional fields only, or with none, is
    // saved at once with no values and untrusted.
    const bool needsSettings =
        std::any_of(fields.cbegin(), fields.cend(), [](const BundleManifest::UserConfigField &f) { return f.required; });
    if (needsSettings) {
        if (self)
            self->setPending(installed);
        co_return;
    }
    if (coordinator)
        co_await coordinator->saveBundle(*installed, {}, false);
    if (self)
        self->setNote(u"Installed "_s + installed->manifest.label() + u"."_s);
}

void MCPServersViewController::savePending(QMap<QString, QString> values, bool trusted)
{
    if (!m_pendingInstall)
        return;
    (void)runSavePending(*m_pendingInstall, std::move(values), trusted);
}

// Works on its own copy of the install, so a cancel or another bundle becoming pending during the
// save does not change what is stored.
QCoro::Task<> MCPServersViewController::runSavePending(MCPBundleInstaller::Installed installed,
                                                       QMap<QString, QString> values, bool trusted)
{
    QPointer<MCPServersViewController> self(this);
    QPointer<MCPCoordinator> coordinator = m_coordinator;
    if (coordinator)
        co_await coordinator->saveBundle(installed, std::move(values), trusted);
    // Closes only the sheet of the bundle just stored. If bundle B became pending while A was
    // being saved, the ids differ and B stays open.
    if (self && self->m_pendingInstall && self->m_pendingInstall->id == installed.id)
        self->setPending(std::nullopt);
}

void MCPServersViewController::cancelPending()
{
    setPending(std::nullopt);
}

void MCPServersViewController::importConfig(QString path)
{
    (void)runImport(std::move(path));
}

QCoro::Task<> MCPServersViewController::runImport(QString path)
{
    QPointer<MCPServersViewController> self(this);
    QPointer<MCPCoordinator> coordinator = m_coordinator;
    QString note;
    try {
        note = importNote(co_await coordinator->importConfig(path));
    } catch (...) {
        note = u"Import failed: "_s + describeError(std::current_exception());
    }
    if (self)
        self->setNote(note);
}

void MCPServersViewController::reconnectAll()
{
    if (m_coordinator)
        (void)m_coordinator->refresh();
}

void MCPServersViewController::syncRows()
{
    if (!m_coordinator)
        return;
    QStringList order;
    QMap<QString, MCPServerRowController *> rows;
    for (const MCPServerConfig &server : m_coordinator->servers()) {
        // Taking the row out of the old map leaves there, after the loop, just the rows whose
        // server is gone. An unknown id yields null and so gets a new row.
        MCPServerRowController *row = m_rows.take(server.id);
        if (row)
            row->setServer(server);
        else
            row = new MCPServerRowController(*m_coordinator, server, this);
        rows.insert(server.id, row);
        order.append(server.id);
    }
    // Must be worked out before the members are replaced. Going from a, b to a, b, c empties the
    // old map but changes the order; a removed server leaves its row behind.
    const bool same = order == m_order && m_rows.isEmpty();
    // Deletion waits for the event loop, so a row whose own code is still on the call stack can
    // finish first.
    for (MCPServerRowController *gone : std::as_const(m_rows))
        gone->deleteLater();
    m_rows = rows;
    m_order = order;
    if (!same)
        Q_EMIT rowsChanged();
}

void MCPServersViewController::setNote(QString note)
{
    m_note = std::move(note);
    Q_EMIT changed();
}

void MCPServersViewController::setPending(std::optional<MCPBundleInstaller::Installed> installed)
{
    // Only none to none is skipped; replacing one pending bundle with another is not compared and
    // still emits.
    if (!m_pendingInstall && !installed)
        return;
    m_pendingInstall = std::move(installed);
    Q_EMIT pendingInstallChanged();
}

} // namespace pellox
