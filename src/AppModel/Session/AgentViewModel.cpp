/*
 * Holds the state of one agent session and announces its changes to views through signals. Many
 * setters hand a field, its new value and its signal to assign; those with observers also store
 * defaults, pass the change to the running agent or start a save. Streaming state belongs to the
 * transcript writer and file edits to the edit tracker, whose signals are passed on as the
 * session's own. The constructor fills fields from stored defaults, wires both helpers and
 * registers the object in a process-wide set, which the destructor takes it out of.
 */
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/Agent.h"
#include "AgentCore/FileSessionLog.h"
#include "AgentCore/SessionLogging.h"
#include "AppModel/Session/EditTracking.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "BrowserKit/BrowserSession.h"
#include "KernelKit/PythonKernel.h"
#include "ModelKit/BuiltInModels.h"
#include "ModelKit/EnvironmentKeys.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/ModelInfo.h"
#include "Secrets/Keychain.h"
#include "SessionStore/AsyncFileStore.h"
#include "Support/Error.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// Saved choices sit in users' settings under these names, so renaming a key loses them. The legacy
// key is read when the first one is absent, and is removed once its value has been moved over.
constexpr auto approvalPolicyKey = "pellox.approvalPolicy";
constexpr auto legacyAutoApproveKey = "pellox.autoApprove";

// Every live view model; touched on the GUI thread only.
QSet<AgentViewModel *> &liveSet()
{
    static QSet<AgentViewModel *> set;
    return set;
}

QString standardizedPath(const QUrl &folder)
{
    return QDir::cleanPath(folder.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments).toLocalFile());
}

// Saves the session on the GUI thread's event loop, awaited by nobody; the view
// model may be gone when it resumes.
QCoro::Task<> persistLater(QPointer<AgentViewModel> model)
{
    // A QCoro task starts at once and runs on after its handle is dropped, which lets setBackend
    // and setReasoningEffort call this without awaiting it. The guarded pointer reads null once
    // the view model is deleted.
    if (!model)
        co_return;
    co_await model->persist(false);
}

// The callback is taken by value so that it lives in the coroutine's frame: it must outlast the
// suspension, even if setOnLazyIsolate replaces the member meanwhile.
QCoro::Task<> isolate(IsolationCallback callback)
{
    // The text it returns is for the worktree command, not for this intent.
    co_await callback();
}

QCoro::Task<> refreshLater(QPointer<AgentViewModel> model)
{
    if (!model)
        co_return;
    co_await model->refreshSessions();
}

} // namespace

// Members are initialised in the order the class declares them, whatever the order here, so
// m_transcript must be declared before the writer, which is given a reference to it. The edit
// tracker gets functions rather than values, so a call gives the working directory and the
// outside-root permission as they are at that moment, and a pointer to m_notebook itself.
AgentViewModel::AgentViewModel(QUrl cwd, std::optional<QUrl> home, std::optional<QString> base,
                               std::shared_ptr<AsyncFileStore> store, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_transcript(new TranscriptModel(this))
    , m_transcriptWriter(new TurnTranscriptWriter(
          *m_transcript, [this](Cell cell) { appendCell(std::move(cell)); }, this))
    , m_editTracking(new EditTracking(
          EditTracking::Session{
              .workingDirectory = [this] { return m_workingDirectory.toLocalFile(); },
              .allowOutsideRoot = [this] { return m_allowOutsideRoot; },
              .notebook = [this] { return &m_notebook; },
              .persist = [this]() -> QCoro::Task<> { return persist(false); },
          },
          this))
{
    // The writer owns these five values. The matching setters hand their value to it, and the
    // change comes back to views through these connections.
    connect(m_transcriptWriter, &TurnTranscriptWriter::assistantIndexChanged, this,
            &AgentViewModel::assistantIndexChanged);
    connect(m_transcriptWriter, &TurnTranscriptWriter::reasoningIndexChanged, this,
            &AgentViewModel::reasoningIndexChanged);
    connect(m_transcriptWriter, &TurnTranscriptWriter::activityIndexChanged, this,
            &AgentViewModel::activityIndexChanged);
    connect(m_transcriptWriter, &TurnTranscriptWriter::assistantSuppressedChanged, this,
            &AgentViewModel::assistantSuppressedChanged);
    connect(m_transcriptWriter, &TurnTranscriptWriter::reasoningBurstOpenChanged, this,
            &AgentViewModel::reasoningBurstOpenChanged);
    // What Quit saves: rows added since the last save began (the answer to a
    // command is saved by nothing else).
    connect(m_transcript, &QAbstractItemModel::rowsInserted, this, [this] { m_rowsSinceSave = true; });
    // A reset can bring in a new set of rows without rowsInserted, so it counts as unsaved rows
    // too.
    connect(m_transcript, &QAbstractItemModel::modelReset, this, [this] { m_rowsSinceSave = true; });
    // Without an application object there is no aboutToQuit to connect to, and the session goes
    // without the save at quit.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AgentViewModel::saveBeforeQuit);
    connect(m_editTracking, &EditTracking::touchedFilesChanged, this, &AgentViewModel::touchedFilesChanged);
    connect(m_editTracking, &EditTracking::currentFileChanged, this, &AgentViewModel::currentFileChanged);
    connect(m_editTracking, &EditTracking::fileVersionsChanged, this, &AgentViewModel::fileVersionsChanged);
    connect(m_editTracking, &EditTracking::changedLinesChanged, this, &AgentViewModel::changedLinesChanged);
    connect(m_editTracking, &EditTracking::editLogChanged, this, &AgentViewModel::editLogChanged);
    // This signal has two sources: the tracker, which holds a pointer to m_notebook, and
    // setNotebook.
    connect(m_editTracking, &EditTracking::notebookChanged, this, &AgentViewModel::notebookChanged);
    // The callback is looked up when the signal comes, so it can be set, replaced or emptied after
    // construction.
    connect(m_editTracking, &EditTracking::artifactsChanged, this, [this] {
        if (m_onArtifactsChange)
            m_onArtifactsChange();
    });

    // The settings are read without running the observers, which would write them back.
    m_approvalPolicy = loadApprovalPolicy();
    // Through setBackend, a changed value would also start a save, before the session has its id.
    m_model = SessionDefaults::defaultModel();
    m_backend = SessionDefaults::defaultBackend();
    m_reasoningEffort = SessionDefaults::defaultEffort();
    m_sessionID = QUuid::createUuid();
    m_createdAt = QDateTime::currentDateTimeUtc();
    m_notebook.id = QUuid::createUuid();

    m_workingDirectory = cwd;
    // A session started in a plain folder is not taken for an isolated one.
    if (home && standardizedPath(*home) != standardizedPath(cwd))
        m_repoHome = home;
    // An empty name is dropped, so the member stays unset rather than holding empty text.
    if (base && !base->isEmpty())
        m_baseBranch = base;

    setSessionSkills(SettingsStore::standard().stringListValue(QString::fromLatin1(SessionDefaults::defaultSkillsKey))
                         .value_or(QStringList{}));
    // The port is worked out from m_sessionID, so this must come after the id is made.
    recomputeBrowserCDPPort();
    liveSet().insert(this);
    refreshSubagents();
    greet();
    // After the maker has had its say: an owner that keeps the lists itself
    // spares the store two listings per new session. A posted call goes with
    // the object when it is deleted first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_sessionListsSupplied)
                refreshLater(this);
        },
        Qt::QueuedConnection);
}

