// The diagnostic bundle of a session: gathered on the GUI thread, written off
// it, reported in the transcript and shown in the file manager.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Commands/CurrentSessionReport.h"
#include "AppModel/Commands/FeedbackBundle.h"
#include "AppModel/Shell/RevealInFileManager.h"
#include "AppModel/Turn/TurnRows.h"
#include "ModelKit/MLXModel.h"
#include "SessionStore/AsyncFileStore.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "Support/RawValue.h"

#include <QCoroFuture>
#include <QDir>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace pellox {

using namespace Qt::StringLiterals;
using TurnRows::systemRow;

namespace {

// Copies everything the report needs into plain values, so that the text can be made on a worker
// without touching the view model. It reads live state and therefore belongs on the GUI thread.
CurrentSessionReport::Facts sessionFacts(const AgentViewModel &model)
{
    return CurrentSessionReport::Facts{
        .sessionID = model.sessionID(),
        .title = model.sessionTitle(),
        .model = model.model(),
        .tags = model.sessionTags(),
        .homeDir = model.homeDirectory().toLocalFile(),
        .workingDir = model.workingDirectory().toLocalFile(),
        .isIsolated = model.isIsolated(),
        .rows = model.transcript()->items(),
        .historyMessages = model.history().size(),
        .notebookCells = model.notebook().cells.size(),
        .isRunning = model.isRunning(),
        .showFiles = model.showFiles(),
        .showArtifacts = model.showArtifacts(),
        .pendingApproval = model.pendingApproval().has_value(),
        .pendingQuestions = model.pendingQuestions().size(),
        .activity = model.activity().label(),
        .artifactCount = model.artifactCount(),
    };
}

// The outcome of the write, carried from the worker as a value. A null error means success;
// otherwise the path is empty and the error holds the original exception.
struct Written {
    QString path;
    std::exception_ptr error;
};

// Holds its own share of the store, which therefore outlives the view model if that goes away
// during the listing.
QCoro::Task<QList<SessionSummary>> listed(std::shared_ptr<AsyncFileStore> store, FileStore::Shelf shelf)
{
    QList<SessionSummary> summaries;
    try {
        summaries = (co_await store->list(shelf)).summaries;
    } catch (...) {
        // An unreadable folder lists nothing; the bundle is made all the same.
    }
    co_return summaries;
}

// Nobody awaits this task, so a failure to make the bundle has to end here as a transcript row
// instead of leaving as an exception.
QCoro::Task<> feedbackTask(QPointer<AgentViewModel> self, bool full)
{
    if (!self)
        co_return;
    QString path;
    std::optional<QString> failure;
    try {
        path = co_await self->writeDiagnosticBundle(full);
    } catch (...) {
        // Kept as text for now, because self must be tested again before anything is appended, on
        // failure as on success.
        failure = describeError(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure) {
        self->append(systemRow(u"feedback"_s, u"Couldn't create the diagnostic bundle: "_s + *failure, true));
        co_return;
    }
    RevealInFileManager::reveal(path);
    self->append(systemRow(
        u"feedback"_s,
        u"📦 Diagnostic bundle saved and revealed in the file manager:\n"_s + path + u"\n\n"_s
            + (full ? u"⚠️ This is a FULL bundle: it includes your prompts and the assistant's replies (session.json + "
                      u"run log) for debugging incorrect responses. No API keys are included. Review the conversation "
                      u"before sharing if sensitive."_s
                    : u"It contains no API keys and no message content — just environment info, your session list, "
                      u"this session's structure, and the render trace. Attach it when reporting the issue."_s)));
}

} // namespace

// The row is appended before the task starts. The task runs up to its first wait within this call,
// so the session's facts are gathered with this row already in the transcript.
void AgentViewModel::makeFeedbackBundle(bool full)
{
    append(systemRow(u"feedback"_s, u"Collecting diagnostics"_s
                                        + (full ? u" (full — includes conversation content)"_s : QString()) + u"…"_s));
    feedbackTask(QPointer<AgentViewModel>(this), full); // nobody waits for it
}

// Gathers the input, then writes it on a worker. After the first wait inside makeFeedbackInput no
// member is used, so the write can finish even if the view model is gone.
QCoro::Task<QString> AgentViewModel::writeDiagnosticBundle(bool full)
{
    const FeedbackBundle::Input input = co_await makeFeedbackInput(full);
    // The lambda owns a copy of the input and shares nothing with the GUI thread.
    QFuture<Written> writing = QtConcurrent::run([input] {
        try {
            return Written{FeedbackBundle::write(input), {}};
        } catch (...) {
            return Written{{}, std::current_exception()};
        }
    });
    const Written written = co_await writing;
    // Thrown again on the awaiting side, where feedbackTask turns it into the text of its row.
    if (written.error)
        std::rethrow_exception(written.error);
    co_return written.path;
}

QCoro::Task<FeedbackBundle::Input> AgentViewModel::makeFeedbackInput(bool full)
{
    // Everything of the view model is read before the first suspension; the
    // report's text (a long transcript's characters) is made off the GUI thread.
    const CurrentSessionReport::Facts facts = sessionFacts(*this);
    FeedbackBundle::Input input;
    input.currentSessionID = m_sessionID;
    input.currentSessionTitle = m_sessionTitle;
    input.appModel = m_model;
    const MLXModel::Status mlx = MLXModel::status();
    input.mlxStatus = RawValue::textOf(rawValues(mlx), mlx).toString();
    input.homeDir = homeDirectory().toLocalFile();
    input.workingDir = m_workingDirectory.toLocalFile();
    input.full = full;
    // Store and backend are copied for the steps after the first wait, when this object may no
    // longer exist.
    const std::shared_ptr<AsyncFileStore> store = m_store;
    const Backend backend = m_backend;

    QFuture<QString> report = QtConcurrent::run([facts] { return CurrentSessionReport::text(facts); });
    input.currentSessionReport = co_await report;
    // Only whether a key exists goes into the input; the key itself is dropped at once.
    input.hasAPIKey = !(co_await apiKey(backend)).isEmpty();
    // Without a store both lists stay empty and no session file is named.
    if (store) {
        input.active = co_await listed(store, FileStore::Shelf::notArchived);
        input.archived = co_await listed(store, FileStore::Shelf::archived);
        // Only a full bundle names the stored session file. The id is read from the input and not
        // from the member, as several waits have passed. The path is merely put together here,
        // without checking that the file exists.
        if (full)
            input.sessionFileURL = QDir(store->location()).filePath(Ids::uuidText(input.currentSessionID) + u".json"_s);
    }
    // Stamped last, so the time is that of the finished gathering, not of the command.
    input.createdAt = QDateTime::currentDateTime();
    co_return input;
}

// The same report made directly on the calling thread, so a long transcript holds the caller up
// until the text is done.
QString AgentViewModel::currentSessionReport() const
{
    return CurrentSessionReport::text(sessionFacts(*this));
}

} // namespace pellox
