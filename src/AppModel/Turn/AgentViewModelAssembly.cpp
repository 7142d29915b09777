// The second stage of a turn on the session: what the turn is made of is read
// (off the GUI thread), the session's share is settled (kernel, browser, log,
// provider order, catalog rows), and TurnAssembler builds the agent and its
// tools, reaching back into the session through the callbacks made here.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/Agent.h"
#include "AgentCore/FileSessionLog.h"
#include "AppModel/Connections/MCPCoordinator.h"
#include "AppModel/Turn/TurnAssembler.h"
#include "AppModel/Turn/TurnAssembly.h"
#include "AppModel/Turn/TurnModelChoice.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "BrowserKit/BrowserSession.h"
#include "CredentialKit/CredentialKeyFiles.h"
#include "KernelKit/PythonKernel.h"
#include "ModelKit/MLXModel.h"
#include "ModelKit/MLXModelProvider.h"
#include "ModelKit/ProviderOrderBook.h"
#include "ModelKit/TextSanitizer.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

constexpr int onDeviceMaxTokens = 1024;
constexpr int semDataOnDeviceMaxTokens = 4096;
// 43200 seconds are 12 hours.
constexpr double rankingMaxAgeSeconds = 43200;

using Self = QPointer<AgentViewModel>;

TranscriptItem noteRow(TranscriptItem::Kind kind, QString title, QString body, bool isError, bool collapsed)
{
    TranscriptItem row;
    row.kind = kind;
    row.title = std::move(title);
    row.body = std::move(body);
    row.isError = isError;
    row.isCollapsed = collapsed;
    return row;
}

// ---- Callbacks: named coroutines over values, the view model held weakly ----

QCoro::Task<> postTodos(Self self, QList<TodoItem> todos)
{
    if (self)
        self->updateTodos(todos);
    co_return;
}

QCoro::Task<QString> undoEdits(Self self, UndoRequest request)
{
    if (!self)
        co_return u"Undo is unavailable for this session."_s;
    co_return co_await self->performUndo(std::move(request));
}

QCoro::Task<ResolvedBrowser> resolveBrowser(Self self)
{
    if (!self) {
        // The result type has no empty state, so a session that is gone still yields a browser
        // object, built on a command that just exits with success. escalateBrowser can return
        // nothing instead.
        co_return ResolvedBrowser{std::make_shared<BrowserSession>(u"/usr/bin/true"_s, QStringList(), u"/tmp"_s, true)};
    }
    // Either the setting or this session's override is enough to make the browser visible;
    // escalateBrowser sets the override.
    const bool visible = SessionDefaults::showBrowser() || self->browserVisibleOverride();
    co_return ResolvedBrowser{self->ensureBrowser(visible)};
}

QCoro::Task<std::optional<ResolvedBrowser>> escalateBrowser(Self self)
{
    if (!self)
        co_return std::nullopt;
    // The override stays set, so later calls of resolveBrowser and the session's next turns ask
    // for a visible browser too.
    self->setBrowserVisibleOverride(true);
    // The shared pointer keeps the browser alive across the wait, and nothing after the wait
    // touches the session, which may be gone by then.
    std::shared_ptr<BrowserSession> browser = self->ensureBrowser(true);
    try {
        co_await browser->open(u"about:blank"_s);
    } catch (...) {
        // The visible browser is still the answer; the page is only a start.
    }
    co_return ResolvedBrowser{browser};
}

QCoro::Task<bool> closeBrowser(Self self)
{
    if (!self)
        co_return false;
    co_return co_await self->tearDownBrowser();
}

// While a turn runs, the workspace's prune leaves the worktrees of its
// sub-agents and external agents alone.
void retain(const Self &self, const QString &folder, bool held)
{
    if (!self)
        return;
    QStringList folders = self->retainedWorktreeFolders();
    // Removing first keeps a folder in the list at most once: holding it twice leaves one entry,
    // and a single release clears it.
    folders.removeAll(folder);
    if (held)
        folders.append(folder);
    self->setRetainedWorktreeFolders(folders);
}