AgentViewModel::~AgentViewModel()
{
    // The set holds bare pointers, so without this step liveInstances would hand out a deleted
    // object.
    liveSet().remove(this);
    // An external agent still working for this session stops with it.
    if (m_externalRunTask)
        m_externalRunTask->cancel();
}

// Opens the store on the first call and shares it from then on. If opening fails with an Error,
// that is logged and null is returned, and the next call tries again because the static pointer is
// still empty. Callers must be ready for null.
std::shared_ptr<AsyncFileStore> AgentViewModel::sharedStore()
{
    static std::shared_ptr<AsyncFileStore> shared;
    if (!shared) {
        try {
            // A deleted session's activity logs go with it, as its pastes do.
            shared = std::make_shared<AsyncFileStore>(
                FileStore(FileStore::Options{.directory = std::nullopt, .companions = FileSessionLog::sessionLogFiles}));
        } catch (const Error &error) {
            qCWarning(lcSession) << "the session store cannot be opened:" << error.description();
        }
    }
    return shared;
}

// Stands for automatic choice rather than one model, so the zero limits and prices describe no
// real model. Its id is the one setBackend falls back to when a new backend does not offer the
// chosen model.
const ModelInfo &AgentViewModel::autoModel()
{
    static const ModelInfo info{
        .id = ModelCatalog::autoID.toString(),
        .label = u"Auto · local↔cloud"_s,
        .company = QString(),
        .backend = Backend::openRouter,
        .isLocal = false,
        .inputModalities = {Modality::text},
        .supportsTools = true,
        .contextWindow = 0,
        .maxOutputTokens = 0,
        .tier = ModelTier::standard,
        .strengths = {},
        .priceTier = PriceTier::free,
        .inputPricePerMillion = 0,
        .outputPricePerMillion = 0,
        .cachedInputPricePerMillion = 0,
        .capabilityHint = u"Let pellox pick the best model for each task"_s,
    };
    return info;
}

// Built once, on the first call, with the automatic entry at index 0 and the catalogue after it. A
// caller may keep the reference, as the list lives until the program ends, but a later change in
// the catalogue would not show up in it.
const QList<ModelInfo> &AgentViewModel::models()
{
    static const QList<ModelInfo> list = [] {
        QList<ModelInfo> all{autoModel()};
        all.append(ModelCatalog::all());
        return all;
    }();
    return list;
}

QList<AgentViewModel *> AgentViewModel::liveInstances()
{
    // The result is a copy in no fixed order. Its pointers do not own their objects, so use them
    // on the GUI thread before control returns to the event loop, where a view model may be
    // deleted.
    return liveSet().values();
}

// Observed properties with observers.

