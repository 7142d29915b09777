#pragma once

#include "AgentCore/ApprovalPolicy.h"
#include "AgentCore/ApprovalRequest.h"
#include "AgentCore/SkillCatalog.h"
#include "AgentCore/SkillDefinition.h"
#include "AgentCore/SessionEvent.h"
#include "AgentCore/StoppedTurnReport.h"
#include "AgentCore/SubagentDefinition.h"
#include "AppModel/Boards/BoardRef.h"
#include "AppModel/Notebook/ArtifactsWebViewHolder.h"
#include "AppModel/Session/Activity.h"
#include "AppModel/Session/Attachment.h"
#include "AppModel/Session/FileTouch.h"
#include "AppModel/Session/Observed.h"
#include "AppModel/Session/PendingTurn.h"
#include "AppModel/Session/SessionSupport.h"
#include "AppModel/Session/StreamDelta.h"
#include "AppModel/Session/TaskHandle.h"
#include "AppModel/Session/TranscriptModel.h"
#include "AppModel/Session/SessionFormat.h"
#include "AppModel/Turn/NudgeStop.h"
#include "AppModel/Turn/TurnTranscriptWriter.h"
#include "AgentCore/ContextCompactor.h"
#include "BrowserKit/BrowseEngine.h"
#include "ExternalAgentKit/ExternalAgentEnv.h"
#include "MediaKit/MediaEndpoints.h"
#include "AppModel/Turn/TurnTicket.h"
#include "BoardKit/BoardOp.h"
#include "BoardKit/QueuedInstruction.h"
#include "ModelKit/Backend.h"
#include "ModelKit/ChatMessage.h"
#include "ModelKit/Modality.h"
#include "ModelKit/ModelTier.h"
#include "ModelKit/ProviderFactory.h"
#include "ModelKit/ReasoningEffort.h"
#include "ModelKit/Usage.h"
#include "NotebookKit/EditLogEntry.h"
#include "NotebookKit/Notebook.h"
#include "Orchestrator/PRState.h"
#include "SessionStore/SessionSummary.h"
#include "Support/OneShot.h"
#include "ToolKit/UserAnswer.h"
#include "ToolKit/UserQuestion.h"

#include <QCoroTask>
#include <QFuture>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace pellox {

// Used here only by pointer, reference or in declarations; a user that
// calls through them includes their headers itself.
class Agent;
class AsyncFileStore;
class BrowserSession;
class CredentialKeyFiles;
class EditTracking;
class FileSessionLog;
class ProviderOrderBook;
class PullRequestService;
class PythonKernel;
class WorkspaceClock;
class WorktreeIsolation;
struct ChangePreview;
struct ExternalDispatchProgress;
struct ExternalTurnOutcome;
struct ModelInfo;
struct SaveOutcome;
struct SlashCommand;
struct SubagentLane;
struct SubagentProgress;
struct TurnAssembly;
struct TurnCounters;
struct TurnModelChoice;
struct UndoRequest;
enum class LiveStatus;
namespace FeedbackBundle {
struct Input;
}
namespace LineDiff {
struct CachedDiff;
struct Line;
}
namespace LiveStatusResponder {
struct State;
}

// The callbacks through which the workspace and board models steer a session.
// An empty function is an absent hook.
using NoticeCallback = std::function<void(QString)>;
using IsolationCallback = std::function<QCoro::Task<std::optional<QString>>()>;
using TurnCompleteCallback = std::function<void(bool success, double costUSD, QString finalAnswer)>;
using VoidCallback = std::function<void()>;
using TextCallback = std::function<QString()>;
using TierCallback = std::function<std::optional<ModelTier>()>;
using ApprovalCallback = std::function<void(ApprovalRequest)>;