// Runs `apply` on the session on the GUI thread, from any thread; nothing once it is gone.
template <typename Apply>
void onGUIThread(const Self &self, Apply apply)
{
    // The application is the context object because the session may already be gone. The call is
    // queued, so it runs after this function returns, and the weak pointer is tested there, on the
    // GUI thread.
    QMetaObject::invokeMethod(
        qApp, [self, apply = std::move(apply)] {
            if (self)
                apply(*self);
        },
        Qt::QueuedConnection);
}

// Gives the assembler its ways back into the session. Each holds the view model weakly, so the
// agent's tools can outlive it. Tool output and sub-agent progress go through onGUIThread; the
// rest run on the thread that calls them.
TurnAssembler::Session sessionCallbacks(AgentViewModel &model)
{
    const Self self(&model);
    return {
        .streamToolOutput =
            [self](const QString &text) {
                // Copied into the queued call, which runs when the caller's reference may no
                // longer be valid.
                onGUIThread(self, [text](AgentViewModel &session) { session.streamToolOutput(text); });
            },
        .postTodos = [self](QList<TodoItem> todos) { return postTodos(self, std::move(todos)); },
        .undoEdits = [self](UndoRequest request) { return undoEdits(self, std::move(request)); },
        .askUser = model.askUser(),
        .approver = model.approver(),
        .resolveBrowser = [self] { return resolveBrowser(self); },
        .escalateBrowser = [self] { return escalateBrowser(self); },
        .closeBrowser = [self] { return closeBrowser(self); },
        .subagentProgress =
            [self](const SubagentProgress &progress) {
                onGUIThread(self, [progress](AgentViewModel &session) { session.noteSubagentProgress(progress); });
            },
        .retainWorktree = [self](const QString &folder, bool held) { retain(self, folder, held); },
    };
}

// Takes its values by copy because assembleTurn starts it without waiting, so the caller's
// variables may end first.
QCoro::Task<> recordProviderOrder(Self self, QString text, QMap<QString, QString> detail)
{
    if (!self || !self->sessionLog())
        co_return;
    // Holding the log here keeps it alive until the write is done, even if a later turn sets
    // another one on the session.
    std::shared_ptr<FileSessionLog> log = self->sessionLog();
    co_await log->record(u"provider_order"_s, text, detail);
}

QCoro::Task<> refreshRanking(ProviderOrderBook *book)
{
    try {
        co_await book->refreshIfStale(rankingMaxAgeSeconds);
    } catch (...) {
        // A later turn tries again.
    }
}

} // namespace

ProviderOrderBook &AgentViewModel::providerOrderBook() const
{
    return m_providerOrderBook ? *m_providerOrderBook : ProviderOrderBook::shared();
}

ProviderFactory::Environment AgentViewModel::turnProviderEnvironment() const
{
    ProviderFactory::Environment environment = m_providerEnvironment;
    // Orders already supplied with the environment win. Otherwise the function asks the book on
    // each call, so it gives the orders of that moment, not those of the turn's start.
    if (!environment.openRouterOrders) {
        ProviderOrderBook *book = &providerOrderBook();
        environment.openRouterOrders = [book] { return book->currentOrders(); };
    }
    return environment;
}

// Works on its own copy, leaving the caller's messages alone. Attached images go from every
// message, whereas inline image data is stripped from the assistant's text only.
QList<ChatMessage> AgentViewModel::cleanedHistory(QList<ChatMessage> messages)
{
    for (ChatMessage &message : messages) {
        message.imageDataURLs.reset();
        if (message.role == ChatMessage::Role::assistant && TextSanitizer::containsInlineImageData(message.content))
            message.content = TextSanitizer::stripInlineImages(message.content);
    }
    return messages;
}

SubagentProgress AgentViewModel::adaptExternalProgress(const ExternalDispatchProgress &progress)
{
    return TurnAssembler::adaptExternalProgress(progress);
}