void AgentViewModel::setInput(QString value)
{
    assign(m_input, std::move(value), &AgentViewModel::inputChanged);
    // Text in the field counts as the start of a turn, so isolation can begin while the user is
    // still typing; emptying the field does not count. The member is tested because value has been
    // moved from.
    if (!m_input.isEmpty())
        noteTurnIntent();
}

void AgentViewModel::setIsRunning(bool value)
{
    // A repeated value must stop here or it would restart the clock: set to true at 10:00 and
    // again at 10:05, the run still counts from 10:00.
    if (m_isRunning == value)
        return;
    assign(m_isRunning, value, &AgentViewModel::isRunningChanged);
    setRunStartedAt(value ? std::optional(QDateTime::currentDateTimeUtc()) : std::nullopt);
}

// Changes the session first and then stores the policy, which later sessions read in
// loadApprovalPolicy. Other sessions already open keep theirs.
void AgentViewModel::setApprovalPolicy(ApprovalPolicy value)
{
    setSessionOnlyApprovalPolicy(value);
    SettingsStore::standard().setString(QString::fromLatin1(approvalPolicyKey), toString(m_approvalPolicy));
}

// Leaves the settings alone, so a new session still starts with the stored policy.
void AgentViewModel::setSessionOnlyApprovalPolicy(ApprovalPolicy value)
{
    assign(m_approvalPolicy, value, &AgentViewModel::approvalPolicyChanged);
    // The running turn asks by the session's policy from its next approval on.
    if (m_currentAgent)
        m_currentAgent->setApprovalPolicy(m_approvalPolicy);
}

void AgentViewModel::setModel(QString value)
{
    assign(m_model, std::move(value), &AgentViewModel::modelChanged);
    // While m_isHydratingModel is set, the id stays in this session and the default for new ones
    // is left as it was. Unlike setBackend, this starts no save and does not compare with the old
    // value, so setting the same id writes the default again.
    if (!m_isHydratingModel)
        SessionDefaults::setDefaultModel(m_model);
}

void AgentViewModel::setBackend(Backend value)
{
    // Compared before assign overwrites the old value; afterwards the test would find no
    // difference.
    const bool changed = m_backend != value;
    assign(m_backend, value, &AgentViewModel::backendChanged);
    if (m_isHydratingModel || !changed)
        return;
    SessionDefaults::setDefaultBackend(value);
    // The automatic id is kept whatever the backend and needs no lookup. Another id stays if the
    // new backend offers it: with "a" chosen and just "b" and "c" on offer, the session goes to
    // the automatic id, and setModel stores that as the default too.
    if (m_model != ModelCatalog::autoID) {
        const QList<ModelInfo> offered = ModelCatalog::models(value);
        const bool known = std::any_of(offered.begin(), offered.end(),
                                       [this](const ModelInfo &info) { return info.id == m_model; });
        if (!known)
            setModel(ModelCatalog::autoID.toString());
    }
    setLastAnnouncedModel(QString());
    // Comes last, so that the save does not pair the new backend with a model it lacks.
    persistLater(this);
}

void AgentViewModel::setReasoningEffort(std::optional<ReasoningEffort> value)
{
    const bool changed = m_reasoningEffort != value;
    assign(m_reasoningEffort, value, &AgentViewModel::reasoningEffortChanged);
    // As in setBackend, an unchanged or hydrated value starts no save and leaves the default
    // alone. Having no effort is a value of its own and is passed to the defaults like the others.
    if (m_isHydratingModel || !changed)
        return;
    SessionDefaults::setDefaultEffort(value);
    persistLater(this);
}

// Emits on each call, without comparing old and new. The setter itself gives no answer to a
// continuation it replaces, so the caller must see to a request that is still waiting.
void AgentViewModel::setApprovalContinuation(std::optional<OneShot<bool>::Answer> value)
{
    m_approvalContinuation = std::move(value);
    Q_EMIT approvalContinuationChanged();
}

void AgentViewModel::setQuestionContinuation(std::optional<OneShot<QList<UserAnswer>>::Answer> value)
{
    m_questionContinuation = std::move(value);
    Q_EMIT questionContinuationChanged();
}

// Made on first use and then kept, so callers get the same text from one view model: 32 random
// bytes written as 64 hex digits. An empty member means that it has not been made yet.
const QString &AgentViewModel::credentialProxyToken()
{
    if (m_credentialProxyToken.isEmpty()) {
        QByteArray bytes(32, Qt::Uninitialized);
        // generate fills whole 32-bit words, here 32 / 4 = 8 of them, so the buffer size must stay
        // a multiple of four. The system generator draws on the operating system's source and not
        // on a seeded sequence, which could be foreseen.
        QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                             reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
        m_credentialProxyToken = QString::fromLatin1(bytes.toHex());
    }
    return m_credentialProxyToken;
}

void AgentViewModel::toggleActivity(const QUuid &id)
{
    // remove returns true if the id was there, so one call both tests and opens a collapsed row;
    // otherwise the row is collapsed. The set lists the collapsed ones, so a new activity counts
    // as open.
    if (!m_collapsedActivities.remove(id))
        m_collapsedActivities.insert(id);
    Q_EMIT collapsedActivitiesChanged();
}