// Everything one open session knows, on the GUI thread. The workspace model
// makes one per open session and drops it when the session closes.
//
// Observed properties notify only when an assignment changes the value (by the
// value's own equality; task handles by identity); callbacks and in-place
// changes always notify. Setters of the plain properties notify nobody.
class AgentViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(pellox::TranscriptModel *transcript READ transcript CONSTANT)
    Q_PROPERTY(QList<pellox::Attachment> attachments READ attachments WRITE setAttachments NOTIFY attachmentsChanged)
    Q_PROPERTY(std::optional<pellox::Activity> currentToolActivity READ currentToolActivity WRITE setCurrentToolActivity NOTIFY currentToolActivityChanged)
    Q_PROPERTY(QList<pellox::StreamDelta> streamDeltas READ streamDeltas WRITE setStreamDeltas NOTIFY streamDeltasChanged)
    Q_PROPERTY(std::optional<pellox::PendingTurn> lastTurn READ lastTurn WRITE setLastTurn NOTIFY lastTurnChanged)
    Q_PROPERTY(QList<pellox::EditLogEntry> editLog READ editLog WRITE setEditLog NOTIFY editLogChanged)
    Q_PROPERTY(QHash<QString, pellox::FileTouch> touchedFiles READ touchedFiles NOTIFY touchedFilesChanged)
    Q_PROPERTY(std::optional<QString> currentFile READ currentFile NOTIFY currentFileChanged)
    Q_PROPERTY(QHash<QString, qint64> fileVersions READ fileVersions NOTIFY fileVersionsChanged)
    Q_PROPERTY(QHash<QString, QSet<qint64>> changedLines READ changedLines NOTIFY changedLinesChanged)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(bool isRunning READ isRunning WRITE setIsRunning NOTIFY isRunningChanged)
    Q_PROPERTY(std::optional<QDateTime> runStartedAt READ runStartedAt WRITE setRunStartedAt NOTIFY runStartedAtChanged)
    Q_PROPERTY(pellox::ApprovalPolicy approvalPolicy READ approvalPolicy WRITE setApprovalPolicy NOTIFY approvalPolicyChanged)
    Q_PROPERTY(QSet<QString> userExemptedTools READ userExemptedTools WRITE setUserExemptedTools NOTIFY userExemptedToolsChanged)
    Q_PROPERTY(QMap<QString, qint64> criticalPromptCounts READ criticalPromptCounts WRITE setCriticalPromptCounts NOTIFY criticalPromptCountsChanged)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(pellox::Backend backend READ backend WRITE setBackend NOTIFY backendChanged)
    Q_PROPERTY(std::optional<pellox::ReasoningEffort> reasoningEffort READ reasoningEffort WRITE setReasoningEffort NOTIFY reasoningEffortChanged)
    Q_PROPERTY(bool isHydratingModel READ isHydratingModel WRITE setIsHydratingModel NOTIFY isHydratingModelChanged)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(QString workingMessage READ workingMessage WRITE setWorkingMessage NOTIFY workingMessageChanged)
    Q_PROPERTY(QString composerPlaceholder READ composerPlaceholder WRITE setComposerPlaceholder NOTIFY composerPlaceholderChanged)
    Q_PROPERTY(std::optional<pellox::ApprovalRequest> pendingApproval READ pendingApproval WRITE setPendingApproval NOTIFY pendingApprovalChanged)
    Q_PROPERTY(QList<pellox::UserQuestion> pendingQuestions READ pendingQuestions WRITE setPendingQuestions NOTIFY pendingQuestionsChanged)
    Q_PROPERTY(QSet<QUuid> collapsedActivities READ collapsedActivities WRITE setCollapsedActivities NOTIFY collapsedActivitiesChanged)
    Q_PROPERTY(QSet<QUuid> expandedSteps READ expandedSteps WRITE setExpandedSteps NOTIFY expandedStepsChanged)
    Q_PROPERTY(bool reasoningExpanded READ reasoningExpanded WRITE setReasoningExpanded NOTIFY reasoningExpandedChanged)
    Q_PROPERTY(QList<pellox::SessionSummary> sessions READ sessions WRITE setSessions NOTIFY sessionsChanged)
    Q_PROPERTY(QList<pellox::SessionSummary> archivedSessions READ archivedSessions WRITE setArchivedSessions NOTIFY archivedSessionsChanged)
    Q_PROPERTY(QString sessionTitle READ sessionTitle WRITE setSessionTitle NOTIFY sessionTitleChanged)
    Q_PROPERTY(QStringList sessionTags READ sessionTags WRITE setSessionTags NOTIFY sessionTagsChanged)
    Q_PROPERTY(QStringList sessionSkills READ sessionSkills WRITE setSessionSkills NOTIFY sessionSkillsChanged)
    Q_PROPERTY(QUrl workingDirectory READ workingDirectory WRITE setWorkingDirectory NOTIFY workingDirectoryChanged)
    Q_PROPERTY(std::optional<QUrl> repoHome READ repoHome WRITE setRepoHome NOTIFY repoHomeChanged)
    Q_PROPERTY(std::optional<QString> baseBranch READ baseBranch WRITE setBaseBranch NOTIFY baseBranchChanged)
    Q_PROPERTY(std::optional<QString> persistedPRBranch READ persistedPRBranch WRITE setPersistedPRBranch NOTIFY persistedPRBranchChanged)
    Q_PROPERTY(std::optional<QString> persistedPROpenURL READ persistedPROpenURL WRITE setPersistedPROpenURL NOTIFY persistedPROpenURLChanged)
    Q_PROPERTY(std::optional<QString> persistedPRStatus READ persistedPRStatus WRITE setPersistedPRStatus NOTIFY persistedPRStatusChanged)
    Q_PROPERTY(std::optional<pellox::PRState> prState READ prState WRITE setPrState NOTIFY prStateChanged)
    Q_PROPERTY(bool isCreatingPR READ isCreatingPR WRITE setIsCreatingPR NOTIFY isCreatingPRChanged)
    Q_PROPERTY(pellox::NoticeCallback onNotice READ onNotice WRITE setOnNotice NOTIFY onNoticeChanged)
    Q_PROPERTY(pellox::IsolationCallback onIsolateWorktree READ onIsolateWorktree WRITE setOnIsolateWorktree NOTIFY onIsolateWorktreeChanged)
    Q_PROPERTY(bool wantsLazyIsolation READ wantsLazyIsolation WRITE setWantsLazyIsolation NOTIFY wantsLazyIsolationChanged)
    Q_PROPERTY(pellox::IsolationCallback onLazyIsolate READ onLazyIsolate WRITE setOnLazyIsolate NOTIFY onLazyIsolateChanged)
    Q_PROPERTY(pellox::TaskHandlePtr isolationTask READ isolationTask WRITE setIsolationTask NOTIFY isolationTaskChanged)
    Q_PROPERTY(pellox::TurnCompleteCallback onTurnComplete READ onTurnComplete WRITE setOnTurnComplete NOTIFY onTurnCompleteChanged)
    Q_PROPERTY(std::optional<pellox::BoardRef> boardRef READ boardRef WRITE setBoardRef NOTIFY boardRefChanged)
    Q_PROPERTY(pellox::Notebook notebook READ notebook WRITE setNotebook NOTIFY notebookChanged)
    Q_PROPERTY(bool showArtifacts READ showArtifacts WRITE setShowArtifacts NOTIFY showArtifactsChanged)
    Q_PROPERTY(bool showFiles READ showFiles WRITE setShowFiles NOTIFY showFilesChanged)
    Q_PROPERTY(bool showSkills READ showSkills WRITE setShowSkills NOTIFY showSkillsChanged)
    Q_PROPERTY(bool showNotebook READ showNotebook WRITE setShowNotebook NOTIFY showNotebookChanged)
    Q_PROPERTY(std::optional<QUrl> fullScreenFile READ fullScreenFile WRITE setFullScreenFile NOTIFY fullScreenFileChanged)
    Q_PROPERTY(std::optional<QUuid> fullScreenCell READ fullScreenCell WRITE setFullScreenCell NOTIFY fullScreenCellChanged)
    Q_PROPERTY(std::optional<QUuid> rerunningCell READ rerunningCell WRITE setRerunningCell NOTIFY rerunningCellChanged)
    Q_PROPERTY(QSet<QUuid> runErrored READ runErrored WRITE setRunErrored NOTIFY runErroredChanged)
    Q_PROPERTY(pellox::VoidCallback onArtifactsChange READ onArtifactsChange WRITE setOnArtifactsChange NOTIFY onArtifactsChangeChanged)
    Q_PROPERTY(std::optional<pellox::StoppedTurnReport::Snapshot> pendingStopSnapshot READ pendingStopSnapshot WRITE setPendingStopSnapshot NOTIFY pendingStopSnapshotChanged)
    Q_PROPERTY(std::optional<qint64> assistantIndex READ assistantIndex WRITE setAssistantIndex NOTIFY assistantIndexChanged)
    Q_PROPERTY(bool assistantSuppressed READ assistantSuppressed WRITE setAssistantSuppressed NOTIFY assistantSuppressedChanged)
    Q_PROPERTY(bool madeProgress READ madeProgress WRITE setMadeProgress NOTIFY madeProgressChanged)
    Q_PROPERTY(std::optional<qint64> activityIndex READ activityIndex WRITE setActivityIndex NOTIFY activityIndexChanged)
    Q_PROPERTY(std::optional<qint64> reasoningIndex READ reasoningIndex WRITE setReasoningIndex NOTIFY reasoningIndexChanged)
    Q_PROPERTY(bool reasoningBurstOpen READ reasoningBurstOpen WRITE setReasoningBurstOpen NOTIFY reasoningBurstOpenChanged)
    Q_PROPERTY(pellox::TaskHandlePtr streamFlushTask READ streamFlushTask WRITE setStreamFlushTask NOTIFY streamFlushTaskChanged)
    Q_PROPERTY(QList<pellox::ChatMessage> history READ history WRITE setHistory NOTIFY historyChanged)
    Q_PROPERTY(bool lastTurnErrored READ lastTurnErrored WRITE setLastTurnErrored NOTIFY lastTurnErroredChanged)
    Q_PROPERTY(std::optional<QString> lastErrorMessage READ lastErrorMessage WRITE setLastErrorMessage NOTIFY lastErrorMessageChanged)
    Q_PROPERTY(std::shared_ptr<pellox::PythonKernel> kernel READ kernel WRITE setKernel NOTIFY kernelChanged)
    Q_PROPERTY(std::shared_ptr<pellox::BrowserSession> browser READ browser WRITE setBrowser NOTIFY browserChanged)
    Q_PROPERTY(std::optional<bool> browserVisible READ browserVisible WRITE setBrowserVisible NOTIFY browserVisibleChanged)
    Q_PROPERTY(int browserCDPPort READ browserCDPPort WRITE setBrowserCDPPort NOTIFY browserCDPPortChanged)
    Q_PROPERTY(bool browserVisibleOverride READ browserVisibleOverride WRITE setBrowserVisibleOverride NOTIFY browserVisibleOverrideChanged)
    Q_PROPERTY(std::shared_ptr<pellox::Agent> currentAgent READ currentAgent WRITE setCurrentAgent NOTIFY currentAgentChanged)
    Q_PROPERTY(std::optional<QUuid> dispatchCardID READ dispatchCardID WRITE setDispatchCardID NOTIFY dispatchCardIDChanged)
    Q_PROPERTY(std::optional<QUuid> subagentCellID READ subagentCellID WRITE setSubagentCellID NOTIFY subagentCellIDChanged)
    Q_PROPERTY(QStringList shownInstructionFiles READ shownInstructionFiles WRITE setShownInstructionFiles NOTIFY shownInstructionFilesChanged)
    Q_PROPERTY(QStringList shownSubagents READ shownSubagents WRITE setShownSubagents NOTIFY shownSubagentsChanged)
    Q_PROPERTY(QList<pellox::SubagentDefinition> availableSubagents READ availableSubagents WRITE setAvailableSubagents NOTIFY availableSubagentsChanged)
    Q_PROPERTY(QList<pellox::SkillDefinition> availableSkills READ availableSkills WRITE setAvailableSkills NOTIFY availableSkillsChanged)
    Q_PROPERTY(QList<pellox::SkillCatalog::SkillUpdate> skillUpdates READ skillUpdates WRITE setSkillUpdates NOTIFY skillUpdatesChanged)
    Q_PROPERTY(QSet<QString> mergingSkills READ mergingSkills WRITE setMergingSkills NOTIFY mergingSkillsChanged)
    Q_PROPERTY(QMap<QString, QString> skillMergeNotes READ skillMergeNotes WRITE setSkillMergeNotes NOTIFY skillMergeNotesChanged)
    Q_PROPERTY(QString lastAnnouncedModel READ lastAnnouncedModel WRITE setLastAnnouncedModel NOTIFY lastAnnouncedModelChanged)
    Q_PROPERTY(std::optional<pellox::ReasoningEffort> currentEffort READ currentEffort WRITE setCurrentEffort NOTIFY currentEffortChanged)
    Q_PROPERTY(std::optional<pellox::ModelTier> peakTierUsed READ peakTierUsed WRITE setPeakTierUsed NOTIFY peakTierUsedChanged)
    Q_PROPERTY(std::optional<pellox::Usage> lastUsage READ lastUsage WRITE setLastUsage NOTIFY lastUsageChanged)
    Q_PROPERTY(std::optional<QString> lastUsageModel READ lastUsageModel WRITE setLastUsageModel NOTIFY lastUsageModelChanged)
    Q_PROPERTY(qint64 turnPromptTokens READ turnPromptTokens WRITE setTurnPromptTokens NOTIFY turnPromptTokensChanged)
    Q_PROPERTY(qint64 turnCompletionTokens READ turnCompletionTokens WRITE setTurnCompletionTokens NOTIFY turnCompletionTokensChanged)
    Q_PROPERTY(qint64 turnSteps READ turnSteps WRITE setTurnSteps NOTIFY turnStepsChanged)
    Q_PROPERTY(qint64 turnCachedTokens READ turnCachedTokens WRITE setTurnCachedTokens NOTIFY turnCachedTokensChanged)
    Q_PROPERTY(bool turnHasCacheInfo READ turnHasCacheInfo WRITE setTurnHasCacheInfo NOTIFY turnHasCacheInfoChanged)
    Q_PROPERTY(double turnCostUSD READ turnCostUSD WRITE setTurnCostUSD NOTIFY turnCostUSDChanged)
    Q_PROPERTY(qint64 turnSubagentPromptTokens READ turnSubagentPromptTokens WRITE setTurnSubagentPromptTokens NOTIFY turnSubagentPromptTokensChanged)
    Q_PROPERTY(qint64 turnSubagentCompletionTokens READ turnSubagentCompletionTokens WRITE setTurnSubagentCompletionTokens NOTIFY turnSubagentCompletionTokensChanged)
    Q_PROPERTY(QUuid sessionID READ sessionID WRITE setSessionID NOTIFY sessionIDChanged)
    Q_PROPERTY(QDateTime createdAt READ createdAt WRITE setCreatedAt NOTIFY createdAtChanged)
    Q_PROPERTY(bool archived READ archived WRITE setArchived NOTIFY archivedChanged)
    Q_PROPERTY(pellox::TaskHandlePtr nudgeTask READ nudgeTask WRITE setNudgeTask NOTIFY nudgeTaskChanged)
    Q_PROPERTY(bool sandboxDisabled READ sandboxDisabled WRITE setSandboxDisabled NOTIFY sandboxDisabledChanged)
    Q_PROPERTY(bool allowOutsideRoot READ allowOutsideRoot WRITE setAllowOutsideRoot NOTIFY allowOutsideRootChanged)
    Q_PROPERTY(pellox::TaskHandlePtr externalRunTask READ externalRunTask WRITE setExternalRunTask NOTIFY externalRunTaskChanged)
    Q_PROPERTY(std::optional<QUrl> workspaceMovedFrom READ workspaceMovedFrom WRITE setWorkspaceMovedFrom NOTIFY workspaceMovedFromChanged)
    Q_PROPERTY(pellox::TaskHandlePtr notebookPersistTask READ notebookPersistTask WRITE setNotebookPersistTask NOTIFY notebookPersistTaskChanged)