// Gives nothing when the view model has gone or moved to another session while this was waiting;
// the caller then has no agent to run. The session's state is changed in the stretches between the
// waits, on the strength of the checks that follow them.
QCoro::Task<std::optional<TurnAssembly>> AgentViewModel::assembleTurn(QString task, TurnModelChoice choice,
                                                                      ApprovalPolicy policy,
                                                                      QSet<Modality> required,
                                                                      QStringList attachedImages)
{
    Self self(this);
    const QUuid startedIn = m_sessionID;
    // Two things can happen during a wait: the view model is destroyed, or it lives on with a
    // different session. The first is tested first, since the second reads a member.
    const auto gone = [&] { return !self || self->m_sessionID != startedIn; };
    // Backend and workspace are read before the first wait, so the whole turn uses one pair even
    // if the user changes them meanwhile.
    const Backend backend = m_backend;
    const QString workspace = m_workingDirectory.toLocalFile();

    // Made by the first turn and shared by later ones; the view model's own id in the path keeps
    // its folder apart from those of others.
    if (!m_credentialKeyFiles) {
        m_credentialKeyFiles = std::make_shared<CredentialKeyFiles>(CredentialKeyFiles::defaultFolder() + u'/'
                                                                    + m_id.toString(QUuid::WithoutBraces));
    }
    // All that the worker needs is copied out of the members here, so the gathering thread does
    // not reach into the view model.
    TurnAssembler::GatherInput input{.workspace = workspace,
                                     .sandboxDisabled = m_sandboxDisabled,
                                     .cdpPort = m_browserCDPPort,
                                     .references = {},
                                     .token = credentialProxyToken(),
                                     .keyFiles = m_credentialKeyFiles,
                                     .agents = m_externalAgentEnv.value_or(ExternalAgentEnv::live())};
    for (const QUrl &folder : m_referenceDirectories)
        input.references.append(folder.toLocalFile());
    const QFuture<TurnAssembler::Gathered> gathering =
        QtConcurrent::run([input] { return TurnAssembler::gather(input); });
    TurnAssembler::Inputs in;
    in.gathered = co_await gathering;
    in.key = co_await apiKey(backend);
    in.geminiKey = co_await apiKey(Backend::gemini);
    in.openRouterKey = co_await apiKey(Backend::openRouter);
    if (gone())
        co_return std::nullopt;
    const TurnAssembler::Gathered &gathered = in.gathered;

    // Kernel: kept across turns with the profile and environment it was made with.
    if (!m_kernel) {
        // setUnsandboxed clears the kernel, so the turn after a switch comes through here and
        // makes one with the profile gathered for it.
        setKernel(std::make_shared<PythonKernel>(workspace, gathered.profile, gathered.credentials.environment));
    }
    ensureBrowser(SessionDefaults::showBrowser() || m_browserVisibleOverride);

    in.mcpTools = co_await MCPCoordinator::shared().tools();
    // The last wait is over: from here to the end nothing suspends, so the session cannot change
    // between the steps and no further check is needed.
    if (gone())
        co_return std::nullopt;

    // One log per session, reopened by every turn; neither the turn's key nor
    // any other stored secret (an MCP server's among them) reaches it.
    try {
        FileSessionLog::Options logOptions;
        if (!in.key.isEmpty())
            logOptions.secrets.append(in.key);
        logOptions.secrets.append(gathered.storedSecrets);
        setSessionLog(std::make_shared<FileSessionLog>(FileSessionLog::sessionLogName(m_sessionID), logOptions));
    } catch (...) {
        // A log that cannot be opened does not stop the turn; it runs without one, and
        // recordProviderOrder tests for that.
        setSessionLog(nullptr);
    }

    if (!m_providerOrderPromoted) {
        // Set before the work so that later turns skip this block while the flag stands.
        setProviderOrderPromoted(true);
        const bool deferred = anotherSessionIsMidTurn(this);
        ProviderOrderBook &book = providerOrderBook();
        // Promotion changes orders in a book that several sessions may share, so it is left out
        // while another one is in the middle of a turn.
        if (!deferred)
            book.promotePending();
        // The orders first: their first reading settles where they come from.
        const auto orders = book.currentOrders();
        QString text = book.sourceDescription();
        if (deferred)
            text += u" · promotion deferred: another session mid-turn"_s;
        // A model whose order is a, then b, is recorded as "a > b".
        QMap<QString, QString> detail;
        for (auto it = orders.cbegin(); it != orders.cend(); ++it)
            detail.insert(it.key(), it.value().join(u" > "_s));
        // Not awaited: the turn goes on while the entry is written.
        recordProviderOrder(self, text, detail);
        // Started after the orders were read for the log entry, and kept in a member because the
        // turn does not wait for it either.
        m_rankingRefresh = TaskHandle::start(refreshRanking(&book));
    }

    QStringList instructionFiles;
    if (gathered.instructions) {
        for (const ProjectInstructions::File &file : gathered.instructions->files)
            instructionFiles.append(file.displayPath);
    }
    // Compared by path with what was last shown, so the rows appear when the set of files or their
    // sequence changes, not on every turn and not when only a file's text differs.
    if (instructionFiles != m_shownInstructionFiles) {
        setShownInstructionFiles(instructionFiles);
        if (gathered.instructions) {
            append(noteRow(TranscriptItem::Kind::meta, u"project instructions"_s,
                           u"Loaded "_s + gathered.instructions->summary(), false, true));
            if (const std::optional<QString> warning = gathered.instructions->warningSummary())
                append(noteRow(TranscriptItem::Kind::system, u"project instructions"_s, u"⚠️ "_s + *warning, true,
                               false));
        }
    }

    setAvailableSkills(gathered.skills);
    setAvailableSubagents(gathered.subagents);
    QStringList subagentNames;
    for (const SubagentDefinition &definition : gathered.subagents)
        subagentNames.append(definition.name);
    if (subagentNames != m_shownSubagents) {
        // The list is remembered even when it becomes empty, although no row is added then. Names
        // that go from [a] to none and back to [a] are therefore announced again.
        setShownSubagents(subagentNames);
        if (!subagentNames.isEmpty())
            append(noteRow(TranscriptItem::Kind::meta, u"sub-agents"_s,
                           u"Available: "_s + subagentNames.join(u", "_s), false, true));
    }

    in.task = std::move(task);
    in.choice = std::move(choice);
    in.policy = policy;
    in.required = std::move(required);
    in.attachedImages = std::move(attachedImages);
    in.backend = backend;
    in.workspace = workspace;
    in.environment = turnProviderEnvironment();
    in.reasoningEffort = m_reasoningEffort;
    in.onDevice = MLXModel::readyProvider(onDeviceMaxTokens);
    // Without a key for the turn's backend, a second on-device provider with the larger token
    // limit is supplied.
    if (in.key.isEmpty())
        in.semDataOnDevice = MLXModel::readyProvider(semDataOnDeviceMaxTokens);
    in.kernel = m_kernel;
    in.boardHandler = m_boardHandler;
    in.searchEndpoints = m_searchEndpoints;
    in.mediaEndpoints = m_mediaEndpoints;
    in.desktopControl = SessionDefaults::desktopControlEnabled();
    in.browserCDPPort = m_browserCDPPort;
    for (const QUrl &folder : m_referenceDirectories)
        in.readableRoots.append(folder.toLocalFile());
    in.allowOutsideRoot = m_allowOutsideRoot;
    // Read after the waits, so an exemption given while the turn was being gathered counts. The
    // policy, in contrast, is the one the caller passed in.
    in.exemptedTools = m_userExemptedTools;
    in.history = m_history;
    in.log = m_sessionLog;
    in.attachedSkills = m_sessionSkills;
    if (m_boardFraming)
        in.boardFraming = m_boardFraming();
    if (m_workspaceMovedFrom)
        in.movedFrom = m_workspaceMovedFrom->toLocalFile();
    in.session = sessionCallbacks(*this);

    TurnAssembly assembly = TurnAssembler::assemble(in);
    // Read from the inputs, as the parameter was moved into them above.
    notePeakTier(in.choice.model);
    setCurrentAgent(assembly.agent);
    // Reset only now that an agent exists: a turn given up at one of the checks above leaves the
    // reasoning state as it was.
    setReasoningIndex(std::nullopt);
    setReasoningBurstOpen(false);
    setReasoningExpanded(true);
    // The move is told to one turn. It is cleared after assembly has used it, so a turn that gave
    // up earlier leaves it for the next.
    if (m_workspaceMovedFrom)
        setWorkspaceMovedFrom(std::nullopt);
    co_return assembly;
}

} // namespace pellox