void AgentViewModel::toggleStep(const QUuid &id)
{
    // The reverse of toggleActivity: this set lists the open steps, so a new step counts as
    // closed.
    if (!m_expandedSteps.remove(id))
        m_expandedSteps.insert(id);
    Q_EMIT expandedStepsChanged();
}

// Looks in the keychain first and then in the environment; an empty result means that no key was
// found. A stored value wins over the environment, even an empty one.
QCoro::Task<QString> AgentViewModel::apiKey(Backend backend)
{
    const QString account = keychainAccount(backend);
    // Reading the keychain may block, for instance while the system asks the user to unlock it, so
    // it runs on a pool thread and the GUI thread stays free. The account name is copied into the
    // lambda, which needs nothing else from this call.
    const QFuture<std::optional<QString>> read = QtConcurrent::run([account] { return Keychain::get(account); });
    const std::optional<QString> stored = co_await read;
    // From here on the coroutine uses its own locals and parameter and no member, since the view
    // model may have changed during the wait.
    if (stored)
        co_return *stored;
    co_return EnvironmentKeys::key(backend).value_or(QString());
}

// Tries the current key, then the legacy flag, then falls back to autoApproveAll. Text under the
// current key that names no known policy also gives autoApproveAll, without a look at the legacy
// flag.
ApprovalPolicy AgentViewModel::loadApprovalPolicy()
{
    SettingsStore &settings = SettingsStore::standard();
    const QString policyKey = QString::fromLatin1(approvalPolicyKey);
    if (const std::optional<QString> stored = settings.stringValue(policyKey))
        return approvalPolicyFromRawValue(*stored).value_or(ApprovalPolicy::autoApproveAll);
    const QString legacyKey = QString::fromLatin1(legacyAutoApproveKey);
    if (const std::optional<bool> autoApprove = settings.boolValue(legacyKey)) {
        const ApprovalPolicy policy = *autoApprove ? ApprovalPolicy::autoApproveAll : ApprovalPolicy::autoApproveReads;
        // The new key is written before the old one is removed: if the program stops in between,
        // both exist and the new one wins at the next start. A stored false has become
        // autoApproveReads, a stored true autoApproveAll.
        settings.setString(policyKey, toString(policy));
        settings.remove(legacyKey);
        return policy;
    }
    return ApprovalPolicy::autoApproveAll;
}

void AgentViewModel::noteTurnIntent()
{
    // setInput calls this for each non-empty text, so the test of m_isolationTask keeps the second
    // keystroke from starting a second isolation. The handle is not cleared here when the task
    // ends, so a further start needs setIsolationTask with null first.
    if (!m_wantsLazyIsolation || !isBlank() || isIsolated() || m_isolationTask || !m_onLazyIsolate)
        return;
    setIsolationTask(TaskHandle::start(isolate(m_onLazyIsolate)));
}

// setSessionID does not do this, so code that gives the session another id must call it
// afterwards, or the port still belongs to the old id.
void AgentViewModel::recomputeBrowserCDPPort()
{
    setBrowserCDPPort(SessionDefaults::browserCDPPort(m_sessionID));
}

// The remaining observed and plain properties follow the observation rule alone.

void AgentViewModel::setRunStartedAt(std::optional<QDateTime> value)
{
    // setIsRunning passes the start time in UTC, or none when the run ends, so a set value goes
    // with a run in progress.
    assign(m_runStartedAt, std::move(value), &AgentViewModel::runStartedAtChanged);
}

void AgentViewModel::setUserExemptedTools(QSet<QString> value)
{
    assign(m_userExemptedTools, std::move(value), &AgentViewModel::userExemptedToolsChanged);
    // The running turn's agent was made with the session's exemptions and follows them.
    if (m_currentAgent)
        m_currentAgent->setExemptedTools(m_userExemptedTools);
}

void AgentViewModel::setCriticalPromptCounts(QMap<QString, qint64> value)
{
    assign(m_criticalPromptCounts, std::move(value), &AgentViewModel::criticalPromptCountsChanged);
}

// Set this before putting back a saved backend, model and effort, and clear it afterwards.
// Meanwhile setBackend does not swap the model, so the three can be set in whatever order, and
// none of them starts a save or changes a default.
void AgentViewModel::setIsHydratingModel(bool value)
{
    assign(m_isHydratingModel, std::move(value), &AgentViewModel::isHydratingModelChanged);
}

void AgentViewModel::setStatus(QString value)
{
    assign(m_status, std::move(value), &AgentViewModel::statusChanged);
}

void AgentViewModel::setWorkingMessage(QString value)
{
    assign(m_workingMessage, std::move(value), &AgentViewModel::workingMessageChanged);
}

void AgentViewModel::setComposerPlaceholder(QString value)
{
    assign(m_composerPlaceholder, std::move(value), &AgentViewModel::composerPlaceholderChanged);
}

