#include "AppModel/Settings/ModelsPaneController.h"

#include "AppModel/Settings/OffThread.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "ModelKit/BuiltInModels.h"
#include "ModelKit/ModelCatalog.h"
#include "Secrets/Keychain.h"


namespace pellox {

namespace SD = SessionDefaults;

ModelsPaneController::ModelsPaneController(QObject *parent)
    : QObject(parent),
      m_defaultBackend(SD::defaultBackend()),
      m_defaultModel(SD::defaultModel()),
      m_defaultEffort(SD::defaultEffort())
{
}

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
    return {};
}

void ModelsPaneController::setDefaultBackend(Backend backend)
{
    m_defaultBackend = backend;
    SD::setDefaultBackend(backend);
    if (m_defaultModel != ModelCatalog::autoID) {
        bool listed = false;
        for (const ModelInfo &model : ModelCatalog::models(backend))
            listed = listed || model.id == m_defaultModel;
        if (!listed) {
            m_defaultModel = ModelCatalog::autoID.toString();
            SettingsStore::standard().setString(QString::fromLatin1(SD::defaultModelKey), m_defaultModel);
        }
    }
    Q_EMIT defaultsChanged();
}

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

void ModelsPaneController::setKeyText(Backend backend, const QString &text)
{
    m_keys.insert(backend, text);
    m_typed.insert(backend);
}

void ModelsPaneController::loadKeys()
{
    if (m_keysLoaded)
        return;
    m_keysLoaded = true;
    Settings::runOffThread(
        this,
        [] {
            QHash<Backend, QString> keys;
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
    const QString text = m_keys.value(backend);
    Settings::runOffThread(
        this, [text, backend] { return Keychain::set(text, keychainAccount(backend)); },
        [this, backend, empty = text.isEmpty()](bool stored) {
            m_statuses.insert(backend, !stored ? refusedStatus() : empty ? clearedStatus() : savedStatus());
            Q_EMIT statusChanged(backend);
        });
}

void ModelsPaneController::clear(Backend backend)
{
    m_keys.insert(backend, QString());
    m_typed.insert(backend);
    Q_EMIT keysChanged();
    Settings::runOffThread(
        this, [backend] { Keychain::remove(keychainAccount(backend)); },
        [this, backend] {
            m_statuses.insert(backend, clearedStatus());
            Q_EMIT statusChanged(backend);
        });
}

} // namespace pellox
