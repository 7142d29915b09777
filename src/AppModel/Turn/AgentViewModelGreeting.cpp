// The greeting of a fresh session and the composer's rotating placeholder.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Transcript/WittyStatus.h"
#include "AppModel/Turn/Greeting.h"
#include "ModelKit/EnvironmentKeys.h"
#include "ModelKit/SystemLanguageModel.h"
#include "Secrets/Keychain.h"
#include "Support/Error.h"
#include "Support/Paths.h"
#include "Support/Sleep.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Sets the greeting row's line while it is still the transcript's only row.
void replaceGreetingLine(AgentViewModel &model, const QUuid &rowID, const QString &line, bool noKey)
{
    TranscriptModel &rows = *model.transcript();
    if (rows.size() != 1 || rows.at(0).id != rowID)
        return;
    rows.change(0, [&](TranscriptItem &row) { row.body = Greeting::body(line, noKey); });
}

// The on-device model's welcome line, where the system carries one.
QCoro::Task<> generatedGreeting(QPointer<AgentViewModel> self, QString folder, QUuid rowID, bool noKey)
{
    const std::optional<QString> generated = co_await WittyStatus::appleIntelligenceGreeting(folder);
    if (!self)
        co_return;
    replaceGreetingLine(*self, rowID, generated.value_or(WittyStatus::greetingFallback(folder)), noKey);
}

// Every `interval` a new placeholder line, until `stop` fires or the view model goes.
QCoro::Task<> rotateNudges(QPointer<AgentViewModel> self, CancelToken stop, std::chrono::milliseconds interval)
{
    const bool onDevice = SystemLanguageModel::isOperatingSystemSupported();
    while (!stop.isCancelled()) {
        QString line;
        if (onDevice) {
            const std::optional<QString> generated = co_await WittyStatus::appleIntelligenceNudge();
            line = generated.value_or(WittyStatus::randomNudge());
        } else {
            line = WittyStatus::randomNudge();
        }
        if (stop.isCancelled() || !self)
            co_return;
        self->setComposerPlaceholder(line);
        try {
            co_await sleepFor(interval, stop);
        } catch (const CancelledError &) {
            co_return;
        }
    }
}

} // namespace

void AgentViewModel::greet()
{
    // A worktree session is greeted with its repository's name.
    const QString folder = Paths::lastPathComponent(m_repoHome.value_or(m_workingDirectory).toLocalFile());
    const QFuture<bool> keyCheck = hasConfiguredAPIKey();
    // A key hint shows at once only when the answer is already at hand; else
    // it joins the row once the keyring has answered.
    const bool noKeyKnown = keyCheck.isFinished() && !keyCheck.result();
    TranscriptItem row;
    row.kind = TranscriptItem::Kind::system;
    row.title = u"pellox"_s;
    row.body = Greeting::body(WittyStatus::greetingFallback(folder), noKeyKnown);
    const QUuid rowID = row.id;
    m_transcript->reset({std::move(row)});

    ++m_greetingChecks;
    // The watcher goes with the view model; a late answer then lands nowhere.
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, folder, rowID] {
        const bool noKey = !watcher->result();
        watcher->deleteLater();
        --m_greetingChecks;
        if (SystemLanguageModel::isOperatingSystemSupported()) {
            generatedGreeting(this, folder, rowID, noKey); // nobody waits for it
            return;
        }
        replaceGreetingLine(*this, rowID, WittyStatus::greetingFallback(folder), noKey);
    });
    watcher->setFuture(keyCheck);
}

QFuture<bool> AgentViewModel::hasConfiguredAPIKey() const
{
    if (EnvironmentKeys::key(m_backend))
        return QtFuture::makeReadyFuture(true);
    // The item's existence counts, whatever it holds.
    const QString account = keychainAccount(m_backend);
    return QtConcurrent::run([account] { return Keychain::exists(account); });
}

void AgentViewModel::beginComposerNudges()
{
    if (m_nudgeTask || m_isRunning)
        return;
    setComposerPlaceholder(WittyStatus::randomNudge());
    setNudgeTask(TaskHandle::start(rotateNudges(this, m_nudgeStop.arm(), m_nudgeInterval)));
}

void AgentViewModel::endComposerNudges()
{
    m_nudgeStop.fire();
    setNudgeTask(nullptr);
    setComposerPlaceholder(QString());
}

} // namespace pellox