// Holds the request alone. The way to answer it is set apart, through setApprovalContinuation, so
// a caller has to keep the two in step.
void AgentViewModel::setPendingApproval(std::optional<pellox::ApprovalRequest> value)
{
    assign(m_pendingApproval, std::move(value), &AgentViewModel::pendingApprovalChanged);
}

void AgentViewModel::setPendingQuestions(QList<pellox::UserQuestion> value)
{
    assign(m_pendingQuestions, std::move(value), &AgentViewModel::pendingQuestionsChanged);
}

// Replaces the whole set, while toggleActivity changes one id in place.
void AgentViewModel::setCollapsedActivities(QSet<QUuid> value)
{
    assign(m_collapsedActivities, std::move(value), &AgentViewModel::collapsedActivitiesChanged);
}

void AgentViewModel::setExpandedSteps(QSet<QUuid> value)
{
    assign(m_expandedSteps, std::move(value), &AgentViewModel::expandedStepsChanged);
}

void AgentViewModel::setReasoningExpanded(bool value)
{
    assign(m_reasoningExpanded, std::move(value), &AgentViewModel::reasoningExpandedChanged);
}

// Filling the list does not set m_sessionListsSupplied, so on its own it does not stop the first
// refresh, which the constructor posts.
void AgentViewModel::setSessions(QList<pellox::SessionSummary> value)
{
    assign(m_sessions, std::move(value), &AgentViewModel::sessionsChanged);
}

void AgentViewModel::setArchivedSessions(QList<pellox::SessionSummary> value)
{
    assign(m_archivedSessions, std::move(value), &AgentViewModel::archivedSessionsChanged);
}

void AgentViewModel::setSessionTitle(QString value)
{
    assign(m_sessionTitle, std::move(value), &AgentViewModel::sessionTitleChanged);
}

void AgentViewModel::setSessionTags(QStringList value)
{
    assign(m_sessionTags, std::move(value), &AgentViewModel::sessionTagsChanged);
}

// The constructor takes the first value from the settings, but a change made here is not written
// back, so it holds for this session and not for new ones.
void AgentViewModel::setSessionSkills(QStringList value)
{
    assign(m_sessionSkills, std::move(value), &AgentViewModel::sessionSkillsChanged);
}

// The edit tracker reads the folder through a function, so its next call gets the new one.
// m_repoHome and m_workspaceMovedFrom are not adjusted here; a move that concerns them must set
// them too.
void AgentViewModel::setWorkingDirectory(QUrl value)
{
    assign(m_workingDirectory, std::move(value), &AgentViewModel::workingDirectoryChanged);
}

// The constructor's test that the home differs from the working directory is not made here, so
// pass none for a session in a plain folder. Likewise setBaseBranch does not turn an empty name
// into none.
void AgentViewModel::setRepoHome(std::optional<QUrl> value)
{
    assign(m_repoHome, std::move(value), &AgentViewModel::repoHomeChanged);
}

void AgentViewModel::setBaseBranch(std::optional<QString> value)
{
    assign(m_baseBranch, std::move(value), &AgentViewModel::baseBranchChanged);
}

void AgentViewModel::setPersistedPRBranch(std::optional<QString> value)
{
    assign(m_persistedPRBranch, std::move(value), &AgentViewModel::persistedPRBranchChanged);
}

void AgentViewModel::setPersistedPROpenURL(std::optional<QString> value)
{
    assign(m_persistedPROpenURL, std::move(value), &AgentViewModel::persistedPROpenURLChanged);
}

void AgentViewModel::setPersistedPRStatus(std::optional<QString> value)
{
    assign(m_persistedPRStatus, std::move(value), &AgentViewModel::persistedPRStatusChanged);
}

void AgentViewModel::setPrState(std::optional<pellox::PRState> value)
{
    assign(m_prState, std::move(value), &AgentViewModel::prStateChanged);
}

void AgentViewModel::setIsCreatingPR(bool value)
{
    assign(m_isCreatingPR, std::move(value), &AgentViewModel::isCreatingPRChanged);
}

void AgentViewModel::setOnNotice(pellox::NoticeCallback value)
{
    assign(m_onNotice, std::move(value), &AgentViewModel::onNoticeChanged);
}

// Kept apart from the lazy callback: noteTurnIntent runs m_onLazyIsolate and does not look at this
// one.
void AgentViewModel::setOnIsolateWorktree(pellox::IsolationCallback value)
{
    assign(m_onIsolateWorktree, std::move(value), &AgentViewModel::onIsolateWorktreeChanged);
}

// Setting the flag starts nothing by itself. It is looked at when noteTurnIntent next runs, for
// example on the next non-empty input, and by then setOnLazyIsolate must have supplied a callback.
void AgentViewModel::setWantsLazyIsolation(bool value)
{
    assign(m_wantsLazyIsolation, std::move(value), &AgentViewModel::wantsLazyIsolationChanged);
}

void AgentViewModel::setOnLazyIsolate(pellox::IsolationCallback value)
{
    assign(m_onLazyIsolate, std::move(value), &AgentViewModel::onLazyIsolateChanged);
}

