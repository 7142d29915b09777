/*
 * Keeps one preference profile in the settings store and, on request, writes it as a block into
 * the global instructions file. Edits pass through setPrefs(), which stores them at once. An apply
 * goes from startApply() through applyPreferences() to the PreferencesApply coroutine, which
 * composes the text, has writeBlock() update the file on a worker thread, and brings the outcome
 * back to the pane. The generating flag spans that whole path and the status text holds its
 * result.
 */
#include "AppModel/Settings/PreferencesPaneController.h"

#include "AgentCore/PreferenceComposer.h"
#include "AgentCore/ProjectInstructions.h"
#include "AppModel/Settings/InstructionsPaneController.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "ModelKit/MLXModel.h"
#include "ModelKit/MLXModelProvider.h"
#include "Support/Error.h"

#include <QCoroFuture>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <optional>

namespace pellox {

namespace {

QString key()
{
    return QString::fromLatin1(PreferencesPaneController::settingsKey);
}

} // namespace

// An empty path or an empty source selects the default for it. The stored profile is read during
// construction, so prefs() is valid from the start.
PreferencesPaneController::PreferencesPaneController(QString path, ProviderSource onDevice, QObject *parent)
    : QObject(parent),
      m_path(path.isEmpty() ? ProjectInstructions::globalInstructionsPath() : std::move(path)),
      m_onDevice(onDevice ? std::move(onDevice)
                          : ProviderSource([]() -> std::shared_ptr<const ModelProvider> {
                                return MLXModel::readyProvider(onDeviceMaxTokens);
                            })),
      m_prefs(loadPrefs())
{
}

// A missing value, malformed JSON, a document that is not an object and a profile that fromJson()
// rejects by throwing give the default profile. Nothing is written here, so an unreadable value
// stays in the store until the next save replaces it.
PreferenceProfile PreferencesPaneController::loadPrefs()
{
    const auto data = SettingsStore::standard().dataValue(key());
    if (!data)
        return PreferenceProfile();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return PreferenceProfile();
    try {
        return PreferenceProfile::fromJson(document.object());
    } catch (...) {
        return PreferenceProfile();
    }
}

void PreferencesPaneController::savePrefs() const
{
    SettingsStore::standard().setData(key(), QJsonDocument(m_prefs.toJson()).toJson(QJsonDocument::Compact));
}

void PreferencesPaneController::setPrefs(const PreferenceProfile &prefs)
{
    // A form that hands back the profile it was just shown causes no write and no signal, and the
    // status of the last apply stays visible.
    if (prefs == m_prefs)
        return;
    m_prefs = prefs;
    savePrefs();
    m_status.clear();
    Q_EMIT changed();
}

void PreferencesPaneController::startApply()
{
    // The check is made here and not in applyPreferences(), so whoever calls that one directly
    // must keep runs from overlapping. The flag is set before the coroutine starts, so a second
    // press already finds it.
    if (m_generating)
        return;
    applyPreferences(); // catches everything itself; the controller outlives it through QPointer
}

namespace {

struct FileOutcome {
    // The file's text read again after a write ("" once deleted); none when nothing was written.
    std::optional<QString> written;
    // Why nothing was written, in words for the status line; empty when the write succeeded.
    QString failure;
};

// Runs on a worker thread, so it works on values only and must not touch the controller.
FileOutcome writeBlock(const QString &body, const QString &path)
{
    // A file that is not UTF-8 has no text to keep: it is never replaced by the block alone.
    const auto current = InstructionsPaneController::readStrict(path);
    if (!current)
        return {std::nullopt, InstructionsPaneController::notUTF8Text()};
    // Merges into the text read just now, not into one loaded when the pane opened, so edits made
    // to the file in the meantime are kept.
    const QString merged = PreferenceComposer::merge(PreferenceComposer::block(body), *current);
    try {
        ProjectInstructions::writeGlobal(merged, path);
    } catch (const Error &error) {
        return {std::nullopt, QStringLiteral("couldn’t save: ") + error.description()};
    }
    return {ProjectInstructions::readGlobal(path), QString()};
}

} // namespace

// A named coroutine taking its inputs by value (QCoro 0.8 loses a lambda's
// captures at its first suspension).
struct PreferencesApply {
    // The pane can be deleted during either await, so the pointer is tested after each one. If it
    // goes while the text is composed, nothing is written; if it goes during the write, the file
    // is still updated but no status or signal follows.
    static QCoro::Task<> run(QPointer<PreferencesPaneController> pane, PreferenceProfile profile,
                             std::shared_ptr<const ModelProvider> provider, QString path)
    {
        const bool onDevice = provider != nullptr;
        QString body;
        try {
            body = co_await PreferenceComposer::composeBody(profile, provider, QStringLiteral("local"));
        } catch (...) {
            // A failure to compose does not end the apply: the profile's guidance lines are
            // written as a plain list instead.
            body = PreferenceComposer::bulletList(profile.guidanceLines());
        }
        if (!pane)
            co_return;
        // The file's read, merge and write run on a worker: the window stays responsive on a slow disk.
        const QFuture<FileOutcome> writing = QtConcurrent::run([body, path] { return writeBlock(body, path); });
        const FileOutcome outcome = co_await writing;
        if (!pane)
            co_return;
        const bool wrote = outcome.written.has_value();
        const QString written = outcome.written.value_or(QString());
        QString status = outcome.failure;
        if (wrote)
            status = body.isEmpty() ? QStringLiteral("no active preferences")
                     : onDevice     ? QStringLiteral("applied · on-device")
                                    : QStringLiteral("applied");
        // The status and the flag are set before the signals, so a slot that reads them sees the
        // finished run.
        pane->m_status = status;
        pane->m_generating = false;
        if (wrote)
            Q_EMIT pane->globalInstructionsWritten(written);
        Q_EMIT pane->changed();
    }
};

QCoro::Task<> PreferencesPaneController::applyPreferences()
{
    m_generating = true;
    Q_EMIT changed();
    // The source is asked at each apply, so a model that became ready after the pane opened is
    // used. Profile and path are passed as copies, and an edit made during the run counts only for
    // the next apply.
    std::shared_ptr<const ModelProvider> provider = m_onDevice();
    QCoro::Task<> task = PreferencesApply::run(QPointer(this), m_prefs, std::move(provider), m_path);
    return task;
}

QString PreferencesPaneController::applyLabel()
{
    return QStringLiteral("Apply to global AGENTS.md");
}

QString PreferencesPaneController::generatingLabel()
{
    return QStringLiteral("Generating…");
}

QString PreferencesPaneController::aboutYouCaption()
{
    return QStringLiteral("Sets the language and tailors the depth and framing of replies.");
}

QString PreferencesPaneController::applyCaption()
{
    return QStringLiteral("Writes these choices into a managed block of your global AGENTS.md (your own edits "
                          "outside the block are kept). Uses the on-device model to phrase it when available, else "
                          "a built-in template. Takes effect next turn.");
}

// A value outside the three enumerators gives an empty string.
QString PreferencesPaneController::verbosityLabel(PreferenceProfile::Verbosity verbosity)
{
    switch (verbosity) {
    case PreferenceProfile::Verbosity::concise:
        return QStringLiteral("Concise");
    case PreferenceProfile::Verbosity::balanced:
        return QStringLiteral("Balanced");
    case PreferenceProfile::Verbosity::detailed:
        return QStringLiteral("Detailed");
    }
    return {};
}

} // namespace pellox