public:
    // `cwd` is the working folder, `home` the repository when the session
    // starts inside a worktree, `base` the base branch. `store` is the
    // application's one session store (none: the session is never saved).
    AgentViewModel(QUrl cwd, std::optional<QUrl> home = std::nullopt, std::optional<QString> base = std::nullopt,
                   std::shared_ptr<AsyncFileStore> store = sharedStore(), QObject *parent = nullptr);
    ~AgentViewModel() override;

    // The store of the per-user session folder, shared by the workspace model
    // and every session; opened on first use, none while it cannot be.
    static std::shared_ptr<AsyncFileStore> sharedStore();

    // The entry standing for automatic model choice, then every catalog model.
    static const ModelInfo &autoModel();
    static const QList<ModelInfo> &models();
    // Every live view model, in no order; none is kept alive by this.
    static QList<AgentViewModel *> liveInstances();

    const QUuid &id() const { return m_id; }
    const std::shared_ptr<AsyncFileStore> &store() const { return m_store; }
    ArtifactsWebViewHolder &artifactsWeb() { return m_artifactsWeb; }

    // The rows, changed only through the model's operations.
    TranscriptModel *transcript() const { return m_transcript; }
    const QList<pellox::Attachment> &attachments() const { return m_attachments; }
    void setAttachments(QList<pellox::Attachment> value);
    const std::optional<pellox::Activity> &currentToolActivity() const { return m_currentToolActivity; }
    void setCurrentToolActivity(std::optional<pellox::Activity> value);
    const QList<pellox::StreamDelta> &streamDeltas() const { return m_streamDeltas; }
    void setStreamDeltas(QList<pellox::StreamDelta> value);
    const std::optional<pellox::PendingTurn> &lastTurn() const { return m_lastTurn; }
    void setLastTurn(std::optional<pellox::PendingTurn> value);
    // The file touches and the edit log live in the session's EditTracking;
    // these read through it and notify on its signals.
    const QList<pellox::EditLogEntry> &editLog() const;
    void setEditLog(QList<pellox::EditLogEntry> value);
    const QHash<QString, pellox::FileTouch> &touchedFiles() const;
    const std::optional<QString> &currentFile() const;
    const QHash<QString, qint64> &fileVersions() const;
    const QHash<QString, QSet<qint64>> &changedLines() const;
    pellox::EditTracking &editTracking() { return *m_editTracking; }
    const QString &input() const { return m_input; }
    void setInput(QString value);
    const bool &isRunning() const { return m_isRunning; }
    void setIsRunning(bool value);
    const std::optional<QDateTime> &runStartedAt() const { return m_runStartedAt; }
    void setRunStartedAt(std::optional<QDateTime> value);
    const pellox::ApprovalPolicy &approvalPolicy() const { return m_approvalPolicy; }
    void setApprovalPolicy(pellox::ApprovalPolicy value);
    const QSet<QString> &userExemptedTools() const { return m_userExemptedTools; }
    void setUserExemptedTools(QSet<QString> value);
    const QMap<QString, qint64> &criticalPromptCounts() const { return m_criticalPromptCounts; }
    void setCriticalPromptCounts(QMap<QString, qint64> value);
    const QString &model() const { return m_model; }
    void setModel(QString value);
    const pellox::Backend &backend() const { return m_backend; }
    void setBackend(pellox::Backend value);
    const std::optional<pellox::ReasoningEffort> &reasoningEffort() const { return m_reasoningEffort; }
    void setReasoningEffort(std::optional<pellox::ReasoningEffort> value);
    const bool &isHydratingModel() const { return m_isHydratingModel; }
    void setIsHydratingModel(bool value);
    const QString &status() const { return m_status; }
    void setStatus(QString value);
    const QString &workingMessage() const { return m_workingMessage; }
    void setWorkingMessage(QString value);
    const QString &composerPlaceholder() const { return m_composerPlaceholder; }
    void setComposerPlaceholder(QString value);
    const std::optional<pellox::ApprovalRequest> &pendingApproval() const { return m_pendingApproval; }
    void setPendingApproval(std::optional<pellox::ApprovalRequest> value);
    const QList<pellox::UserQuestion> &pendingQuestions() const { return m_pendingQuestions; }
    void setPendingQuestions(QList<pellox::UserQuestion> value);
    const QSet<QUuid> &collapsedActivities() const { return m_collapsedActivities; }
    void setCollapsedActivities(QSet<QUuid> value);
    const QSet<QUuid> &expandedSteps() const { return m_expandedSteps; }
    void setExpandedSteps(QSet<QUuid> value);
    const bool &reasoningExpanded() const { return m_reasoningExpanded; }
    void setReasoningExpanded(bool value);
    const QList<pellox::SessionSummary> &sessions() const { return m_sessions; }
    void setSessions(QList<pellox::SessionSummary> value);
    const QList<pellox::SessionSummary> &archivedSessions() const { return m_archivedSessions; }
    void setArchivedSessions(QList<pellox::SessionSummary> value);
    const QString &sessionTitle() const { return m_sessionTitle; }
    void setSessionTitle(QString value);
    const QStringList &sessionTags() const { return m_sessionTags; }
    void setSessionTags(QStringList value);
    const QStringList &sessionSkills() const { return m_sessionSkills; }
    void setSessionSkills(QStringList value);
    const QUrl &workingDirectory() const { return m_workingDirectory; }
    void setWorkingDirectory(QUrl value);
    const std::optional<QUrl> &repoHome() const { return m_repoHome; }
    void setRepoHome(std::optional<QUrl> value);
    const std::optional<QString> &baseBranch() const { return m_baseBranch; }
    void setBaseBranch(std::optional<QString> value);
    const std::optional<QString> &persistedPRBranch() const { return m_persistedPRBranch; }
    void setPersistedPRBranch(std::optional<QString> value);
    const std::optional<QString> &persistedPROpenURL() const { return m_persistedPROpenURL; }
    void setPersistedPROpenURL(std::optional<QString> value);
    const std::optional<QString> &persistedPRStatus() const { return m_persistedPRStatus; }
    void setPersistedPRStatus(std::optional<QString> value);
    const std::optional<pellox::PRState> &prState() const { return m_prState; }
    void setPrState(std::optional<pellox::PRState> value);
    const bool &isCreatingPR() const { return m_isCreatingPR; }
    void setIsCreatingPR(bool value);
    const pellox::NoticeCallback &onNotice() const { return m_onNotice; }
    void setOnNotice(pellox::NoticeCallback value);
    const pellox::IsolationCallback &onIsolateWorktree() const { return m_onIsolateWorktree; }
    void setOnIsolateWorktree(pellox::IsolationCallback value);
    const bool &wantsLazyIsolation() const { return m_wantsLazyIsolation; }
    void setWantsLazyIsolation(bool value);
    const pellox::IsolationCallback &onLazyIsolate() const { return m_onLazyIsolate; }
    void setOnLazyIsolate(pellox::IsolationCallback value);
    const pellox::TaskHandlePtr &isolationTask() const { return m_isolationTask; }
    void setIsolationTask(pellox::TaskHandlePtr value);
    const pellox::TurnCompleteCallback &onTurnComplete() const { return m_onTurnComplete; }
    void setOnTurnComplete(pellox::TurnCompleteCallback value);
    const std::optional<pellox::BoardRef> &boardRef() const { return m_boardRef; }
    void setBoardRef(std::optional<pellox::BoardRef> value);
    const pellox::TextCallback &routingHint() const { return m_routingHint; }
    void setRoutingHint(pellox::TextCallback value);
    const pellox::TierCallback &delegatedComplexityTier() const { return m_delegatedComplexityTier; }
    void setDelegatedComplexityTier(pellox::TierCallback value);
    const pellox::BoardOpHandler &boardHandler() const { return m_boardHandler; }
    void setBoardHandler(pellox::BoardOpHandler value);
    const std::shared_ptr<pellox::FileSessionLog> &sessionLog() const { return m_sessionLog; }
    void setSessionLog(std::shared_ptr<pellox::FileSessionLog> value);
    const bool &providerOrderPromoted() const { return m_providerOrderPromoted; }
    void setProviderOrderPromoted(bool value);
    const pellox::TextCallback &boardFraming() const { return m_boardFraming; }
    void setBoardFraming(pellox::TextCallback value);
    const pellox::TextCallback &boardTurnContext() const { return m_boardTurnContext; }
    void setBoardTurnContext(pellox::TextCallback value);
    const pellox::ApprovalCallback &onNeedsApproval() const { return m_onNeedsApproval; }
    void setOnNeedsApproval(pellox::ApprovalCallback value);
    const pellox::NoticeCallback &onNeedsInput() const { return m_onNeedsInput; }
    void setOnNeedsInput(pellox::NoticeCallback value);
    const QList<QUrl> &referenceDirectories() const { return m_referenceDirectories; }
    void setReferenceDirectories(QList<QUrl> value);
    const pellox::Notebook &notebook() const { return m_notebook; }
    void setNotebook(pellox::Notebook value);
    const bool &showArtifacts() const { return m_showArtifacts; }
    void setShowArtifacts(bool value);
    const bool &showFiles() const { return m_showFiles; }
    void setShowFiles(bool value);
    const bool &showSkills() const { return m_showSkills; }
    void setShowSkills(bool value);
    const bool &showNotebook() const { return m_showNotebook; }
    void setShowNotebook(bool value);
    const std::optional<QUrl> &fullScreenFile() const { return m_fullScreenFile; }
    void setFullScreenFile(std::optional<QUrl> value);
    const std::optional<QUuid> &fullScreenCell() const { return m_fullScreenCell; }
    void setFullScreenCell(std::optional<QUuid> value);
    const std::optional<QUuid> &rerunningCell() const { return m_rerunningCell; }
    void setRerunningCell(std::optional<QUuid> value);
    const QSet<QUuid> &runErrored() const { return m_runErrored; }
    void setRunErrored(QSet<QUuid> value);
    const pellox::VoidCallback &onArtifactsChange() const { return m_onArtifactsChange; }
    void setOnArtifactsChange(pellox::VoidCallback value);
    const std::optional<pellox::StoppedTurnReport::Snapshot> &pendingStopSnapshot() const { return m_pendingStopSnapshot; }
    void setPendingStopSnapshot(std::optional<pellox::StoppedTurnReport::Snapshot> value);
    // The open rows and the streamed text's flags live in the transcript
    // writer; these read through it and notify on its signals.
    const std::optional<qint64> &assistantIndex() const { return m_transcriptWriter->assistantIndex(); }
    void setAssistantIndex(std::optional<qint64> value);
    const bool &assistantSuppressed() const { return m_transcriptWriter->assistantSuppressed(); }
    void setAssistantSuppressed(bool value);
    const bool &madeProgress() const { return m_madeProgress; }
    void setMadeProgress(bool value);
    const std::optional<qint64> &activityIndex() const { return m_transcriptWriter->activityIndex(); }
    void setActivityIndex(std::optional<qint64> value);
    const std::optional<qint64> &reasoningIndex() const { return m_transcriptWriter->reasoningIndex(); }
    void setReasoningIndex(std::optional<qint64> value);
    const bool &reasoningBurstOpen() const { return m_transcriptWriter->reasoningBurstOpen(); }
    void setReasoningBurstOpen(bool value);
    const pellox::TaskHandlePtr &streamFlushTask() const { return m_streamFlushTask; }
    void setStreamFlushTask(pellox::TaskHandlePtr value);
    const QList<pellox::ChatMessage> &history() const { return m_history; }
    void setHistory(QList<pellox::ChatMessage> value);
    const bool &lastTurnErrored() const { return m_lastTurnErrored; }
    void setLastTurnErrored(bool value);
    const std::optional<QString> &lastErrorMessage() const { return m_lastErrorMessage; }
    void setLastErrorMessage(std::optional<QString> value);
    const std::shared_ptr<pellox::PythonKernel> &kernel() const { return m_kernel; }
    void setKernel(std::shared_ptr<pellox::PythonKernel> value);
    const std::shared_ptr<pellox::BrowserSession> &browser() const { return m_browser; }
    void setBrowser(std::shared_ptr<pellox::BrowserSession> value);
    const std::optional<bool> &browserVisible() const { return m_browserVisible; }
    void setBrowserVisible(std::optional<bool> value);
    const int &browserCDPPort() const { return m_browserCDPPort; }
    void setBrowserCDPPort(int value);
    const bool &browserVisibleOverride() const { return m_browserVisibleOverride; }
    void setBrowserVisibleOverride(bool value);
    const std::shared_ptr<pellox::Agent> &currentAgent() const { return m_currentAgent; }
    void setCurrentAgent(std::shared_ptr<pellox::Agent> value);
    const std::optional<QUuid> &dispatchCardID() const { return m_dispatchCardID; }
    void setDispatchCardID(std::optional<QUuid> value);
    const std::optional<QUuid> &subagentCellID() const { return m_subagentCellID; }
    void setSubagentCellID(std::optional<QUuid> value);
    const QStringList &shownInstructionFiles() const { return m_shownInstructionFiles; }
    void setShownInstructionFiles(QStringList value);
    const QStringList &shownSubagents() const { return m_shownSubagents; }
    void setShownSubagents(QStringList value);
    const QList<pellox::SubagentDefinition> &availableSubagents() const { return m_availableSubagents; }
    void setAvailableSubagents(QList<pellox::SubagentDefinition> value);
    const QList<pellox::SkillDefinition> &availableSkills() const { return m_availableSkills; }
    // Skill files found but not read (invalid UTF-8, too large, not a regular
    // file): shown with the reason, never offered.
    const QList<pellox::SkillCatalog::UnreadableSkill> &unreadableSkills() const { return m_unreadableSkills; }
    void setUnreadableSkills(QList<pellox::SkillCatalog::UnreadableSkill> value);
    void setAvailableSkills(QList<pellox::SkillDefinition> value);
    const QList<pellox::SkillCatalog::SkillUpdate> &skillUpdates() const { return m_skillUpdates; }
    void setSkillUpdates(QList<pellox::SkillCatalog::SkillUpdate> value);
    const QSet<QString> &mergingSkills() const { return m_mergingSkills; }
    void setMergingSkills(QSet<QString> value);
    const QMap<QString, QString> &skillMergeNotes() const { return m_skillMergeNotes; }
    void setSkillMergeNotes(QMap<QString, QString> value);
    const QString &lastAnnouncedModel() const { return m_lastAnnouncedModel; }
    void setLastAnnouncedModel(QString value);
    const std::optional<pellox::ReasoningEffort> &currentEffort() const { return m_currentEffort; }
    void setCurrentEffort(std::optional<pellox::ReasoningEffort> value);
    const std::optional<pellox::ModelTier> &peakTierUsed() const { return m_peakTierUsed; }
    void setPeakTierUsed(std::optional<pellox::ModelTier> value);
    const std::optional<pellox::Usage> &lastUsage() const { return m_lastUsage; }
    void setLastUsage(std::optional<pellox::Usage> value);
    const std::optional<QString> &lastUsageModel() const { return m_lastUsageModel; }
    void setLastUsageModel(std::optional<QString> value);
    const qint64 &turnPromptTokens() const { return m_turnPromptTokens; }
    void setTurnPromptTokens(qint64 value);
    const qint64 &turnCompletionTokens() const { return m_turnCompletionTokens; }
    void setTurnCompletionTokens(qint64 value);
    const qint64 &turnSteps() const { return m_turnSteps; }
    void setTurnSteps(qint64 value);
    const qint64 &turnCachedTokens() const { return m_turnCachedTokens; }
    void setTurnCachedTokens(qint64 value);
    const bool &turnHasCacheInfo() const { return m_turnHasCacheInfo; }
    void setTurnHasCacheInfo(bool value);
    const double &turnCostUSD() const { return m_turnCostUSD; }
    void setTurnCostUSD(double value);
    const qint64 &turnSubagentPromptTokens() const { return m_turnSubagentPromptTokens; }
    void setTurnSubagentPromptTokens(qint64 value);
    const qint64 &turnSubagentCompletionTokens() const { return m_turnSubagentCompletionTokens; }
    void setTurnSubagentCompletionTokens(qint64 value);
    const QUuid &sessionID() const { return m_sessionID; }
    void setSessionID(QUuid value);
    const QDateTime &createdAt() const { return m_createdAt; }
    void setCreatedAt(QDateTime value);
    const bool &archived() const { return m_archived; }
    void setArchived(bool value);
    const pellox::TaskHandlePtr &nudgeTask() const { return m_nudgeTask; }
    void setNudgeTask(pellox::TaskHandlePtr value);
    const bool &sandboxDisabled() const { return m_sandboxDisabled; }
    void setSandboxDisabled(bool value);
    const bool &allowOutsideRoot() const { return m_allowOutsideRoot; }
    void setAllowOutsideRoot(bool value);
    const pellox::TaskHandlePtr &externalRunTask() const { return m_externalRunTask; }
    void setExternalRunTask(pellox::TaskHandlePtr value);
    const std::optional<QUrl> &workspaceMovedFrom() const { return m_workspaceMovedFrom; }
    void setWorkspaceMovedFrom(std::optional<QUrl> value);
    const pellox::TaskHandlePtr &notebookPersistTask() const { return m_notebookPersistTask; }
    void setNotebookPersistTask(pellox::TaskHandlePtr value);

    // Parked answers of the running turn; assigning always notifies.
    std::optional<OneShot<bool>::Answer> &approvalContinuation() { return m_approvalContinuation; }
    void setApprovalContinuation(std::optional<OneShot<bool>::Answer> value);
    std::optional<OneShot<QList<UserAnswer>>::Answer> &questionContinuation() { return m_questionContinuation; }
    void setQuestionContinuation(std::optional<OneShot<QList<UserAnswer>>::Answer> value);

    // The token of the local credential proxy for this session, made on first use.
    const QString &credentialProxyToken();

    // One in-place change each: removes the id when present, else inserts it.
    Q_INVOKABLE void toggleActivity(const QUuid &id);
    Q_INVOKABLE void toggleStep(const QUuid &id);

    // The back-end's API key: the keyring item when there is one (also an
    // empty one), else the key its variable held at start, else "". The
    // keyring is read off the GUI thread.
    static QCoro::Task<QString> apiKey(Backend backend);
    // The stored policy, migrating the older boolean setting once.
    static ApprovalPolicy loadApprovalPolicy();

    // The user means to start a turn: starts the lazy worktree isolation when
    // it is due, at most once.
    void noteTurnIntent();
    // The DevTools port of this session's visible browser, from `sessionID`.
    void recomputeBrowserCDPPort();

    // Saves the whole session through the store, then (unless `skipRefresh`)
    // reloads the session lists. Never fails; a failed save is logged.
    QCoro::Task<> persist(bool skipRefresh = false);
    // The record persist saves, as of now (updatedAt is the current time).
    PersistedSession persistedSession() const;
    // The top-level members of the loaded session file that this version does
    // not know; saved back unchanged.
    const QJsonObject &unknownStoredMembers() const { return m_unknownStoredMembers; }
    void setUnknownStoredMembers(QJsonObject members) { m_unknownStoredMembers = std::move(members); }

    // Rebuilds `status` from the turn counters; statusHelp explains them.
    void refreshUsageStatus();
    TurnCounters turnCounters() const;
    QString statusHelp() const;
    // Not running, no history, no last turn.
    bool isBlank() const;

    // What the session is doing, at a glance (the session rows, the tray,
    // the drawer, the board cards), computed from the state above.
    LiveStatus liveStatus() const;
    QString lastActivity() const;
    int artifactCount() const;
    Activity activity() const;
    std::optional<TranscriptItem> currentActivityItem() const;
    std::optional<TranscriptItem> currentTodosItem() const;
    std::optional<QString> currentReasoningText() const;
    std::optional<QString> streamingAssistantText() const;
    bool isStreamingAssistant() const;
    bool isStreamingAssistantItem(const QUuid &id) const;
    // Raises peakTierUsed to the tier of `model` (the turn calls it).
    void notePeakTier(const QString &model);
    static QString formatTokenCount(qint64 count) { return pellox::formatTokenCount(count); }
    static QString elapsedLabel(const QDateTime &since) { return pellox::elapsedLabel(since); }
    static QString usageSummary(const UsageStats &stats) { return pellox::usageSummary(stats); }

    // File touches, the edit log, undo and the user's saves (EditTracking).
    QString absoluteWorkspacePath(const QString &path) const;
    static std::optional<QString> jsonPath(const QString &args);
    void trackToolRead(const QString &name, const QString &args);
    void trackEdit(const ChangePreview &preview, const QList<LineDiff::Line> &diff);
    void recordEdit(const ChangePreview &preview, EditLogEntry::Author author, const std::optional<QString> &note,
                    const QList<EditHunk> &diff);
    static std::optional<std::pair<QString, QString>> parseMoveArgs(const std::optional<QString> &args);
    void appendEditLog(EditLogEntry entry);
    void markArtifactEdited(const QString &path, const std::optional<QString> &content, EditLogEntry::Author by);
    QCoro::Task<QString> performUndo(UndoRequest request);
    static const QSet<QString> &editableExtensions();
    static bool isEditable(const QUrl &url);
    SaveOutcome saveUserEdit(const QString &path, qint64 baseVersion, const QString &newContent,
                             const std::optional<QString> &startedFrom = std::nullopt);
    std::optional<QString> lastEditor(const QString &path) const;
    std::optional<QUrl> fileURL(const Cell &cell) const;

    // The small routines the turn, the command menu and the views call (SessionSupport).
    static QString composedMessage(const QString &text, const QList<Attachment> &attachments)
    {
        return SessionSupport::composedMessage(text, attachments);
    }
    static std::optional<QByteArray> thumbnail(const QByteArray &from, int maxPixel)
    {
        return SessionSupport::thumbnail(from, maxPixel);
    }
    // The session's browser driver for the requested visibility; starts no process.
    std::shared_ptr<BrowserSession> ensureBrowser(bool visible);
    static std::optional<QString> extractCode(const QString &args) { return SessionSupport::extractCode(args); }
    static std::optional<WriteArgs> extractWrite(const QString &args) { return SessionSupport::extractWrite(args); }
    static QString commandSummary(const QString &name, const QString &args)
    {
        return SessionSupport::commandSummary(name, args);
    }
    // The composer takes the chosen command; one without an argument is sent at once.
    void selectCommand(const SlashCommand &command);
    void autocompleteCommand(const SlashCommand &command);
    // The fix tip for a failed pull-request creation, after probing git and gh.
    static QCoro::Task<QString> devToolFixTip(DevToolCheck check = {})
    {
        return SessionSupport::devToolFixTip(std::move(check));
    }
    static QString shortModelName(const QString &model) { return SessionSupport::shortModelName(model); }
    static bool anotherSessionIsMidTurn(const AgentViewModel *besides)
    {
        return SessionSupport::anotherSessionIsMidTurn(liveInstances(), besides);
    }

    // Folder and worktree.
    QUrl homeDirectory() const;
    bool isIsolated() const;
    std::optional<QString> worktreeBranch() const;
    std::optional<QString> worktreeBase() const;
    // The branch whose pull request the session follows.
    std::optional<QString> sessionBranch() const;
    // `prState` from the persisted pull-request copies, as a loaded session shows it.
    void seedPRStateFromPersisted();

    // Session lists, sub-agents and greeting.
    QCoro::Task<> refreshSessions();
    // Set by an owner that keeps `sessions` and `archivedSessions` current
    // itself (the workspace model): the session then does not list the store
    // when it starts.
    bool sessionListsSupplied() const { return m_sessionListsSupplied; }
    void setSessionListsSupplied(bool supplied) { m_sessionListsSupplied = supplied; }
    void refreshSubagents();
    // The sub-agents the catalog finds for the workspace `root`, each file it
    // leaves out logged with why: the one scan of the refresh and of every
    // turn. Runs on the caller's thread.
    static QList<SubagentDefinition> scanSubagents(const QString &root);
    // Saves the notebook and its switch after the save delay (the chat/notebook switch).
    void scheduleNotebookPersist();
    void greet();

    // Sending what the composer holds, and starting a turn.
    QCoro::Task<> submit();
    QCoro::Task<bool> ensureModelReady();
    void launchTurn(QString displayBody, QString agentMessage, QString titleSeed, QList<Attachment> attachments,
                    QStringList images, QSet<Modality> required);
    void handleCommand(const QString &text);
    void askLiveStatus(const QString &question);

    // Stopping and archiving (the turn execution's).
    // Stops a running turn: its pending approval and question, an external
    // run, the agent and the Python kernel. Nothing when idle.
    void cancelTurn();
    // Marks the session archived, stops its turn, closes its browser driver
    // and saves it without reloading its own lists.
    QCoro::Task<> archive();
    // Returns once the last turn started here (built-in or external) has
    // ended, its save and its host's report included; at once when none runs.
    QCoro::Task<> turnEnded();
    // The worktree folders the running turn holds for its sub-agents and
    // external agents; the workspace's prune leaves them alone.
    QStringList retainedWorktreeFolders() const;
    // Set by the turn while it holds worktrees for its sub-agents and external agents.
    void setRetainedWorktreeFolders(QStringList folders) { m_retainedWorktreeFolders = std::move(folders); }

    // Loading and showing stored sessions, moving, and answers from a
    // notification (the session commands').
    // Reads the stored session `id` through the session's store and hydrates
    // from it; nothing without a store or a file. A file that does not load
    // sets `loadFailure` and leaves the session showing nothing of it.
    QCoro::Task<> load(QUuid id);
    QCoro::Task<> hydrate(PersistedSession session);
    // Why the stored session shown here did not load: its file and the
    // reason. While set, the session sends nothing and saves nothing, so the
    // file stays as it is; a load that succeeds clears it.
    struct LoadFailure {
        QString path{};
        QString reason{};
        friend bool operator==(const LoadFailure &, const LoadFailure &) = default;
    };
    const std::optional<LoadFailure> &loadFailure() const { return m_loadFailure; }
    void setLoadFailure(std::optional<LoadFailure> failure);
    // Loads the stored session again (after the user mended its file).
    QCoro::Task<> retryLoad();
    // Whether the stored session shown was written by a newer version of
    // Pellox: it is open read-only, so it sends, starts and saves nothing and
    // its file stays as that version wrote it.
    bool isReadOnly() const { return m_isReadOnly; }
    // Why the last save of this session failed, until a save succeeds. A
    // failed save is tried again on the next change, after
    // `saveRetryInterval`, and by retrySave() ("Try Again").
    const std::optional<QString> &saveFailure() const { return m_saveFailure; }
    QCoro::Task<> retrySave();
    // The pasted texts whose file could not be written yet, one line each
    // naming the paste, the session and why, as Quit lists them. Each is
    // written again before every save (the session's retries included), and
    // leaves the list once it is written.
    QStringList unsavedPastes() const;
    // A deleted session: Quit saves nothing of it (it would make its files again).
    void forgoSaveAtQuit();
    // A paste of this session's whose file could not be written (`failure`).
    void keepUnwrittenPaste(const QUuid &session, QString fileName, QString shownName, QString text, QString failure);
    std::chrono::milliseconds saveRetryInterval() const { return m_saveRetryInterval; }
    void setSaveRetryInterval(std::chrono::milliseconds interval) { m_saveRetryInterval = interval; }
    // Shows a listed session before it has loaded.
    void prefill(const SessionSummary &row);
    // Makes `folder` the working folder after a move, remembering the old one
    // for the next turn, and saves.
    void relocate(const QUrl &folder);
    void migrateToWorktree(const QUrl &path, const QUrl &home, const QString &base);
    // The session's row as of now.
    SessionSummary summary() const;
    // Answers the pending approval `requestID` (nothing for another id).
    void resolveApprovalFromNotification(const QUuid &requestID, bool approved, bool allowAll);
    // Answers the pending approval, as the approval bar's buttons do; nothing
    // when none waits. Allow-all also approves everything from now on and
    // exempts a critical request's tool, unless allowAllAllowsOneCall is set.
    void resolveApproval(bool approved, bool allowAll);
    // Ends the pending approval as denied, and the pending questions as skipped.
    void cancelPendingApproval();
    void cancelPendingQuestion();

    // A policy for this session only: the user's stored policy stays as it is.
    void setSessionOnlyApprovalPolicy(ApprovalPolicy policy);
    // When set, an allow-all answer allows the one call it answers and
    // exempts nothing (the install session asks before every command).
    bool allowAllAllowsOneCall() const { return m_allowAllAllowsOneCall; }
    void setAllowAllAllowsOneCall(bool value) { m_allowAllAllowsOneCall = value; }

    // Model, effort and provider of a turn.
    // The first stage of a turn: routes "auto", settles the effort, what
    // happens to images the model cannot see, and the provider, writing the
    // router's and the image's rows. None when the turn cannot start (its
    // error row is in and the session is idle again), or when the view model
    // holds another session by the time routing answers (nothing written).
    QCoro::Task<std::optional<TurnModelChoice>> chooseTurnModel(QString task, QString model,
                                                                QSet<Modality> required, QStringList images);
    // Where every cloud provider of this session's turns goes (the vendors' hosts unless set).
    const ProviderFactory::Environment &providerEnvironment() const { return m_providerEnvironment; }
    void setProviderEnvironment(ProviderFactory::Environment environment)
    {
        m_providerEnvironment = std::move(environment);
    }

    // Turn events into the transcript, tool steps and their traces.
    // Resets what one run of the agent keeps while its events arrive: its
    // model, the open tool call, the seen ends, the open rows and the
    // reasoning burst. Called before the run's first event.
    void beginTurnEvents(const QString &model);
    // Applies one event of the running turn, in stream order: buffered text
    // lands before the row any other event makes.
    // A tool result with file changes waits for their diffs, computed off the
    // GUI thread; the events after it wait behind it, so rows keep that order.
    void applySessionEvent(const SessionEvent &event);
    // Events wait behind a file change's diff still being computed.
    bool eventsWaiting() const { return m_diffPending; }
    // Resumes once no event waits behind a diff (at once when none does, and
    // when the view model goes first).
    QCoro::Task<> eventsApplied();
    // The turn's model as the events left it (an escalation replaces it).
    const QString &turnEventModel() const { return m_turnEventModel; }
    bool sawTurnComplete() const { return m_sawTurnComplete; }
    bool sawTurnError() const { return m_sawTurnError; }
    // The rows a turn writes and its conversation cells are the transcript
    // writer's (TurnTranscriptWriter): append, recordConversationCell,
    // appendToken, appendReasoning, finalizeAssistant, openRow and
    // ensureActivity forward to it.
    // Appends a row; touches no open row and saves nothing.
    void append(TranscriptItem item);
    // A markdown cell of the conversation; nothing for text that is blank.
    void recordConversationCell(const QString &role, const QString &text);
    // Streamed text waits at most 50 ms, then lands in one write per run of one kind.
    void enqueueStream(StreamDelta delta);
    void flushStream();
    void appendToken(const QString &text);
    void appendReasoning(const QString &text);
    void finalizeAssistant();
    void accountUsage(const Usage &usage);
    // The turn's open rows, found by the ids they were opened with; -1 when
    // none is open or its row is gone (it is closed then, and text for it
    // opens a fresh row).
    using OpenRow = TurnTranscriptWriter::OpenRow;
    qsizetype openRow(OpenRow which);
    // A tool call starting and its result: the step, and the result's
    // outputs, cells, change rows and edit-log entries.
    void handleToolCallStarted(const ToolCall &call);
    // `diffs` holds one diff per non-empty change preview, in their order.
    void handleToolResult(const ToolResult &result, const QList<std::shared_ptr<const LineDiff::CachedDiff>> &diffs);
    qsizetype ensureActivity();
    void startToolStep(const QString &name, const QString &args);
    void finishToolStep(const QString &result, bool isError);
    // Live output of the running tool step (the kernel's chunks).
    void streamToolOutput(const QString &text);
    void finishActivity();
    void recordArtifacts(const std::optional<ToolCall> &tool, const QList<Output> &outputs);
    // The change row of one file change; adds its diff cell.
    TranscriptItem diffItem(const ChangePreview &preview, const LineDiff::CachedDiff &diff);
    // The session's one plan row, made or updated.
    void updateTodos(const QList<TodoItem> &todos);
    // Stamps the cell, appends it to the notebook and tells the host.
    void appendCell(Cell cell);
    // The sub-agents card (filled in with the sub-agent progress).
    void beginSubagentCard();
    void finalizeSubagentCard();
    void noteSubagentProgress(const SubagentProgress &progress);

    // Approvals and questions.
    // What the turn's approver calls for a tool call that needs the user:
    // shows the request, or queues it behind the one shown (parallel
    // sub-agents share the approver); `answer` gets exactly one answer.
    void requestApproval(ApprovalRequest request, OneShot<bool>::Answer answer);
    // What the ask-the-user tool calls: shows the questions, or queues them
    // behind those shown; `answer` gets one answer per question.
    void requestAnswer(QList<UserQuestion> questions, OneShot<QList<UserAnswer>>::Answer answer);
    // The closures the turn hands to its agent and to the ask-the-user tool.
    // Once the view model is gone they answer by themselves: a denial, and a
    // cancelled answer for every question.
    // Agent::Approver, spelled out.
    std::function<void(ApprovalRequest request, OneShot<bool>::Answer answer)> approver();
    std::function<QCoro::Task<QList<UserAnswer>>(QList<UserQuestion>)> askUser();
    // Moves the session to the next policy and empties the exemptions; the
    // running turn follows from its next approval.
    void cycleApprovalPolicy();
    // Echoes the answers into the transcript and resumes the ask-the-user call.
    void resolveQuestions(QList<UserAnswer> answers);
    // The one-line digest of questions that the host's input-needed notice shows.
    static QString questionDigest(const QList<UserQuestion> &questions);

    // Turn assembly: tools, prompt and agent.
    // The second stage of a turn: the sandbox profile, credentials, kernel,
    // browser, the tools in their order and under their conditions, the
    // session log, the compactor, the catalogs with their rows, the system
    // prompt and the agent (in `currentAgent`), ready to run `task`. None when
    // the view model holds another session by the time the work off the GUI
    // thread answers (nothing written). `required` and `attachedImages` are
    // the turn's, before the model choice withheld any.
    QCoro::Task<std::optional<TurnAssembly>> assembleTurn(QString task, TurnModelChoice choice, ApprovalPolicy policy,
                                                          QSet<Modality> required, QStringList attachedImages);
    // `base` with the board's framing and the credential guidance (`credentialSections`).
    QString boardFramed(const QString &base, const QStringList &credentialSections) const;
    // The agent's conversation as the session keeps it: no image data.
    static QList<ChatMessage> cleanedHistory(QList<ChatMessage> messages);
    // An external run's progress as the sub-agents card takes it.
    static SubagentProgress adaptExternalProgress(const ExternalDispatchProgress &progress);
    // Where the media tools and the web search go (the vendors' unless set).
    const MediaEndpoints &mediaEndpoints() const { return m_mediaEndpoints; }
    void setMediaEndpoints(MediaEndpoints endpoints) { m_mediaEndpoints = std::move(endpoints); }
    const BrowseEngine::Options &searchEndpoints() const { return m_searchEndpoints; }
    void setSearchEndpoints(BrowseEngine::Options endpoints) { m_searchEndpoints = std::move(endpoints); }
    // Where the external command-line agents are looked for (the live search path unless set).
    void setExternalAgentEnv(ExternalAgentEnv env) { m_externalAgentEnv = std::move(env); }

    // Turn launch, end, stop and cancel.
    // The retry bar shows while this holds: idle, with a last turn that failed.
    bool canRetry() const;
    // The failed turn's error while the retry bar shows.
    std::optional<QString> lastErrorText() const;
    // Launches the last turn again unchanged; nothing while running or without one.
    void retry();
    // A turn whose shown text, agent message and title seed differ (a new
    // project's or a tool install's first turn); only the setup row when no model can run.
    QCoro::Task<> startProject(QString display, QString prompt, QString titleSeed);
    // A board card's instruction as a turn of this session; nothing while
    // running, for a blank instruction, or when no model can run.
    QCoro::Task<> runBoardInstruction(QString text);
    // A helper model's one-sentence acknowledgement of a first message, shown
    // only while the turn has made no visible progress.
    void launchAcknowledge(const QString &userPrompt);
    // The latest launched turn of the session the view model holds.
    TurnTicket currentTurn() const { return TurnTicket{m_sessionID, m_turnNumber}; }
    // Whether the view model still holds the session `turn` started in.
    bool holdsSessionOf(const TurnTicket &turn) const { return turn.sessionID == m_sessionID; }
    // Whether a launched turn may still write into the session: one that a
    // switch of sessions stopped may not, even while the switch is under way.
    bool turnMayWrite(const TurnTicket &turn) const
    {
        return holdsSessionOf(turn) && !(m_letGoTurn && *m_letGoTurn == turn);
    }
    // Runs a launched turn (the turn task calls it once any pending worktree
    // isolation has finished): model, assembly, events, and the end.
    QCoro::Task<> runAgent(QString task, QString model, ApprovalPolicy approvalPolicy, QSet<Modality> required,
                           QStringList images, TurnTicket turn);
    // The end of a turn once the agent's event stream has ended (`failure`:
    // how it failed): closes the turn's rows, takes the history back, removes
    // the writers' worktrees keeping unapplied work on branches, goes idle,
    // reports a stop, saves and tells the host. A turn whose session the view
    // model no longer holds writes nothing there: it only releases what it
    // held and tells the host it failed.
    QCoro::Task<> endTurn(TurnTicket turn, std::shared_ptr<Agent> agent, std::shared_ptr<WorktreeIsolation> isolation,
                          std::exception_ptr failure = {});
    // Snapshot, then cancel; nothing when idle. The turn ends through endTurn.
    void stop();
    StoppedTurnReport::Snapshot captureStopSnapshot() const;
    // Restarts the Python kernel when there is one; the kernel row either way.
    void restartKernel();
    // Drops the browser driver and waits for its shutdown; false without one.
    QCoro::Task<bool> tearDownBrowser();
    // Filled in by the titles and pull-request work.
    void generateSessionTitle(const QString &prompt, const QString &seed);
    QCoro::Task<> tagSession();
    QCoro::Task<> refreshPRState();

    // Saving and loading, notebook actions, worktree moves and pull requests (the session commands').
    // Resets the view model to a blank session (in `home` when given); saves nothing.
    void newSession(std::optional<QUrl> home = std::nullopt);
    // Act on a stored session by id, then reload the lists; nobody waits for them.
    void archive(const QUuid &id);
    void unarchive(const QUuid &id);
    void deleteSession(const QUuid &id);
    // The store step of a rename: writes `sessionTitle` into the stored
    // session's files in the background; failures are ignored.
    void storeRenamedTitle();
    // The notebook panel and a cell's collapse state; each schedules one
    // debounced save.
    void toggleNotebook();
    void toggleCellCollapsed(const QUuid &id);
    static bool isCellCollapsed(const Cell &cell);
    // The session's kernel, made (not started) when there is none.
    void ensureKernel();
    // Runs `source` as the code cell's new source; true when it ran without error.
    QCoro::Task<bool> rerunCodeCell(QUuid cellID, QString source, bool persistAfter);
    // Re-runs every non-blank code cell from the top through `cellID`, then saves once.
    QCoro::Task<> rerunCellsAbove(QUuid cellID);
    // The /worktree command: asks the host to isolate the session, reporting in the transcript.
    void isolateWorktree();
    // Starts a pull request for the session branch and reports the outcome as a notice.
    QCoro::Task<> createPullRequest();
    // "pellox: <title>", or "pellox: session changes" for an untitled session.
    QString commitMessageForPR() const;
    // Folders searched for git and gh before the search path (the workspace's).
    void setSearchPathPrefix(QStringList prefix) { m_searchPathPrefix = std::move(prefix); }
    const QStringList &searchPathPrefix() const { return m_searchPathPrefix; }
    // The clock of the notebook's debounced save (the system's unless set).
    void setClock(WorkspaceClock *clock) { m_clock = clock; }

    // Titles, tags and the diagnostic bundle (the session commands').
    // Sets the title (trimmed; nothing for a blank or unchanged one) and stores it.
    void rename(const QString &to);
    // What the tagger classifies: the title, the last six user messages and
    // the start of the last reply.
    QString taggingContent() const;
    // The /feedback command: progress and result as rows, the archive shown in the file manager.
    void makeFeedbackBundle(bool full);
    // Gathers the session's diagnostics and writes the bundle off the GUI
    // thread; the archive's path. Throws what FeedbackBundle::write throws.
    QCoro::Task<QString> writeDiagnosticBundle(bool full);
    QCoro::Task<FeedbackBundle::Input> makeFeedbackInput(bool full);
    // "current-session.txt": the session's structure, no content.
    QString currentSessionReport() const;

    // Slash commands, and the context, compaction and usage commands (the session commands').
    // The sixteen built-in commands in menu order; the aliases have no row.
    static const QList<SlashCommand> &commands();
    // One command per sub-agent definition whose name is no built-in's, in catalog order.
    QList<SlashCommand> subagentCommands() const;
    // What the command menu offers for the composer's text: the built-ins,
    // then the sub-agent commands, whose name starts with the typed word.
    QList<SlashCommand> commandSuggestions() const;

    // Composer attachments, the sandbox switch, the greeting, composer nudges and session skills.
    // Reads the picked files (`attach`) or a folder's source files
    // (`attachFolder`) on a worker thread; they join `attachments` in the
    // order picked once read.
    void attach(const QList<QUrl> &urls);
    void attachFolder(const QUrl &url);
    // A paste too long for the composer to take as text joins `attachments`
    // as "Pasted text.txt", holding what a picked text file of that size
    // would (its first `AttachmentReader::maxTextBytes`).
    void attachPastedText(const QString &text);
    void removeAttachment(const QUuid &id);
    // Whether picked files are still being read.
    bool isReadingAttachments() const { return !m_pendingAttachmentReads.empty(); }
    // Idle, with text or an attachment (follows input, isRunning and attachments).
    bool canSend() const;
    // Both sandbox flags off (follows their signals).
    bool isUnsandboxed() const { return m_sandboxDisabled && m_allowOutsideRoot; }
    // Switches both flags; switching off also makes the policy manual, for
    // the running turn too. The Python kernel is dropped and shut down in
    // the background: the next run starts one under the new setting.
    void setUnsandboxed(bool off);
    // Whether a key for the session's back-end exists: its start-up variable,
    // else the keyring item, looked up on a worker thread.
    QFuture<bool> hasConfiguredAPIKey() const;
    // True until the greeting row has its final hints (the key check answered).
    bool greetingPending() const { return m_greetingChecks > 0; }
    // Starts the placeholder rotation; nothing when it runs or a turn runs.
    void beginComposerNudges();
    // Stops it and empties the placeholder.
    void endComposerNudges();
    // Time between placeholder lines.
    static constexpr std::chrono::milliseconds defaultNudgeInterval{7000};
    void setNudgeInterval(std::chrono::milliseconds interval) { m_nudgeInterval = interval; }
    // The catalogs are read on a worker thread; this holds until the latest read is in.
    bool isRefreshingCatalogs() const { return m_catalogScansRunning > 0; }
    void refreshSkillUpdates();
    std::optional<SkillCatalog::SkillUpdate> skillUpdate(const QString &name) const;
    void useNewSkill(const SkillCatalog::SkillUpdate &update);
    void keepMineSkill(const SkillCatalog::SkillUpdate &update);
    // Merges with the helper model of the session's back-end and key, or
    // with `helper` when given.
    QCoro::Task<> mergeSkill(SkillCatalog::SkillUpdate update,
                             std::optional<ContextCompactor::HelperChoice> helper = std::nullopt);
    bool isSkillAttached(const QString &name) const;
    void toggleSkill(const QString &name);
    // The on-device model when it is ready, else the back-end's best
    // standard-tier model with a key, else none.
    static ContextCompactor::HelperChoice helperModel(const QString &apiKey, Backend backend,
                                                      const ProviderFactory::Environment &environment = {});

    // Sub-agent cards, external agent runs for board cards and live status.
    // Rewrites the mirror cell of the open sub-agents card (nothing without one).
    void syncSubagentCell(const QList<SubagentLane> &lanes, const QString &summary);
    using ExternalResultCallback = std::function<void(ExternalTurnOutcome)>;
    // A card's instruction for an external agent, run in this session; returns
    // at once. Nothing (and no `onResult`) for a blank instruction, while a
    // turn runs, or for the built-in agent. `onResult` gets the outcome once,
    // after the session is saved.
    void runExternalBoardInstruction(const QString &instruction, QueuedInstruction::Executor executor,
                                     std::optional<QString> framedTask, std::optional<QString> resumeSessionID,
                                     ExternalResultCallback onResult);
    // Closes an external run: its row, idle, save, `onResult`, then the host.
    QCoro::Task<> finishExternalTurn(ExternalTurnOutcome outcome, ExternalResultCallback onResult);
    // What the live-status helper is told of the session as of now.
    LiveStatusResponder::State buildLiveState() const;
    // The body of the row `id`; nothing once the row is gone.
    void setAside(const QUuid &id, const QString &text);

    // Provider ranking of the session's turns.
    // The book whose ranking the session's first turn promotes and refreshes
    // and whose orders its OpenRouter providers follow: the process's one
    // unless set. A book set here must outlive the refresh it starts.
    ProviderOrderBook &providerOrderBook() const;
    void setProviderOrderBook(ProviderOrderBook *book) { m_providerOrderBook = book; }
    // The environment a turn's cloud providers are made with: the one set,
    // with the book's OpenRouter orders unless it names its own.
    ProviderFactory::Environment turnProviderEnvironment() const;
    // The ranking refresh the session's first turn started (none before it);
    // the turn does not wait for it.
    const TaskHandlePtr &rankingRefresh() const { return m_rankingRefresh; }