// A handle other than null keeps noteTurnIntent from starting another isolation, whether or not
// its task has ended.
void AgentViewModel::setIsolationTask(pellox::TaskHandlePtr value)
{
    assign(m_isolationTask, std::move(value), &AgentViewModel::isolationTaskChanged);
}

void AgentViewModel::setOnTurnComplete(pellox::TurnCompleteCallback value)
{
    assign(m_onTurnComplete, std::move(value), &AgentViewModel::onTurnCompleteChanged);
}

void AgentViewModel::setBoardRef(std::optional<pellox::BoardRef> value)
{
    assign(m_boardRef, std::move(value), &AgentViewModel::boardRefChanged);
}

// This setter and those that follow, down to setReferenceDirectories, store the value without a
// signal. No view is told of the change, so code that needs the new value has to read it again.
void AgentViewModel::setRoutingHint(pellox::TextCallback value)
{
    m_routingHint = std::move(value);
}

void AgentViewModel::setDelegatedComplexityTier(pellox::TierCallback value)
{
    m_delegatedComplexityTier = std::move(value);
}

void AgentViewModel::setBoardHandler(pellox::BoardOpHandler value)
{
    m_boardHandler = std::move(value);
}

void AgentViewModel::setSessionLog(std::shared_ptr<pellox::FileSessionLog> value)
{
    m_sessionLog = std::move(value);
}

void AgentViewModel::setProviderOrderPromoted(bool value)
{
    m_providerOrderPromoted = std::move(value);
}

void AgentViewModel::setBoardFraming(pellox::TextCallback value)
{
    m_boardFraming = std::move(value);
}

void AgentViewModel::setBoardTurnContext(pellox::TextCallback value)
{
    m_boardTurnContext = std::move(value);
}

void AgentViewModel::setOnNeedsApproval(pellox::ApprovalCallback value)
{
    m_onNeedsApproval = std::move(value);
}

void AgentViewModel::setOnNeedsInput(pellox::NoticeCallback value)
{
    m_onNeedsInput = std::move(value);
}

void AgentViewModel::setReferenceDirectories(QList<QUrl> value)
{
    m_referenceDirectories = std::move(value);
}

// Assigns into the same m_notebook object, so the pointer that the edit tracker was given stays
// valid. Turning the member into something replaced by address would break that.
void AgentViewModel::setNotebook(pellox::Notebook value)
{
    assign(m_notebook, std::move(value), &AgentViewModel::notebookChanged);
}

void AgentViewModel::setShowArtifacts(bool value)
{
    assign(m_showArtifacts, std::move(value), &AgentViewModel::showArtifactsChanged);
}

void AgentViewModel::setShowFiles(bool value)
{
    assign(m_showFiles, std::move(value), &AgentViewModel::showFilesChanged);
}

void AgentViewModel::setShowSkills(bool value)
{
    assign(m_showSkills, std::move(value), &AgentViewModel::showSkillsChanged);
}

void AgentViewModel::setShowNotebook(bool value)
{
    assign(m_showNotebook, std::move(value), &AgentViewModel::showNotebookChanged);
}

void AgentViewModel::setFullScreenFile(std::optional<QUrl> value)
{
    assign(m_fullScreenFile, std::move(value), &AgentViewModel::fullScreenFileChanged);
}

void AgentViewModel::setFullScreenCell(std::optional<QUuid> value)
{
    assign(m_fullScreenCell, std::move(value), &AgentViewModel::fullScreenCellChanged);
}

void AgentViewModel::setRerunningCell(std::optional<QUuid> value)
{
    assign(m_rerunningCell, std::move(value), &AgentViewModel::rerunningCellChanged);
}

void AgentViewModel::setRunErrored(QSet<QUuid> value)
{
    assign(m_runErrored, std::move(value), &AgentViewModel::runErroredChanged);
}

void AgentViewModel::setOnArtifactsChange(pellox::VoidCallback value)
{
    assign(m_onArtifactsChange, std::move(value), &AgentViewModel::onArtifactsChangeChanged);
}

void AgentViewModel::setPendingStopSnapshot(std::optional<pellox::StoppedTurnReport::Snapshot> value)
{
    assign(m_pendingStopSnapshot, std::move(value), &AgentViewModel::pendingStopSnapshotChanged);
}

// The value lives in the transcript writer, not in a field here, so there is no assign and the
// signal comes from the constructor's connection. The same goes for the activity and reasoning
// indexes, the suppressed flag and the open reasoning burst.
void AgentViewModel::setAssistantIndex(std::optional<qint64> value)
{
    m_transcriptWriter->setAssistantIndex(std::move(value));
}

void AgentViewModel::setAssistantSuppressed(bool value)
{
    m_transcriptWriter->setAssistantSuppressed(value);
}

void AgentViewModel::setMadeProgress(bool value)
{
    assign(m_madeProgress, std::move(value), &AgentViewModel::madeProgressChanged);
}

void AgentViewModel::setActivityIndex(std::optional<qint64> value)
{
    m_transcriptWriter->setActivityIndex(std::move(value));
}

void AgentViewModel::setReasoningIndex(std::optional<qint64> value)
{
    m_transcriptWriter->setReasoningIndex(std::move(value));
}

