/*
 * Turns one server row into the texts, colours and edit steps shown for it, and passes the user's
 * changes on to the coordinator. It holds a copy of the row, which setServer replaces, but looks
 * the status up in the coordinator at each call; a change of the row, of the statuses or of a test
 * raises the same signal. Editing a bundle takes separate steps: runEdit reads the manifest on a
 * worker thread, saveEdit receives the typed values, and runSave writes the secrets first and the
 * row second.
 */
#include "AppModel/Connections/MCPServerRowController.h"

#include "AppModel/Connections/MCPCoordinator.h"
#include "Secrets/Keychain.h"
#include "Support/Text.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// The decoded manifest of an installed bundle, none when it cannot be read
// or decoded. Reads a file: worker threads only.
std::optional<BundleManifest> readManifest(const QString &installDir)
{
    QFile file(QDir(installDir).filePath(u"manifest.json"_s));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        return BundleManifest::decode(file.readAll());
    } catch (const Error &) {
        return std::nullopt;
    }
}

// The way back from MCPCoordinator::storedValue, for filling the edit sheet: the list [a, b]
// becomes "a, b", which storedValue splits and trims to the same list. A number gets the fewest
// digits that still read back as the same value, so 0.1 shows as "0.1".
QString storedText(const MCPServerConfig::ConfigStoredValue &value)
{
    return std::visit(
        [](const auto &v) -> QString {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, QString>)
                return v;
            else if constexpr (std::is_same_v<V, QStringList>)
                return v.join(u", "_s);
            else if constexpr (std::is_same_v<V, bool>)
                return v ? u"true"_s : u"false"_s;
            else
                return QString::number(v, 'g', QLocale::FloatingPointShortest);
        },
        value);
}

} // namespace

MCPServerRowController::MCPServerRowController(MCPCoordinator &coordinator, MCPServerConfig server, QObject *parent)
    : QObject(parent)
    , m_coordinator(&coordinator)
    , m_server(std::move(server))
{
    // The signal does not say which server it is about, so a status change of any server makes
    // this row announce a change too.
    connect(&coordinator, &MCPCoordinator::statusesChanged, this, &MCPServerRowController::changed);
}

// An equal row is ignored, so a re-read that left this server as it was raises no signal.
void MCPServerRowController::setServer(MCPServerConfig server)
{
    if (server == m_server)
        return;
    m_server = std::move(server);
    Q_EMIT changed();
}

// None also when the coordinator has gone; dotColor and statusText then give gray and "disabled".
std::optional<MCPServerStatus> MCPServerRowController::status() const
{
    return m_coordinator ? m_coordinator->status(m_server.id) : std::nullopt;
}

// The last branch takes each state not named before it, so a state added later shows gray without
// a compile error.
ColorRole MCPServerRowController::dotColor(const std::optional<MCPServerStatus> &status)
{
    if (!status)
        return ColorRole::gray;
    return std::visit(
        [](const auto &s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, MCPServerStatus::Connected>)
                return ColorRole::green;
            else if constexpr (std::is_same_v<S, MCPServerStatus::Failed>)
                return ColorRole::red;
            else if constexpr (std::is_same_v<S, MCPServerStatus::NeedsConfig> ||
                               std::is_same_v<S, MCPServerStatus::NeedsRuntime>)
                return ColorRole::yellow;
            else if constexpr (std::is_same_v<S, MCPServerStatus::Connecting>)
                return ColorRole::orange;
            else
                return ColorRole::gray;
        },
        status->state);
}

// Three tools read "connected · 3 tools", and missing keys A and B read "needs config: A, B". A
// failure message is shortened to 60 graphemes here, while the status keeps the full text.
QString MCPServerRowController::statusText(const std::optional<MCPServerStatus> &status)
{
    if (!status)
        return u"disabled"_s;
    return std::visit(
        [](const auto &s) -> QString {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, MCPServerStatus::Connected>)
                return u"connected · "_s + QString::number(s.toolCount) + u" tools"_s;
            else if constexpr (std::is_same_v<S, MCPServerStatus::Failed>)
                return u"failed: "_s + Text::leftGraphemes(s.message, 60);
            else if constexpr (std::is_same_v<S, MCPServerStatus::NeedsConfig>)
                return u"needs config: "_s + s.keys.join(u", "_s);
            else if constexpr (std::is_same_v<S, MCPServerStatus::NeedsRuntime>)
                return u"needs "_s + toString(s.runtime);
            else if constexpr (std::is_same_v<S, MCPServerStatus::Connecting>)
                return u"connecting…"_s;
            else
                return u"disabled"_s;
        },
        status->state);
}

