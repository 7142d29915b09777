#pragma once

#include "AgentCore/PreferenceProfile.h"
#include "ModelKit/ModelProvider.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace pellox {

// The Preferences pane: the preference profile, stored whole under
// "pellox.preferences" at each change, and its apply, which merges the
// profile's managed block into the global AGENTS.md.
class PreferencesPaneController : public QObject
{
    Q_OBJECT
public:
    using ProviderSource = std::function<std::shared_ptr<const ModelProvider>()>;

    // `path` is the global file (ProjectInstructions::globalInstructionsPath()
    // by default); `onDevice` gives the on-device model when it is ready
    // (MLXModel::readyProvider by default; tests pass their own).
    explicit PreferencesPaneController(QString path = {}, ProviderSource onDevice = {}, QObject *parent = nullptr);

    static constexpr auto settingsKey = "pellox.preferences";
    static constexpr int onDeviceMaxTokens = 1024;

    QString path() const { return m_path; }
    const PreferenceProfile &prefs() const { return m_prefs; }
    bool isGenerating() const { return m_generating; }
    QString prefsStatus() const { return m_status; }

    // Every edit is stored at once and empties the status.
    void setPrefs(const PreferenceProfile &prefs);

    // The stored profile, or the default one when there is none or it is not
    // a JSON object.
    static PreferenceProfile loadPrefs();
    void savePrefs() const;

    // The apply button: starts applyPreferences() and returns at once; a
    // second press while one runs is dropped.
    void startApply();
    QCoro::Task<> applyPreferences();

    static QString applyLabel();
    static QString generatingLabel();
    static QString aboutYouCaption();
    static QString applyCaption();
    static QString verbosityLabel(PreferenceProfile::Verbosity verbosity);

Q_SIGNALS:
    void changed();
    // After a successful write: the file's text as read again ("" once deleted).
    void globalInstructionsWritten(const QString &text);

private:
    friend struct PreferencesApply;

    QString m_path;
    ProviderSource m_onDevice;
    PreferenceProfile m_prefs;
    bool m_generating = false;
    QString m_status;
};

} // namespace pellox