void AgentViewModel::setReasoningBurstOpen(bool value)
{
    m_transcriptWriter->setReasoningBurstOpen(value);
}

void AgentViewModel::setStreamFlushTask(pellox::TaskHandlePtr value)
{
    assign(m_streamFlushTask, std::move(value), &AgentViewModel::streamFlushTaskChanged);
}

void AgentViewModel::setHistory(QList<pellox::ChatMessage> value)
{
    assign(m_history, std::move(value), &AgentViewModel::historyChanged);
}

void AgentViewModel::setLastTurnErrored(bool value)
{
    assign(m_lastTurnErrored, std::move(value), &AgentViewModel::lastTurnErroredChanged);
}

void AgentViewModel::setLastErrorMessage(std::optional<QString> value)
{
    assign(m_lastErrorMessage, std::move(value), &AgentViewModel::lastErrorMessageChanged);
}

// Ownership is shared: letting go of a kernel here does not end it while another holder still has
// the pointer.
void AgentViewModel::setKernel(std::shared_ptr<pellox::PythonKernel> value)
{
    assign(m_kernel, std::move(value), &AgentViewModel::kernelChanged);
}

void AgentViewModel::setBrowser(std::shared_ptr<pellox::BrowserSession> value)
{
    assign(m_browser, std::move(value), &AgentViewModel::browserChanged);
}

// Has three states, true, false and not set, so test for a value before reading the flag.
void AgentViewModel::setBrowserVisible(std::optional<bool> value)
{
    assign(m_browserVisible, std::move(value), &AgentViewModel::browserVisibleChanged);
}

// A port set directly lasts until recomputeBrowserCDPPort next runs, which replaces it with the
// one worked out from the session id.
void AgentViewModel::setBrowserCDPPort(int value)
{
    assign(m_browserCDPPort, std::move(value), &AgentViewModel::browserCDPPortChanged);
}

void AgentViewModel::setBrowserVisibleOverride(bool value)
{
    assign(m_browserVisibleOverride, std::move(value), &AgentViewModel::browserVisibleOverrideChanged);
}

// Later changes of the approval policy and the exempted tools are passed to the agent held here.
// This setter does not pass on the present ones, so a new agent must be made with them. With none
// held, such changes are just stored in the session.
void AgentViewModel::setCurrentAgent(std::shared_ptr<pellox::Agent> value)
{
    assign(m_currentAgent, std::move(value), &AgentViewModel::currentAgentChanged);
}

void AgentViewModel::setDispatchCardID(std::optional<QUuid> value)
{
    assign(m_dispatchCardID, std::move(value), &AgentViewModel::dispatchCardIDChanged);
}

void AgentViewModel::setSubagentCellID(std::optional<QUuid> value)
{
    assign(m_subagentCellID, std::move(value), &AgentViewModel::subagentCellIDChanged);
}

void AgentViewModel::setShownInstructionFiles(QStringList value)
{
    assign(m_shownInstructionFiles, std::move(value), &AgentViewModel::shownInstructionFilesChanged);
}

void AgentViewModel::setShownSubagents(QStringList value)
{
    assign(m_shownSubagents, std::move(value), &AgentViewModel::shownSubagentsChanged);
}

void AgentViewModel::setAvailableSubagents(QList<pellox::SubagentDefinition> value)
{
    assign(m_availableSubagents, std::move(value), &AgentViewModel::availableSubagentsChanged);
}

void AgentViewModel::setAvailableSkills(QList<pellox::SkillDefinition> value)
{
    assign(m_availableSkills, std::move(value), &AgentViewModel::availableSkillsChanged);
}

void AgentViewModel::setSkillUpdates(QList<pellox::SkillCatalog::SkillUpdate> value)
{
    assign(m_skillUpdates, std::move(value), &AgentViewModel::skillUpdatesChanged);
}

void AgentViewModel::setMergingSkills(QSet<QString> value)
{
    assign(m_mergingSkills, std::move(value), &AgentViewModel::mergingSkillsChanged);
}

void AgentViewModel::setSkillMergeNotes(QMap<QString, QString> value)
{
    assign(m_skillMergeNotes, std::move(value), &AgentViewModel::skillMergeNotesChanged);
}

// setBackend clears this when the backend changes, even if the model id stays the same.
void AgentViewModel::setLastAnnouncedModel(QString value)
{
    assign(m_lastAnnouncedModel, std::move(value), &AgentViewModel::lastAnnouncedModelChanged);
}

// Separate from m_reasoningEffort: setting it neither touches the stored default nor starts a
// save.
void AgentViewModel::setCurrentEffort(std::optional<pellox::ReasoningEffort> value)
{
    assign(m_currentEffort, std::move(value), &AgentViewModel::currentEffortChanged);
}

void AgentViewModel::setPeakTierUsed(std::optional<pellox::ModelTier> value)
{
    assign(m_peakTierUsed, std::move(value), &AgentViewModel::peakTierUsedChanged);
}

void AgentViewModel::setLastUsage(std::optional<pellox::Usage> value)
{
    assign(m_lastUsage, std::move(value), &AgentViewModel::lastUsageChanged);
}