// Whatever is neither a bundle nor imported reads as manual, so a new kind of source needs its own
// test here.
QString MCPServerRowController::sourceBadge(const MCPServerConfig::Source &source)
{
    if (std::holds_alternative<MCPServerConfig::Bundle>(source))
        return u"bundle"_s;
    if (std::holds_alternative<MCPServerConfig::Imported>(source))
        return u"imported"_s;
    return u"manual"_s;
}

// For display only: nothing is quoted, so the arguments "a b" and "c" read as "a b c" and cannot
// be split again. A row with neither command nor arguments gives an empty text.
QString MCPServerRowController::commandLine(const MCPServerConfig &server)
{
    QStringList parts{server.command.value_or(QString())};
    parts += server.args.value_or(QStringList());
    return parts.join(u' ');
}

// Built from the key names in the row without asking the keychain, so a key is listed even when
// its value is missing there.
QString MCPServerRowController::secretsLine(const MCPServerConfig &server)
{
    const QStringList keys = server.secretKeys.value_or(QStringList());
    if (keys.isEmpty())
        return {};
    return u"secrets: "_s + keys.join(u", "_s) + u" (in keyring)"_s;
}

// Secrets do not appear, as the rows made by saveBundle and editedConfig hold only their key
// names. The sheet thus opens with those fields empty, which editedConfig takes as unchanged.
QMap<QString, QString> MCPServerRowController::bundleInitialValues(const MCPServerConfig &server)
{
    QMap<QString, QString> initial;
    const auto stored = server.userConfigValues.value_or(QMap<QString, MCPServerConfig::ConfigStoredValue>());
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        initial.insert(it.key(), storedText(*it));
    return initial;
}

// Works out the new row and the keychain writes it needs but carries out neither; runSave does.
// The loop goes by the manifest, so a stored key the manifest lacks drops out of the row.
std::pair<MCPServerConfig, QList<std::pair<QString, QString>>>
MCPServerRowController::editedConfig(const MCPServerConfig &server, const BundleManifest &manifest,
                                     const QMap<QString, QString> &values, bool trusted)
{
    const auto *bundle = std::get_if<MCPServerConfig::Bundle>(&server.source);
    const QStringList storedSecrets = server.secretKeys.value_or(QStringList());
    QMap<QString, MCPServerConfig::ConfigStoredValue> stored;
    QStringList secretKeys;
    QList<std::pair<QString, QString>> writes;
    for (auto it = manifest.userConfig.cbegin(); it != manifest.userConfig.cend(); ++it) {
        const QString value = values.value(it.key());
        // With token and pin both stored, typing "x" for token and leaving pin empty gives one
        // write, for token, and keeps both keys listed.
        if (it->sensitive) {
            // The sheet never shows a stored secret: left empty, it stays.
            if (!value.isEmpty()) {
                writes.append({Keychain::mcpAccount(server.id, it.key()), value});
                secretKeys.append(it.key());
            } else if (storedSecrets.contains(it.key())) {
                secretKeys.append(it.key());
            }
            continue;
        }
        // Unlike a secret, a plain field left empty loses its stored value.
        if (value.isEmpty())
            continue;
        stored.insert(it.key(), MCPCoordinator::storedValue(*it, value));
    }
    // Built afresh and not as a changed copy, so a field that should survive an edit has to be
    // named here.
    MCPServerConfig row{
        .id = server.id,
        .name = server.name,
        .source = MCPServerConfig::Bundle{.installDir = bundle ? bundle->installDir : QString(),
                                          .manifestVersion = manifest.manifestVersion},
        .enabled = server.enabled,
        .trusted = trusted,
        .userConfigValues = stored.isEmpty() ? std::nullopt : std::make_optional(stored),
        .secretKeys = secretKeys.isEmpty() ? std::nullopt : std::make_optional(secretKeys),
    };
    return {row, writes};
}

QString MCPServerRowController::editTitle() const
{
    return u"Edit "_s + m_server.name;
}