Q_SIGNALS:
    void inputChanged();
    void isRunningChanged();
    void loadFailureChanged();
    void isReadOnlyChanged();
    void saveFailureChanged();
    void runStartedAtChanged();
    void approvalPolicyChanged();
    void userExemptedToolsChanged();
    void criticalPromptCountsChanged();
    void modelChanged();
    void backendChanged();
    void reasoningEffortChanged();
    void isHydratingModelChanged();
    void statusChanged();
    void workingMessageChanged();
    void composerPlaceholderChanged();
    void pendingApprovalChanged();
    void pendingQuestionsChanged();
    void collapsedActivitiesChanged();
    void expandedStepsChanged();
    void reasoningExpandedChanged();
    void sessionsChanged();
    void archivedSessionsChanged();
    void sessionTitleChanged();
    void sessionTagsChanged();
    void sessionSkillsChanged();
    void workingDirectoryChanged();
    void repoHomeChanged();
    void baseBranchChanged();
    void persistedPRBranchChanged();
    void persistedPROpenURLChanged();
    void persistedPRStatusChanged();
    void prStateChanged();
    void isCreatingPRChanged();
    void onNoticeChanged();
    void onIsolateWorktreeChanged();
    void wantsLazyIsolationChanged();
    void onLazyIsolateChanged();
    void isolationTaskChanged();
    void onTurnCompleteChanged();
    void boardRefChanged();
    void notebookChanged();
    void showArtifactsChanged();
    void showFilesChanged();
    void showSkillsChanged();
    void showNotebookChanged();
    void fullScreenFileChanged();
    void fullScreenCellChanged();
    void rerunningCellChanged();
    void runErroredChanged();
    void onArtifactsChangeChanged();
    void pendingStopSnapshotChanged();
    void assistantIndexChanged();
    void assistantSuppressedChanged();
    void madeProgressChanged();
    void activityIndexChanged();
    void reasoningIndexChanged();
    void reasoningBurstOpenChanged();
    void streamFlushTaskChanged();
    void historyChanged();
    void lastTurnErroredChanged();
    void lastErrorMessageChanged();
    void kernelChanged();
    void browserChanged();
    void browserVisibleChanged();
    void browserCDPPortChanged();
    void browserVisibleOverrideChanged();
    void currentAgentChanged();
    void dispatchCardIDChanged();
    void subagentCellIDChanged();
    void shownInstructionFilesChanged();
    void shownSubagentsChanged();
    void availableSubagentsChanged();
    void availableSkillsChanged();
    void unreadableSkillsChanged();
    void skillUpdatesChanged();
    void mergingSkillsChanged();
    void skillMergeNotesChanged();
    void lastAnnouncedModelChanged();
    void currentEffortChanged();
    void peakTierUsedChanged();
    void lastUsageChanged();
    void lastUsageModelChanged();
    void turnPromptTokensChanged();
    void turnCompletionTokensChanged();
    void turnStepsChanged();
    void turnCachedTokensChanged();
    void turnHasCacheInfoChanged();
    void turnCostUSDChanged();
    void turnSubagentPromptTokensChanged();
    void turnSubagentCompletionTokensChanged();
    void sessionIDChanged();
    void createdAtChanged();
    void archivedChanged();
    void nudgeTaskChanged();
    void sandboxDisabledChanged();
    void allowOutsideRootChanged();
    void externalRunTaskChanged();
    void workspaceMovedFromChanged();
    void notebookPersistTaskChanged();
    void attachmentsChanged();
    void currentToolActivityChanged();
    void streamDeltasChanged();
    void lastTurnChanged();
    void editLogChanged();
    void touchedFilesChanged();
    void currentFileChanged();
    void fileVersionsChanged();
    void changedLinesChanged();
    void approvalContinuationChanged();
    void questionContinuationChanged();