void AgentViewModel::setLastUsageModel(std::optional<QString> value)
{
    assign(m_lastUsageModel, std::move(value), &AgentViewModel::lastUsageModelChanged);
}

// The turn's counters are replaced, not added to, so the caller does the sum: with 1200 tokens
// counted and 300 more used, it passes 1500. A new turn has to set them back itself, as
// setIsRunning does not.
void AgentViewModel::setTurnPromptTokens(qint64 value)
{
    assign(m_turnPromptTokens, std::move(value), &AgentViewModel::turnPromptTokensChanged);
}

void AgentViewModel::setTurnCompletionTokens(qint64 value)
{
    assign(m_turnCompletionTokens, std::move(value), &AgentViewModel::turnCompletionTokensChanged);
}

void AgentViewModel::setTurnSteps(qint64 value)
{
    assign(m_turnSteps, std::move(value), &AgentViewModel::turnStepsChanged);
}

void AgentViewModel::setTurnCachedTokens(qint64 value)
{
    assign(m_turnCachedTokens, std::move(value), &AgentViewModel::turnCachedTokensChanged);
}

void AgentViewModel::setTurnHasCacheInfo(bool value)
{
    assign(m_turnHasCacheInfo, std::move(value), &AgentViewModel::turnHasCacheInfoChanged);
}

void AgentViewModel::setTurnCostUSD(double value)
{
    assign(m_turnCostUSD, std::move(value), &AgentViewModel::turnCostUSDChanged);
}

// Kept apart from m_turnPromptTokens. Neither setter adds to the other, so a total that covers
// both has to be summed by its reader.
void AgentViewModel::setTurnSubagentPromptTokens(qint64 value)
{
    assign(m_turnSubagentPromptTokens, std::move(value), &AgentViewModel::turnSubagentPromptTokensChanged);
}

void AgentViewModel::setTurnSubagentCompletionTokens(qint64 value)
{
    assign(m_turnSubagentCompletionTokens, std::move(value), &AgentViewModel::turnSubagentCompletionTokensChanged);
}

// Changes the id alone. The browser port derived from it follows once recomputeBrowserCDPPort is
// called.
void AgentViewModel::setSessionID(QUuid value)
{
    assign(m_sessionID, std::move(value), &AgentViewModel::sessionIDChanged);
}

// The constructor stores UTC and this setter converts nothing, so pass UTC here as well.
void AgentViewModel::setCreatedAt(QDateTime value)
{
    assign(m_createdAt, std::move(value), &AgentViewModel::createdAtChanged);
}

// Sets the flag alone; the session's entry is not moved between m_sessions and m_archivedSessions.
void AgentViewModel::setArchived(bool value)
{
    assign(m_archived, std::move(value), &AgentViewModel::archivedChanged);
}

void AgentViewModel::setNudgeTask(pellox::TaskHandlePtr value)
{
    assign(m_nudgeTask, std::move(value), &AgentViewModel::nudgeTaskChanged);
}

void AgentViewModel::setSandboxDisabled(bool value)
{
    assign(m_sandboxDisabled, std::move(value), &AgentViewModel::sandboxDisabledChanged);
}

// The edit tracker reads this through a function, so its next call gets the new value without
// being told.
void AgentViewModel::setAllowOutsideRoot(bool value)
{
    assign(m_allowOutsideRoot, std::move(value), &AgentViewModel::allowOutsideRootChanged);
}

// The destructor cancels the handle held at that time. A task whose handle has been replaced is
// out of its reach, so end the old run before setting a new one.
void AgentViewModel::setExternalRunTask(pellox::TaskHandlePtr value)
{
    assign(m_externalRunTask, std::move(value), &AgentViewModel::externalRunTaskChanged);
}

void AgentViewModel::setWorkspaceMovedFrom(std::optional<QUrl> value)
{
    assign(m_workspaceMovedFrom, std::move(value), &AgentViewModel::workspaceMovedFromChanged);
}

void AgentViewModel::setNotebookPersistTask(pellox::TaskHandlePtr value)
{
    assign(m_notebookPersistTask, std::move(value), &AgentViewModel::notebookPersistTaskChanged);
}

void AgentViewModel::setAttachments(QList<pellox::Attachment> value)
{
    assign(m_attachments, std::move(value), &AgentViewModel::attachmentsChanged);
}

// None and Activity::idle are different values here and do not compare equal, so a reader that
// looks for no activity has to decide about both.
void AgentViewModel::setCurrentToolActivity(std::optional<pellox::Activity> value)
{
    assign(m_currentToolActivity, std::move(value), &AgentViewModel::currentToolActivityChanged);
}

void AgentViewModel::setStreamDeltas(QList<pellox::StreamDelta> value)
{
    assign(m_streamDeltas, std::move(value), &AgentViewModel::streamDeltasChanged);
}

void AgentViewModel::setLastTurn(std::optional<pellox::PendingTurn> value)
{
    assign(m_lastTurn, std::move(value), &AgentViewModel::lastTurnChanged);
}

} // namespace pellox
