/*
 * Keeps the pane's choices and key texts in memory and passes each change on to the settings store
 * or the keyring. Default changes are written at once on the calling thread, while keyring calls
 * run on workers and report back through a second step that updates the members and emits a
 * signal. The browser sign-in is a separate coroutine that holds the pane weakly and writes to the
 * same members. The set of typed back-ends ties these paths together: it keeps a late keyring read
 * from overwriting newer text.
 */
#include "AppModel/Settings/ModelsPaneController.h"

#include "AppModel/Settings/OffThread.h"
#include "AppModel/Settings/OpenRouterConnectCoordinator.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "ModelKit/BuiltInModels.h"
#include "ModelKit/ModelCatalog.h"
#include "Secrets/Keychain.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>


namespace pellox {

namespace SD = SessionDefaults;

ModelsPaneController::ModelsPaneController(QObject *parent)
    : QObject(parent),
      m_defaultBackend(SD::defaultBackend()),
      m_defaultModel(SD::defaultModel()),
      m_defaultEffort(SD::defaultEffort())
{
}

// The cloud part follows m_defaultBackend, so a list taken earlier is out of date once
// defaultsChanged() reports another back-end.
QList<ModelsPaneController::Option> ModelsPaneController::modelOptions() const
{
    QList<Option> options{{QStringLiteral("Auto · local↔cloud"), ModelCatalog::autoID.toString()}};
    for (const ModelInfo &model : ModelCatalog::cloudModels(m_defaultBackend))
        options.append({model.label, model.id});
    options.append({ModelCatalog::local().label, QStringLiteral("local")});
    return options;
}

QList<ModelsPaneController::Option> ModelsPaneController::effortOptions()
{
    QList<Option> options{{QStringLiteral("Auto · by task difficulty"), QString()}};
    for (ReasoningEffort effort : allReasoningEfforts())
        options.append({label(effort), toString(effort)});
    return options;
}

QString ModelsPaneController::backendDescription(Backend backend)
{
    switch (backend) {
    case Backend::openRouter:
        return QStringLiteral("One key, many providers — routes to the best model per task.");
    case Backend::openai:
        return QStringLiteral("GPT models, direct from OpenAI.");
    case Backend::anthropic:
        return QStringLiteral("Claude models, direct from Anthropic.");
    case Backend::gemini:
        return QStringLiteral("Google's Gemini models.");
    case Backend::gateway:
        return QStringLiteral("Vercel AI Gateway — one key spanning many providers.");
    }
    // Reached only by a value outside the enumerators above; without a default case the compiler
    // can warn when a new one is not handled.
    return {};
}

QString ModelsPaneController::repairedModel(Backend backend, const QString &model)
{
    if (model == ModelCatalog::autoID)
        return model;
    for (const ModelInfo &listed : ModelCatalog::models(backend)) {
        if (listed.id == model)
            return model;
    }
    return ModelCatalog::autoID.toString();
}

// The signal comes last, after both the back-end and the model are settled, so a listener never
// reads the new back-end with a model still to be repaired. The model is written to the store only
// if the repair changed it.
void ModelsPaneController::setDefaultBackend(Backend backend)
{
    m_defaultBackend = backend;
    SD::setDefaultBackend(backend);
    const QString repaired = repairedModel(backend, m_defaultModel);
    if (repaired != m_defaultModel) {
        m_defaultModel = repaired;
        SettingsStore::standard().setString(QString::fromLatin1(SD::defaultModelKey), m_defaultModel);
    }
    Q_EMIT defaultsChanged();
}

// Returns a reference to one value shared by the process, so assigning to it changes every later
// sign-in. A running one keeps the span it was started with, as connectOpenRouter() passes a copy.
std::chrono::milliseconds &ModelsPaneController::connectTimeout()
{
    static std::chrono::milliseconds timeout{std::chrono::seconds(300)};
    return timeout;
}

// The colour hangs on the wording: "Connected — key saved to keyring" is green, while "Connect
// failed: …" departs from the prefix at its eighth character and stays secondary. Rewording the
// success text can change its colour.
ColorRole ModelsPaneController::connectStatusRole(const QString &status)
{
    return status.startsWith(QStringLiteral("Connected")) ? ColorRole::green : ColorRole::secondary;
}

// The sign-in's task: a named coroutine taking its inputs by value (QCoro
// 0.8 loses a lambda's captures at its first suspension); it catches
// everything, as nobody awaits it.
struct OpenRouterConnectRun {
    // The pane may be destroyed during either co_await, which turns the pointer null, so it is
    // tested again before each use that follows.
    static QCoro::Task<> run(QPointer<ModelsPaneController> pane, std::chrono::milliseconds timeout)
    {
        QString key;
        QString failure;
        try {
            OpenRouterConnectCoordinator coordinator;
            key = co_await coordinator.connect(timeout);
        } catch (const OpenRouterOAuth::OAuthError &error) {
            // A cancelled sign-in leaves the text empty, so the pane ends with a blank status
            // instead of a failure.
            failure = error.kind() == OpenRouterOAuth::OAuthError::Kind::cancelled
                          ? QString()
                          : QStringLiteral("Connect failed: ") + error.description();
        } catch (const Error &error) {
            failure = QStringLiteral("Connect failed: ") + error.description();
        } catch (...) {
            failure = QStringLiteral("Connect failed: unknown error");
        }
        // Covers each caught failure as well as a sign-in that returned an empty key; nothing is
        // stored and the default back-end stays.
        if (key.isEmpty()) {
            finish(pane, failure);
            co_return;
        }
        const bool stored = co_await QtConcurrent::run(
            [key] { return Keychain::set(key, QString::fromLatin1(Keychain::openRouterAccount)); });
        if (!stored) {
            // The key stays in its field for Save; the back-end is untouched.
            if (pane) {
                pane->m_keys.insert(Backend::openRouter, key);
                // Counts as typed, so that a loadKeys() answer still under way does not replace
                // this key with the older one from the keyring.
                pane->m_typed.insert(Backend::openRouter);
                Q_EMIT pane->keysChanged();
            }
            finish(pane, QStringLiteral("Connect failed: the keyring refused the key."));
            co_return;
        }
        if (pane) {
            pane->m_keys.insert(Backend::openRouter, key);
            pane->m_typed.insert(Backend::openRouter);
            pane->m_statuses.insert(Backend::openRouter, ModelsPaneController::savedStatus());
            Q_EMIT pane->keysChanged();
            Q_EMIT pane->statusChanged(Backend::openRouter);
            // Unlike a click on the back-end's row, the default model stays
            // as it is, listed by the router or not.
            pane->m_defaultBackend = Backend::openRouter;
            SD::setDefaultBackend(Backend::openRouter);
            Q_EMIT pane->defaultsChanged();
        } else {
            // The window closed meanwhile: the same back-end, straight to the store.
            SD::setDefaultBackend(Backend::openRouter);
        }
        finish(pane, QStringLiteral("Connected — key saved to keyring"));
    }

