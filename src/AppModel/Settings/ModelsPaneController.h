#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "ModelKit/Backend.h"
#include "ModelKit/ReasoningEffort.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

namespace pellox {

// The Models pane: the default back-end, model and effort of new sessions,
// and the five back-end keys. Keys go to and come from the keyring only, on
// worker threads: a field fills when the keyring answers, a status is set
// when the write returns. No key is ever logged or written elsewhere.
class ModelsPaneController : public QObject
{
    Q_OBJECT
public:
    struct Option {
        QString label;
        QString id;
    };

    explicit ModelsPaneController(QObject *parent = nullptr);

    Backend defaultBackend() const { return m_defaultBackend; }
    QString defaultModel() const { return m_defaultModel; }
    std::optional<ReasoningEffort> defaultEffort() const { return m_defaultEffort; }

    // "Auto · local↔cloud", the back-end's cloud models, the on-device model.
    QList<Option> modelOptions() const;
    // Automatic first, then every effort; the id is the raw value ("" for automatic).
    static QList<Option> effortOptions();
    static QString backendDescription(Backend backend);

    // Selects and stores the back-end, then resets a model id the new
    // back-end's list lacks to "auto" (also when reselecting).
    void setDefaultBackend(Backend backend);
    // A model picked in the list: stored under "pellox.model".
    void setDefaultModel(const QString &id);
    // Automatic stores "".
    void setDefaultEffort(std::optional<ReasoningEffort> effort);

    // The key sections, top to bottom.
    static const QList<Backend> &keyBackends();
    static QString keySectionTitle(Backend backend);
    static QString keyCaption(Backend backend);
    QString keyText(Backend backend) const { return m_keys.value(backend); }
    QString keyStatus(Backend backend) const { return m_statuses.value(backend); }
    static ColorRole keyStatusRole(const QString &status);
    bool keysLoaded() const { return m_keysLoaded; }
    bool keysArrived() const { return m_keysArrived; }

    // What the user typed (kept across tab changes, saved only by Save).
    void setKeyText(Backend backend, const QString &text);
    // Reads the five keys once in the controller's life.
    void loadKeys();
    void save(Backend backend);
    void clear(Backend backend);

    // The router's browser sign-in, at most one at a time. It outlives the
    // window: a key that arrives after close is still stored, with the
    // back-end and a repaired model.
    void connectOpenRouter();
    bool isConnectingOpenRouter() const { return m_connecting; }
    QString openRouterConnectStatus() const { return m_connectStatus; }
    static ColorRole connectStatusRole(const QString &status);
    // How long a sign-in waits for the browser (tests shorten it).
    static std::chrono::milliseconds &connectTimeout();

    // The model a back-end change leaves: "auto" and the ids the back-end
    // lists are kept, any other id becomes "auto".
    static QString repairedModel(Backend backend, const QString &model);

    static QString savedStatus();
    static QString clearedStatus();
    static QString refusedStatus();

Q_SIGNALS:
    void defaultsChanged();
    void keysChanged();
    void statusChanged(pellox::Backend backend);
    void connectChanged();

private:
    Backend m_defaultBackend;
    QString m_defaultModel;
    std::optional<ReasoningEffort> m_defaultEffort;
    QHash<Backend, QString> m_keys;
    QHash<Backend, QString> m_statuses;
    QSet<Backend> m_typed;
    bool m_keysLoaded = false;
    bool m_keysArrived = false;
    bool m_connecting = false;
    QString m_connectStatus;

    friend struct OpenRouterConnectRun;
};

} // namespace pellox