private:
    // Applies one event now; a tool result brings its computed diffs.
    void applyEventNow(const SessionEvent &event, const QList<std::shared_ptr<const LineDiff::CachedDiff>> &diffs);
    // The event's non-empty change previews, when it is a tool result whose rows show them.
    QList<ChangePreview> changePreviewsOf(const SessionEvent &event) const;
    static QCoro::Task<> diffThenApply(QPointer<AgentViewModel> self, SessionEvent event, QList<ChangePreview> previews);
    // The observation rule (Observed.h), then the property's signal.
    template<typename T>
    void assign(T &field, T value, void (AgentViewModel::*changed)())
    {
        if (assignObserved(field, std::move(value)))
            Q_EMIT(this->*changed)();
    }

    const QUuid m_id = QUuid::createUuid();
    const std::shared_ptr<AsyncFileStore> m_store;
    ArtifactsWebViewHolder m_artifactsWeb{};
    QString m_input{};
    bool m_isRunning{false};
    std::optional<LoadFailure> m_loadFailure{};
    bool m_isReadOnly = false;
    void setReadOnly(bool readOnly);
    std::optional<QString> m_saveFailure{};
    std::chrono::milliseconds m_saveRetryInterval{std::chrono::seconds(15)};
    QTimer *m_saveRetry = nullptr;
    void setSaveFailure(std::optional<QString> failure);
    struct UnwrittenPaste {
        QUuid session;
        QString fileName;
        QString shownName;
        QString text;
        QString failure;
    };
    QList<UnwrittenPaste> m_unwrittenPastes{};
    // Writes them; the first failure, if any.
    QCoro::Task<std::optional<QString>> writeUnwrittenPastes();
    // Rows were added since the last save began: Quit saves them.
    bool m_rowsSinceSave = false;
    void saveBeforeQuit();
    // Stop pressed while the turn was still being set up, before its agent
    // ran: the turn ends at the end of its set-up instead of starting.
    bool m_stopRequested{false};
    std::optional<QDateTime> m_runStartedAt{};
    pellox::ApprovalPolicy m_approvalPolicy{};
    QSet<QString> m_userExemptedTools{};
    QMap<QString, qint64> m_criticalPromptCounts{};
    QString m_model{};
    pellox::Backend m_backend{};
    std::optional<pellox::ReasoningEffort> m_reasoningEffort{};
    bool m_isHydratingModel{false};
    QString m_status{};
    QString m_workingMessage{};
    QString m_composerPlaceholder{};
    std::optional<pellox::ApprovalRequest> m_pendingApproval{};
    QList<pellox::UserQuestion> m_pendingQuestions{};
    QSet<QUuid> m_collapsedActivities{};
    QSet<QUuid> m_expandedSteps{};
    bool m_reasoningExpanded{true};
    QList<pellox::SessionSummary> m_sessions{};
    QList<pellox::SessionSummary> m_archivedSessions{};
    QString m_sessionTitle{QStringLiteral("New session")};
    QStringList m_sessionTags{};
    QStringList m_sessionSkills{};
    QUrl m_workingDirectory{};
    std::optional<QUrl> m_repoHome{};
    std::optional<QString> m_baseBranch{};
    std::optional<QString> m_persistedPRBranch{};
    std::optional<QString> m_persistedPROpenURL{};
    std::optional<QString> m_persistedPRStatus{};
    std::optional<pellox::PRState> m_prState{};
    bool m_isCreatingPR{false};
    pellox::NoticeCallback m_onNotice{};
    pellox::IsolationCallback m_onIsolateWorktree{};
    bool m_wantsLazyIsolation{false};
    pellox::IsolationCallback m_onLazyIsolate{};
    pellox::TaskHandlePtr m_isolationTask{};
    pellox::TurnCompleteCallback m_onTurnComplete{};
    std::optional<pellox::BoardRef> m_boardRef{};
    pellox::TextCallback m_routingHint{};
    pellox::TierCallback m_delegatedComplexityTier{};
    pellox::BoardOpHandler m_boardHandler{};
    std::shared_ptr<pellox::FileSessionLog> m_sessionLog{};
    bool m_providerOrderPromoted{false};
    pellox::TextCallback m_boardFraming{};
    pellox::TextCallback m_boardTurnContext{};
    pellox::ApprovalCallback m_onNeedsApproval{};
    pellox::NoticeCallback m_onNeedsInput{};
    QList<QUrl> m_referenceDirectories{};
    pellox::Notebook m_notebook{};
    bool m_showArtifacts{false};
    bool m_showFiles{false};
    bool m_showSkills{false};
    bool m_showNotebook{false};
    std::optional<QUrl> m_fullScreenFile{};
    std::optional<QUuid> m_fullScreenCell{};
    std::optional<QUuid> m_rerunningCell{};
    QSet<QUuid> m_runErrored{};
    pellox::VoidCallback m_onArtifactsChange{};
    std::optional<pellox::StoppedTurnReport::Snapshot> m_pendingStopSnapshot{};
    bool m_madeProgress{false};
    pellox::TaskHandlePtr m_streamFlushTask{};
    QList<pellox::ChatMessage> m_history{};
    bool m_lastTurnErrored{false};
    std::optional<QString> m_lastErrorMessage{};
    std::shared_ptr<pellox::PythonKernel> m_kernel{};
    std::shared_ptr<pellox::BrowserSession> m_browser{};
    std::optional<bool> m_browserVisible{};
    int m_browserCDPPort{9222};
    bool m_browserVisibleOverride{false};
    std::shared_ptr<pellox::Agent> m_currentAgent{};
    std::optional<QUuid> m_dispatchCardID{};
    std::optional<QUuid> m_subagentCellID{};
    QStringList m_shownInstructionFiles{};
    QStringList m_shownSubagents{};
    QList<pellox::SubagentDefinition> m_availableSubagents{};
    QList<pellox::SkillDefinition> m_availableSkills{};
    QList<pellox::SkillCatalog::UnreadableSkill> m_unreadableSkills{};
    QList<pellox::SkillCatalog::SkillUpdate> m_skillUpdates{};
    QSet<QString> m_mergingSkills{};
    QMap<QString, QString> m_skillMergeNotes{};
    QString m_lastAnnouncedModel{};
    std::optional<pellox::ReasoningEffort> m_currentEffort{};
    std::optional<pellox::ModelTier> m_peakTierUsed{};
    std::optional<pellox::Usage> m_lastUsage{};
    std::optional<QString> m_lastUsageModel{};
    qint64 m_turnPromptTokens{0};
    qint64 m_turnCompletionTokens{0};
    qint64 m_turnSteps{0};
    qint64 m_turnCachedTokens{0};
    bool m_turnHasCacheInfo{false};
    double m_turnCostUSD{0};
    qint64 m_turnSubagentPromptTokens{0};
    qint64 m_turnSubagentCompletionTokens{0};
    QUuid m_sessionID{};
    QDateTime m_createdAt{};
    bool m_archived{false};
    pellox::TaskHandlePtr m_nudgeTask{};
    bool m_sandboxDisabled{false};
    bool m_allowAllAllowsOneCall{false};
    bool m_sessionListsSupplied{false};
    QStringList m_retainedWorktreeFolders{};
    bool m_allowOutsideRoot{false};
    pellox::TaskHandlePtr m_externalRunTask{};
    std::optional<QUrl> m_workspaceMovedFrom{};
    pellox::TaskHandlePtr m_notebookPersistTask{};
    TranscriptModel *const m_transcript;
    TurnTranscriptWriter *const m_transcriptWriter;
    EditTracking *const m_editTracking;
    QList<pellox::Attachment> m_attachments{};
    std::optional<pellox::Activity> m_currentToolActivity{};
    QList<pellox::StreamDelta> m_streamDeltas{};
    std::optional<pellox::PendingTurn> m_lastTurn{};
    std::optional<OneShot<bool>::Answer> m_approvalContinuation{};
    std::optional<OneShot<QList<UserAnswer>>::Answer> m_questionContinuation{};
    QString m_credentialProxyToken{};
    QJsonObject m_unknownStoredMembers{};
    // Model, effort and provider of a turn.
    ProviderFactory::Environment m_providerEnvironment{};

    // Turn events into the transcript.
    QTimer *m_streamFlushTimer = nullptr;
    QString m_turnEventModel{};
    std::optional<ToolCall> m_openToolCall{};
    // One ordered queue of the turn's events: while a file change's diff is
    // computed, the events after it wait here.
    bool m_diffPending = false;
    std::deque<SessionEvent> m_waitingEvents{};
    std::vector<OneShot<bool>::Answer> m_eventsAppliedWaiters{};
    bool m_sawTurnComplete = false;
    bool m_sawTurnError = false;

    // Approval requests and question sets waiting behind the one shown.
    struct QueuedApproval {
        ApprovalRequest request;
        OneShot<bool>::Answer answer;
    };
    struct QueuedQuestions {
        QList<UserQuestion> questions;
        OneShot<QList<UserAnswer>>::Answer answer;
    };
    std::deque<QueuedApproval> m_queuedApprovals{};
    std::deque<QueuedQuestions> m_queuedQuestions{};
    void showApproval(ApprovalRequest request, OneShot<bool>::Answer answer);
    void showNextApproval();
    void showQuestions(QList<UserQuestion> questions, OneShot<QList<UserAnswer>>::Answer answer);
    void showNextQuestions();

    // Turn assembly.
    MediaEndpoints m_mediaEndpoints{};
    BrowseEngine::Options m_searchEndpoints{};
    std::optional<ExternalAgentEnv> m_externalAgentEnv{};
    // The key files of this session's turns, in a folder of its own; removed with the view model.
    std::shared_ptr<CredentialKeyFiles> m_credentialKeyFiles{};

    // Turn launch, end, stop and cancel.
    quint64 m_turnNumber = 0;
    // The running turn a switch of sessions stopped: its end writes nothing.
    std::optional<TurnTicket> m_letGoTurn{};
    // The last turn launched, up to its end's save and report.
    TaskHandlePtr m_turnTask{};
    // Set while a send checks its model, so one Return launches one turn.
    bool m_checkingModel = false;

    // Saving and loading, notebook actions, worktree moves and pull requests.
    // Loads run one at a time: a load waits for the one before it.
    QCoro::Task<bool> beginLoad();
    void endLoad();
    QCoro::Task<> hydrateLoaded(PersistedSession session);
    // Sets `kernel` to none and shuts the old one down in the background.
    void dropKernel();
    PullRequestService pullRequestService() const;
    struct PRText {
        QString commitMessage;
        std::optional<QString> title;
        std::optional<QString> body;
    };
    QCoro::Task<PRText> prText(PRState state, PullRequestService service);
    bool m_loading = false;
    std::deque<OneShot<bool>::Answer> m_loadWaiters{};
    CancelToken m_notebookPersistCancel{};
    WorkspaceClock *m_clock = nullptr;
    QStringList m_searchPathPrefix{};

    // Slash commands, and the context, compaction and usage commands.
    QString commandHelp() const;
    void handleBackendCommand(const QString &argument);
    void handleEffortCommand(const QString &argument);
    void handleSkillsCommand(const QString &argument);
    void handleSubagentCommand(const SubagentDefinition &definition, const QString &task);
    void handleTraceCommand(const QString &argument);
    void clearConversation();
    QCoro::Task<> showContext();
    QCoro::Task<QString> autoDefaultModel() const;
    QCoro::Task<> compactNow();
    void showUsage();

    // Composer attachments, the sandbox switch, the greeting, composer nudges and session skills.
    // Reads in the order started; each slot is filled when its read is done.
    std::deque<std::shared_ptr<std::optional<QList<Attachment>>>> m_pendingAttachmentReads{};
    void readAttachmentsInOrder(std::function<QList<Attachment>()> read);
    int m_greetingChecks = 0;
    std::chrono::milliseconds m_nudgeInterval = defaultNudgeInterval;
    NudgeStop m_nudgeStop{};
    int m_catalogScansRunning = 0;
    quint64 m_catalogScanNumber = 0;
    quint64 m_skillUpdatesScanNumber = 0;
    void applyMergeOutcome(const SkillCatalog::SkillUpdate &update, const std::optional<QString> &merged,
                           bool hadHelper);

    // Provider ranking of the session's turns.
    ProviderOrderBook *m_providerOrderBook = nullptr;
    TaskHandlePtr m_rankingRefresh{};
};

} // namespace pellox