    // Clearing m_connecting is what permits the next sign-in, so each return path of run() must
    // come through here first.
    static void finish(const QPointer<ModelsPaneController> &pane, const QString &status)
    {
        if (!pane)
            return;
        pane->m_connectStatus = status;
        pane->m_connecting = false;
        Q_EMIT pane->connectChanged();
    }
};

void ModelsPaneController::connectOpenRouter()
{
    if (m_connecting)
        return;
    // Set before run() is called, because the coroutine starts executing at once: if it ended
    // before its first suspension, setting the flag afterwards would block later sign-ins for
    // good.
    m_connecting = true;
    m_connectStatus = QStringLiteral("Opening browser…");
    Q_EMIT connectChanged();
    OpenRouterConnectRun::run(QPointer<ModelsPaneController>(this), connectTimeout());
}

// Takes the id as given; only setDefaultBackend() checks a model against the back-end's list.
void ModelsPaneController::setDefaultModel(const QString &id)
{
    m_defaultModel = id;
    SettingsStore::standard().setString(QString::fromLatin1(SD::defaultModelKey), id);
    Q_EMIT defaultsChanged();
}

void ModelsPaneController::setDefaultEffort(std::optional<ReasoningEffort> effort)
{
    m_defaultEffort = effort;
    SD::setDefaultEffort(effort);
    Q_EMIT defaultsChanged();
}

// loadKeys() walks this list as well, so a back-end left out here would also never have its key
// read.
const QList<Backend> &ModelsPaneController::keyBackends()
{
    static const QList<Backend> backends{Backend::openRouter, Backend::openai, Backend::anthropic, Backend::gemini,
                                         Backend::gateway};
    return backends;
}

QString ModelsPaneController::keySectionTitle(Backend backend)
{
    return backend == Backend::openRouter ? QStringLiteral("OpenRouter · paste a key manually") : label(backend);
}

QString ModelsPaneController::keyCaption(Backend backend)
{
    return QStringLiteral("Stored in your keyring — never written to disk or the repo. Get a key at ") +
           keyHint(backend) + u'.';
}

// Compares the whole text, so anything but the exact refusal, even an empty status, is green.
ColorRole ModelsPaneController::keyStatusRole(const QString &status)
{
    return status == refusedStatus() ? ColorRole::orange : ColorRole::green;
}

QString ModelsPaneController::savedStatus()
{
    return QStringLiteral("saved to keyring");
}

QString ModelsPaneController::clearedStatus()
{
    return QStringLiteral("cleared");
}

QString ModelsPaneController::refusedStatus()
{
    return QStringLiteral("not saved — the keyring refused the key");
}

// Emits nothing, so a caller other than the field itself has to refresh the view. Emptied text
// counts as typed too.
void ModelsPaneController::setKeyText(Backend backend, const QString &text)
{
    m_keys.insert(backend, text);
    m_typed.insert(backend);
}

void ModelsPaneController::loadKeys()
{
    if (m_keysLoaded)
        return;
    // Set when the read is requested, not when it is done, so a second call during the wait starts
    // no second read; m_keysArrived marks the answer.
    m_keysLoaded = true;
    Settings::runOffThread(
        this,
        [] {
            QHash<Backend, QString> keys;
            // A back-end without a stored key still gets an entry, with an empty text.
            for (Backend backend : keyBackends())
                keys.insert(backend, Keychain::get(keychainAccount(backend)).value_or(QString()));
            return keys;
        },
        [this](QHash<Backend, QString> keys) {
            // What the user typed before the keyring answered stays.
            for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
                if (!m_typed.contains(it.key()))
                    m_keys.insert(it.key(), it.value());
            }
            m_keysArrived = true;
            Q_EMIT keysChanged();
        });
}

void ModelsPaneController::save(Backend backend)
{
    // Copied now, so typing while the write runs changes neither what is stored nor which status
    // is chosen.
    const QString text = m_keys.value(backend);
    Settings::runOffThread(
        this, [text, backend] { return Keychain::set(text, keychainAccount(backend)); },
        [this, backend, empty = text.isEmpty()](bool stored) {
            // Refusal is tested first: an empty text that the keyring refused reads as not saved,
            // and only a stored empty text reads as cleared.
            m_statuses.insert(backend, !stored ? refusedStatus() : empty ? clearedStatus() : savedStatus());
            Q_EMIT statusChanged(backend);
        });
}

void ModelsPaneController::clear(Backend backend)
{
    m_keys.insert(backend, QString());
    // Without this mark a keyring read still under way could put the old key back into the emptied
    // field.
    m_typed.insert(backend);
    Q_EMIT keysChanged();
    Settings::runOffThread(
        this, [backend] { Keychain::remove(keychainAccount(backend)); },
        [this, backend] {
            // The field empties at once, but the status waits until the removal call has returned.
            m_statuses.insert(backend, clearedStatus());
            Q_EMIT statusChanged(backend);
        });
}

} // namespace pellox