// The task is dropped because QCoro runs it on without being awaited. m_server keeps its old value
// until setServer brings the new row.
void MCPServerRowController::setEnabled(bool enabled)
{
    if (m_coordinator)
        (void)m_coordinator->setEnabled(enabled, m_server.id);
}

void MCPServerRowController::setTrusted(bool trusted)
{
    if (m_coordinator)
        (void)m_coordinator->setTrusted(trusted, m_server.id);
}

void MCPServerRowController::test()
{
    // One test at a time: a further call does nothing until the running one has set its result.
    if (m_testing || !m_coordinator)
        return;
    (void)runTest();
}

QCoro::Task<> MCPServerRowController::runTest()
{
    QPointer<MCPServerRowController> self(this);
    QPointer<MCPCoordinator> coordinator = m_coordinator;
    // Set before the first wait and so still inside the call to test(), which makes the guard
    // there hold for the next call.
    m_testing = true;
    m_testResult.reset();
    Q_EMIT changed();
    // Clearing m_testing below relies on testConnection returning its failures as an outcome
    // instead of throwing.
    const MCPCoordinator::TestOutcome outcome = co_await coordinator->testConnection(m_server.id);
    if (!self)
        co_return;
    if (const auto names = outcome.toolNames())
        m_testResult = u"✓ "_s + QString::number(names->size()) + u" tool(s): "_s + names->join(u", "_s);
    else
        m_testResult = u"✗ "_s + outcome.errorDescription();
    m_testing = false;
    Q_EMIT changed();
}

void MCPServerRowController::remove()
{
    if (m_coordinator)
        (void)m_coordinator->remove(m_server.id);
}

void MCPServerRowController::editConfiguration()
{
    // runEdit takes the Bundle out of the source with std::get, which throws for any other kind.
    if (!m_server.isBundle())
        return;
    (void)runEdit();
}

QCoro::Task<> MCPServerRowController::runEdit()
{
    QPointer<MCPServerRowController> self(this);
    // Copied out before the wait, since setServer may replace m_server while the manifest is being
    // read.
    const QString installDir = std::get<MCPServerConfig::Bundle>(m_server.source).installDir;
    const QString id = m_server.id;
    const std::optional<BundleManifest> manifest =
        co_await QtConcurrent::run([installDir] { return readManifest(installDir); });
    if (!self || !manifest)
        co_return;
    setEditing(BundleEdit{*manifest, id});
}

void MCPServerRowController::cancelEdit()
{
    setEditing(std::nullopt);
}

void MCPServerRowController::saveEdit(QMap<QString, QString> values, bool trusted)
{
    // runSave gets its own copy of the edit, because cancelEdit may clear m_editingBundle while
    // the save is waiting.
    if (!m_editingBundle || !m_coordinator)
        return;
    (void)runSave(*m_editingBundle, std::move(values), trusted);
}

QCoro::Task<> MCPServerRowController::runSave(BundleEdit edit, QMap<QString, QString> values, bool trusted)
{
    QPointer<MCPServerRowController> self(this);
    QPointer<MCPCoordinator> coordinator = m_coordinator;
    // Computed before the first wait, from the row as it is when the user saves.
    const auto edited = editedConfig(m_server, edit.manifest, values, trusted);
    const MCPServerConfig row = edited.first;
    const QList<std::pair<QString, QString>> writes = edited.second;
    if (!writes.isEmpty()) {
        // A refused write is not detected: the key stays listed and the
        // server's status asks for the value again.
        co_await QtConcurrent::run([writes] {
            for (const auto &[account, value] : writes)
                Keychain::set(value, account);
        });
    }
    // The local pointer is used because the controller itself may have gone while the secrets were
    // written, and the row is still to be saved. The secrets come first, as upsert ends with a
    // refresh that resolves the row.
    if (coordinator)
        co_await coordinator->upsert(row);
    if (!self)
        co_return;
    // Reached after a refused file write as well: upsert returns normally then and leaves the
    // reason in the coordinator's saveFailure.
    setEditing(std::nullopt);
    Q_EMIT editSaved();
}

void MCPServerRowController::setEditing(std::optional<BundleEdit> edit)
{
    // Only none over none is silent. Two edits are not compared, so replacing one with another
    // emits the signal even if they are equal.
    if (!m_editingBundle && !edit)
        return;
    m_editingBundle = std::move(edit);
    Q_EMIT editingChanged();
}

} // namespace pellox
