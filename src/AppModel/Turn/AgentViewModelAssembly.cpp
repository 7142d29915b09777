// The second stage of a turn: the sandbox, credentials, kernel and browser,
// the tools in their fixed order and under their conditions, the catalogs and
// their rows, the system prompt and the agent, with the callbacks through
// which the tools and the agent reach back into the session.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/Agent.h"
#include "AgentCore/ApplySubagentChangesTool.h"
#include "AgentCore/ContextCompactor.h"
#include "AgentCore/DispatchSubagentTool.h"
#include "AgentCore/FileSessionLog.h"
#include "AgentCore/ProjectInstructions.h"
#include "AgentCore/SubagentLane.h"
#include "AgentCore/SystemPrompt.h"
#include "AgentCore/UseSkillTool.h"
#include "AgentCore/WorktreeIsolation.h"
#include "AppModel/Connections/MCPCoordinator.h"
#include "AppModel/Transcript/WittyStatus.h"
#include "AppModel/Turn/TurnAssembly.h"
#include "AppModel/Turn/TurnModelChoice.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "BoardKit/BoardTools.h"
#include "BrowserKit/BrowseTools.h"
#include "BrowserKit/BrowserSession.h"
#include "BrowserKit/BrowserStateStore.h"
#include "BrowserKit/URLPolicy.h"
#include "ComputerKit/ComputerTool.h"
#include "ComputerKit/DesktopSession.h"
#include "ComputerKit/ShortcutRiskCenter.h"
#include "ComputerKit/ShortcutRiskPolicy.h"
#include "CredentialKit/CredentialClient.h"
#include "CredentialKit/CredentialEnv.h"
#include "CredentialKit/CredentialKeyFiles.h"
#include "CredentialKit/CredentialProxy.h"
#include "CredentialKit/CredentialStore.h"
#include "CredentialKit/HTTPRequestTool.h"
#include "CredentialKit/IntegrationCatalog.h"
#include "CredentialKit/IntegrationCatalogTool.h"
#include "CredentialKit/IntegrationStore.h"
#include "ExternalAgentKit/ClaudeCodeRunner.h"
#include "ExternalAgentKit/CodexRunner.h"
#include "ExternalAgentKit/DispatchExternalTool.h"
#include "ExternalAgentKit/ExternalAgentEnv.h"
#include "ExternalAgentKit/ExternalDispatchProgress.h"
#include "KernelKit/KernelSemDataBridge.h"
#include "KernelKit/PythonKernel.h"
#include "KernelKit/QuerySQLTool.h"
#include "KernelKit/RunCodeTool.h"
#include "KernelKit/SemDataTool.h"
#include "MediaKit/MediaTools.h"
#include "ModelKit/ImageAnalyzer.h"
#include "ModelKit/MLXModel.h"
#include "ModelKit/MLXModelProvider.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/ModelInfo.h"
#include "ModelKit/ProviderOrderBook.h"
#include "ModelKit/SemanticBatch.h"
#include "ModelKit/TextSanitizer.h"
#include "Orchestrator/WorktreeManager.h"
#include "Sandbox/Seatbelt.h"
#include "Secrets/Keychain.h"
#include "ToolKit/AnalyzeImageTool.h"
#include "ToolKit/AskUserTool.h"
#include "ToolKit/DefaultTools.h"
#include "ToolKit/KernelEnv.h"
#include "ToolKit/TodoWriteTool.h"
#include "ToolKit/UndoEditsTool.h"
#include "Support/Text.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QHostAddress>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

constexpr int onDeviceMaxTokens = 1024;
constexpr int semDataOnDeviceMaxTokens = 4096;
constexpr int maxConcurrentSubagents = 6;
constexpr double rankingMaxAgeSeconds = 43200;

using Self = QPointer<AgentViewModel>;

// What the turn reads from disk and the environment, gathered off the GUI
// thread in one go and applied there in the stage's order.
struct Gathered {
    std::optional<QString> venv;
    std::optional<SandboxProfile> profile;
    CredentialEnv::TurnSetup credentials;
    bool hasCredentials = false;
    bool hasInstances = false;
    bool hasHTTPInstance = false;
    std::optional<ProjectInstructions> instructions;
    QList<SkillDefinition> skills;
    QList<SubagentDefinition> subagents;
    QList<std::shared_ptr<ExternalAgentRunner>> runners;
    QStringList storedSecrets; // every secret in the keyring, kept out of the session log
};

struct GatherInput {
    QString workspace;
    bool sandboxDisabled = false;
    int cdpPort = 9222;
    QStringList references;
    QString token;
    std::shared_ptr<CredentialKeyFiles> keyFiles;
    ExternalAgentEnv agents;
};

Gathered gather(const GatherInput &input)
{
    Gathered out;
    if (KernelEnv::isProvisioned())
        out.venv = KernelEnv::venvDirectory();
    if (!input.sandboxDisabled) {
        out.profile = Seatbelt::profile(input.workspace, {.venv = out.venv,
                                                          .allowNetwork = true,
                                                          .cdpDebugPort = input.cdpPort,
                                                          .readableExtra = input.references});
    }
    const CredentialStore credentialStore;
    const IntegrationStore integrationStore;
    out.credentials = CredentialEnv::prepareTurn(credentialStore, integrationStore, CredentialProxy::shared(),
                                                 input.token, *input.keyFiles);
    out.storedSecrets = Keychain::storedSecrets();
    // The processes may read their key files, as the sandbox hides the runtime folder.
    if (out.profile && !input.keyFiles->paths().isEmpty())
        out.profile = Seatbelt::profile(input.workspace, {.venv = out.venv,
                                                          .allowNetwork = true,
                                                          .cdpDebugPort = input.cdpPort,
                                                          .readableExtra = input.references
                                                              + QStringList{input.keyFiles->folder()}});
    const QList<Credential> credentials = credentialStore.load();
    const QList<IntegrationInstance> instances = integrationStore.loadInstances();
    out.hasCredentials = !credentials.isEmpty();
    out.hasInstances = !instances.isEmpty();
    for (const IntegrationInstance &instance : instances) {
        const std::optional<IntegrationType> type = IntegrationCatalog::type(instance.typeID);
        if (type && std::holds_alternative<IntegrationSurfacing::HttpAPI>(type->surfacing.surfacing))
            out.hasHTTPInstance = true;
    }
    out.instructions = ProjectInstructions::load(input.workspace, ProjectInstructions::globalInstructionsPath());
    out.skills = SkillCatalog::load(input.workspace, SkillCatalog::globalSkillsDirectory());
    out.subagents = AgentViewModel::scanSubagents(input.workspace);
    QList<std::shared_ptr<ExternalAgentRunner>> runners{std::make_shared<CodexRunner>(input.agents),
                                                        std::make_shared<ClaudeCodeRunner>(input.agents)};
    for (const auto &runner : runners) {
        if (runner->installedBinary())
            out.runners.append(runner);
    }
    return out;
}

// Pages may reach no private address, except the addresses the session's own
// search pages are given at (a loopback server in tests): its searches would
// be refused otherwise. A host name is left to the policy's resolution.
URLPolicy browsePolicy(const BrowseEngine::Options &search)
{
    QList<QHostAddress> addresses;
    for (const QUrl &page : {search.searchEndpoint, search.visibleSearchEndpoint}) {
        const QHostAddress address(page.host());
        if (!address.isNull())
            addresses.append(address);
    }
    return URLPolicy(true).allowing(addresses);
}

bool isOnDeviceID(const QString &model)
{
    return model == u"local"_s || model.startsWith(u"mlx"_s);
}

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
        co_return ResolvedBrowser{std::make_shared<BrowserSession>(u"/usr/bin/true"_s, QStringList(), u"/tmp"_s, true)};
    }
    const bool visible = SessionDefaults::showBrowser() || self->browserVisibleOverride();
    co_return ResolvedBrowser{self->ensureBrowser(visible)};
}

QCoro::Task<std::optional<ResolvedBrowser>> escalateBrowser(Self self)
{
    if (!self)
        co_return std::nullopt;
    self->setBrowserVisibleOverride(true);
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

QCoro::Task<QString> analyzeImages(QStringList images, QString question, Backend backend, QString key,
                                   ProviderFactory::Environment environment)
{
    const QString model = ModelCatalog::defaultVisionModel(backend);
    const std::optional<ModelInfo> entry = ModelCatalog::info(model);
    const ReasoningEffort effort = defaultEffort(entry ? entry->tier : ModelTier::advanced);
    std::shared_ptr<const ModelProvider> provider =
        ProviderFactory::makeCloud(model, backend, key, effort, std::nullopt, environment);
    co_return co_await ImageAnalyzer::analyze(std::move(images), std::move(question), std::move(provider), model);
}

// The cloud model's escalation, its effort the session's setting or the tier's default.
Escalation escalationTo(const ModelInfo &entry, Backend backend, const QString &key,
                        std::optional<ReasoningEffort> effort, const ProviderFactory::Environment &environment)
{
    return Escalation{.provider = ProviderFactory::makeCloud(entry.id, backend, key,
                                                             effort.value_or(defaultEffort(entry.tier)),
                                                             std::nullopt, environment),
                      .model = entry.id,
                      .tier = entry.tier,
                      .label = entry.label};
}

struct ModelAccess {
    Backend backend = Backend::openRouter;
    QString key;
    std::optional<ReasoningEffort> effort;
    ProviderFactory::Environment environment;
};

QCoro::Task<std::optional<Escalation>> escalate(ModelAccess access, QSet<Modality> required, ModelTier tier,
                                                bool needsImages)
{
    if (needsImages)
        required.insert(Modality::image);
    const std::optional<ModelInfo> entry = ModelCatalog::strongerThan(access.backend, tier, required, true);
    if (!entry)
        co_return std::nullopt;
    co_return escalationTo(*entry, access.backend, access.key, access.effort, access.environment);
}

QCoro::Task<std::optional<Escalation>> routeVision(ModelAccess access, QString model)
{
    const QString target = ModelCatalog::supportsImage(model)
        ? model
        : ModelCatalog::resolve(model, {Modality::text, Modality::image}, true, access.backend).id;
    const std::optional<ModelInfo> entry = ModelCatalog::info(target);
    if (!entry || !ModelCatalog::supportsImage(target))
        co_return std::nullopt;
    co_return escalationTo(*entry, access.backend, access.key, access.effort, access.environment);
}

QCoro::Task<std::optional<SubagentModelChoice>> subagentModel(ModelAccess access,
                                                              std::shared_ptr<const ModelProvider> onDevice,
                                                              ModelTier tier, QSet<ModelStrength> strengths)
{
    if (tier == ModelTier::minimal && onDevice)
        co_return SubagentModelChoice{onDevice, u"local"_s, ModelTier::minimal};
    if (!access.key.isEmpty()) {
        const QString id = ModelCatalog::bestModel(access.backend, tier, {Modality::text}, true, bool(onDevice), 0,
                                                   strengths);
        if (id == u"local"_s && onDevice)
            co_return SubagentModelChoice{onDevice, u"local"_s, tier};
        const std::optional<ModelInfo> entry = ModelCatalog::info(id);
        const ModelTier chosen = entry ? entry->tier : tier;
        co_return SubagentModelChoice{ProviderFactory::makeCloud(id, access.backend, access.key, defaultEffort(chosen),
                                                                 std::nullopt, access.environment),
                                      id, chosen};
    }
    if (onDevice)
        co_return SubagentModelChoice{onDevice, u"local"_s, ModelTier::minimal};
    co_return std::nullopt;
}

// While a turn runs, the workspace's prune leaves the worktrees of its
// sub-agents and external agents alone.
void retain(const Self &self, const QString &folder, bool held)
{
    if (!self)
        return;
    QStringList folders = self->retainedWorktreeFolders();
    folders.removeAll(folder);
    if (held)
        folders.append(folder);
    self->setRetainedWorktreeFolders(folders);
}

QCoro::Task<QString> createWorktree(Self self, QString repo, QString name)
{
    const WorktreeManager manager(repo);
    co_await manager.ensureRepo();
    const Worktree worktree = co_await manager.create(std::move(name));
    retain(self, worktree.path, true);
    co_return worktree.path;
}

QCoro::Task<> removeWorktree(Self self, QString repo, QString folder)
{
    const WorktreeManager manager(repo);
    const QString name = QFileInfo(folder).fileName();
    try {
        co_await manager.remove(Worktree{.name = name, .path = folder, .branch = u"pellox/"_s + name, .base = {}},
                                WorktreeManager::BranchOnRemoval::remove);
    } catch (...) {
        // A worktree that will not go is left for the workspace's prune.
    }
    retain(self, folder, false);
}

QCoro::Task<QStringList> changedFiles(QString repo, QString folder)
{
    const WorktreeManager manager(repo);
    co_return co_await manager.changedFiles(std::move(folder));
}

QCoro::Task<> recordProviderOrder(Self self, QString text, QMap<QString, QString> detail)
{
    if (!self || !self->sessionLog())
        co_return;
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
    if (!environment.openRouterOrders) {
        ProviderOrderBook *book = &providerOrderBook();
        environment.openRouterOrders = [book] { return book->currentOrders(); };
    }
    return environment;
}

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
    return std::visit(
        [](const auto &event) -> SubagentProgress {
            using Event = std::decay_t<decltype(event)>;
            if constexpr (std::is_same_v<Event, ExternalDispatchProgress::Started>) {
                const QString name = pellox::toString(event.agent);
                return {SubagentProgress::Started{event.runID, name, event.task, name + u" (external)"_s,
                                                  ModelTier::standard}};
            } else if constexpr (std::is_same_v<Event, ExternalDispatchProgress::Activity>) {
                return {SubagentProgress::Activity{event.runID, event.line}};
            } else {
                const QString name = pellox::toString(event.agent);
                SubagentResult result;
                result.runID = event.runID;
                result.name = name;
                SubagentReport report;
                report.status = event.result.success ? SubagentReport::Status::completed
                                                     : SubagentReport::Status::failed;
                report.summary = Text::leftGraphemes(event.result.finalMessage, 400);
                for (const QString &path : event.filesChanged)
                    report.findings.append(u"changed: "_s + path);
                result.report = report;
                result.finalText = event.result.finalMessage;
                if (!event.result.success)
                    result.hardErrors = {event.result.failureDetail.value_or(u"failed"_s)};
                result.model = name;
                return {SubagentProgress::Finished{result}};
            }
        },
        progress.value);
}

QCoro::Task<std::optional<TurnAssembly>> AgentViewModel::assembleTurn(QString task, TurnModelChoice choice,
                                                                      ApprovalPolicy policy,
                                                                      QSet<Modality> required,
                                                                      QStringList attachedImages)
{
    Self self(this);
    const QUuid startedIn = m_sessionID;
    const auto gone = [&] { return !self || self->m_sessionID != startedIn; };
    const Backend backend = m_backend;
    const QString workspace = m_workingDirectory.toLocalFile();
    const ProviderFactory::Environment environment = turnProviderEnvironment();

    if (!m_credentialKeyFiles) {
        m_credentialKeyFiles = std::make_shared<CredentialKeyFiles>(CredentialKeyFiles::defaultFolder() + u'/'
                                                                    + m_id.toString(QUuid::WithoutBraces));
    }
    GatherInput input{.workspace = workspace,
                      .sandboxDisabled = m_sandboxDisabled,
                      .cdpPort = m_browserCDPPort,
                      .references = {},
                      .token = credentialProxyToken(),
                      .keyFiles = m_credentialKeyFiles,
                      .agents = m_externalAgentEnv.value_or(ExternalAgentEnv::live())};
    for (const QUrl &folder : m_referenceDirectories)
        input.references.append(folder.toLocalFile());
    const QFuture<Gathered> gathering = QtConcurrent::run([input] { return gather(input); });
    const Gathered gathered = co_await gathering;
    const QString key = co_await apiKey(backend);
    const QString geminiKey = co_await apiKey(Backend::gemini);
    const QString openRouterKey = co_await apiKey(Backend::openRouter);
    if (gone())
        co_return std::nullopt;

    // Kernel: kept across turns with the profile and environment it was made with.
    if (!m_kernel) {
        setKernel(std::make_shared<PythonKernel>(workspace, gathered.profile, gathered.credentials.environment));
    }
    const std::shared_ptr<PythonKernel> kernel = m_kernel;
    ensureBrowser(SessionDefaults::showBrowser() || m_browserVisibleOverride);

    QList<std::shared_ptr<Tool>> tools = DefaultTools::all();
    tools.append(std::make_shared<RunCodeTool>(kernel, [self](const KernelStream &chunk) {
        const QString text = chunk.text;
        QMetaObject::invokeMethod(
            qApp, [self, text] {
                if (self)
                    self->streamToolOutput(text);
            },
            Qt::QueuedConnection);
    }));
    tools.append(std::make_shared<QuerySQLTool>(kernel));
    tools.append(std::make_shared<AskUserTool>(askUser()));
    tools.append(std::make_shared<TodoWriteTool>([self](QList<TodoItem> todos) {
        return postTodos(self, std::move(todos));
    }));
    tools.append(std::make_shared<UndoEditsTool>([self](UndoRequest request) {
        return undoEdits(self, std::move(request));
    }));

    // The helper model of sem_data: the back-end's basic model, else the on-device one.
    std::shared_ptr<const ModelProvider> helper;
    QString helperModel;
    if (!key.isEmpty()) {
        helperModel = ModelCatalog::bestModel(backend, ModelTier::basic, {Modality::text}, true, false, 0, {});
        helper = ProviderFactory::makeCloud(helperModel, backend, key, ReasoningEffort::minimal, std::nullopt,
                                            environment);
    } else if (auto onDevice = MLXModel::readyProvider(semDataOnDeviceMaxTokens)) {
        helper = std::move(onDevice);
        helperModel = u"local"_s;
    }
    if (helper) {
        SemDataTool::Ops ops{
            .judge = [helper, helperModel](QStringList rows, QString instruction) {
                return SemanticBatch::judge(std::move(rows), std::move(instruction), helper, helperModel);
            },
            .transform = [helper, helperModel](QStringList rows, QString instruction) {
                return SemanticBatch::transform(std::move(rows), std::move(instruction), helper, helperModel);
            },
            .reduce = [helper, helperModel](QStringList chunks, QString instruction) {
                return SemanticBatch::reduce(std::move(chunks), std::move(instruction), helper, helperModel);
            },
            .modelLabel = helperModel};
        tools.append(std::make_shared<SemDataTool>(std::make_shared<KernelSemDataBridge>(kernel), std::move(ops)));
    }

    tools.append(BrowseTools::all([self] { return resolveBrowser(self); }, [self] { return escalateBrowser(self); },
                                  [self] { return closeBrowser(self); }, browsePolicy(m_searchEndpoints),
                                  BrowserStateStore(), m_searchEndpoints));
    if (!key.isEmpty()) {
        tools.append(std::make_shared<AnalyzeImageTool>(
            [backend, key, environment](QStringList images, QString question) {
                return analyzeImages(std::move(images), std::move(question), backend, key, environment);
            },
            [attachedImages]() -> QCoro::Task<QStringList> { co_return attachedImages; }));
    }
    if (!geminiKey.isEmpty() || !openRouterKey.isEmpty())
        tools.append(MediaTools::all(geminiKey, openRouterKey, m_mediaEndpoints));

    const QList<std::shared_ptr<Tool>> mcpTools = co_await MCPCoordinator::shared().tools();
    if (gone())
        co_return std::nullopt;
    tools.append(mcpTools);
    TurnAssembly assembly;
    assembly.baseTools = ToolRegistry(tools);

    if (m_boardHandler)
        tools.append(BoardTools::all(m_boardHandler));
    if (gathered.hasCredentials || gathered.hasHTTPInstance)
        tools.append(std::make_shared<HTTPRequestTool>(CredentialClient::combined(CredentialStore(), IntegrationStore())));
    if (gathered.hasCredentials || gathered.hasInstances)
        tools.append(std::make_shared<IntegrationCatalogTool>(IntegrationStore(), CredentialStore()));
    const bool desktopControl = SessionDefaults::desktopControlEnabled();
    if (desktopControl) {
        ShortcutRiskCenter::shared().warm();
        tools.append(std::make_shared<ComputerTool>(
            []() -> QCoro::Task<ComputerTool::Resolved> {
                co_return ComputerTool::Resolved{std::make_shared<DesktopSession>(30),
                                                 SessionDefaults::desktopControlEnabled()};
            },
            [](const QString &name) {
                return ShortcutRiskPolicy::risk(name, ShortcutRiskCenter::shared().cache()) == ShortcutRisk::benign
                    ? SafetyClass::gated
                    : SafetyClass::critical;
            }));
    }

    // One log per session, reopened by every turn; neither the turn's key nor
    // any other stored secret (an MCP server's among them) reaches it.
    try {
        FileSessionLog::Options logOptions;
        if (!key.isEmpty())
            logOptions.secrets.append(key);
        logOptions.secrets.append(gathered.storedSecrets);
        setSessionLog(std::make_shared<FileSessionLog>(FileSessionLog::sessionLogName(m_sessionID), logOptions));
    } catch (...) {
        setSessionLog(nullptr);
    }

    if (!m_providerOrderPromoted) {
        setProviderOrderPromoted(true);
        const bool deferred = anotherSessionIsMidTurn(this);
        ProviderOrderBook &book = providerOrderBook();
        if (!deferred)
            book.promotePending();
        // The orders first: their first reading settles where they come from.
        const auto orders = book.currentOrders();
        QString text = book.sourceDescription();
        if (deferred)
            text += u" · promotion deferred: another session mid-turn"_s;
        QMap<QString, QString> detail;
        for (auto it = orders.cbegin(); it != orders.cend(); ++it)
            detail.insert(it.key(), it.value().join(u" > "_s));
        recordProviderOrder(self, text, detail);
        m_rankingRefresh = TaskHandle::start(refreshRanking(&book));
    }

    const qint64 window = ModelCatalog::contextWindow(choice.model);
    const std::shared_ptr<const ModelProvider> onDevice = MLXModel::readyProvider(onDeviceMaxTokens);
    const ContextCompactor::HelperChoice compactorHelper =
        ContextCompactor::helperProvider(onDevice, backend, key, nullptr, environment);
    ContextCompactor compactor{.maxChars = qint64(0.75 * double(window)) * 4,
                               .keepRecent = 6,
                               .helper = compactorHelper.provider,
                               .helperModel = compactorHelper.model};

    QStringList instructionFiles;
    if (gathered.instructions) {
        for (const ProjectInstructions::File &file : gathered.instructions->files)
            instructionFiles.append(file.displayPath);
    }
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
    if (!gathered.skills.isEmpty()) {
        const QList<SkillDefinition> skills = gathered.skills;
        tools.append(std::make_shared<UseSkillTool>([skills] { return skills; }));
    }

    setAvailableSubagents(gathered.subagents);
    QStringList subagentNames;
    for (const SubagentDefinition &definition : gathered.subagents)
        subagentNames.append(definition.name);
    if (subagentNames != m_shownSubagents) {
        setShownSubagents(subagentNames);
        if (!subagentNames.isEmpty())
            append(noteRow(TranscriptItem::Kind::meta, u"sub-agents"_s,
                           u"Available: "_s + subagentNames.join(u", "_s), false, true));
    }

    const ModelAccess access{backend, key, m_reasoningEffort, environment};
    QSet<Modality> escalationKinds = required;
    if (choice.images.isEmpty())
        escalationKinds.remove(Modality::image);
    Escalator escalator;
    VisionRouter visionRouter;
    if (!key.isEmpty()) {
        escalator = [access, escalationKinds](ModelTier tier, bool needsImages) {
            return escalate(access, escalationKinds, tier, needsImages);
        };
        visionRouter = [access](QString model) { return routeVision(access, std::move(model)); };
    }
    const Agent::Approver approver = this->approver();

    const bool anyWorktreeWriter =
        std::any_of(gathered.subagents.cbegin(), gathered.subagents.cend(), [](const SubagentDefinition &definition) {
            return definition.isolation == SubagentDefinition::Isolation::worktree;
        });
    if (!gathered.runners.isEmpty() || !gathered.subagents.isEmpty()) {
        const std::optional<QString> venv = gathered.venv;
        const int cdpPort = m_browserCDPPort;
        assembly.isolation = std::make_shared<WorktreeIsolation>(
            [self, workspace](QString name) { return createWorktree(self, workspace, std::move(name)); },
            [self, workspace](QString folder) { return removeWorktree(self, workspace, std::move(folder)); },
            [venv, cdpPort](QString folder) -> std::optional<SandboxProfile> {
                return Seatbelt::profile(folder, {.venv = venv, .allowNetwork = true, .cdpDebugPort = cdpPort});
            },
            workspace);
        const auto onProgress = [self](const SubagentProgress &progress) {
            QMetaObject::invokeMethod(
                qApp, [self, progress] {
                    if (self)
                        self->noteSubagentProgress(progress);
                },
                Qt::QueuedConnection);
        };
        if (!gathered.subagents.isEmpty()) {
            const QList<SubagentDefinition> subagents = gathered.subagents;
            tools.append(std::make_shared<DispatchSubagentTool>(
                [subagents] { return subagents; }, assembly.baseTools,
                [access, onDevice](ModelTier tier, QSet<ModelStrength> strengths) {
                    return subagentModel(access, onDevice, tier, std::move(strengths));
                },
                approver, policy, escalator, compactor, assembly.isolation, maxConcurrentSubagents, onProgress));
        }
        if (!gathered.runners.isEmpty()) {
            const std::shared_ptr<WorktreeIsolation> isolation = assembly.isolation;
            tools.append(std::make_shared<DispatchExternalTool>(
                gathered.runners,
                DispatchExternalTool::Callbacks{
                    .makeWorkspace = [isolation](QString runID) { return isolation->makeWorkspace(std::move(runID)); },
                    .recordChanges =
                        [isolation](QString runID, QStringList paths) {
                            return isolation->recordChanges(std::move(runID), std::move(paths));
                        },
                    .scanChanges = [workspace](QString folder) { return changedFiles(workspace, std::move(folder)); },
                    .onProgress = [onProgress](ExternalDispatchProgress progress) {
                        onProgress(adaptExternalProgress(progress));
                    }}));
        }
        if (!gathered.runners.isEmpty() || anyWorktreeWriter)
            tools.append(std::make_shared<ApplySubagentChangesTool>(assembly.isolation));
    }
    assembly.tools = ToolRegistry(tools);
    for (const std::shared_ptr<Tool> &tool : tools)
        assembly.toolNames.append(tool->name());

    ModelTier startingTier = isOnDeviceID(choice.model) ? ModelTier::minimal : ModelTier::standard;
    if (const std::optional<ModelInfo> entry = ModelCatalog::info(choice.model))
        startingTier = entry->tier;
    notePeakTier(choice.model);

    QStringList readable;
    for (const QUrl &folder : m_referenceDirectories)
        readable.append(folder.toLocalFile());
    ToolContext context(workspace, {.root = workspace,
                                    .allowOutsideRoot = m_allowOutsideRoot,
                                    .readOnlyRoots = readable,
                                    .sandboxProfile = gathered.profile,
                                    .extraEnv = gathered.credentials.environment,
                                    .cancel = {},
                                    .redactOutput = {}});
    if (gathered.credentials.proxied) {
        const SecretRedactor redactor = gathered.credentials.redactor;
        context.redactOutput = [redactor](const QString &text) { return redactor.redact(text); };
    }

    const QStringList attached = m_sessionSkills;
    assembly.systemPrompt = boardFramed(SystemPrompt::with({.instructions = gathered.instructions,
                                                            .subagents = gathered.subagents,
                                                            .skills = gathered.skills,
                                                            .attached = QSet<QString>(attached.cbegin(), attached.cend()),
                                                            .desktopControl = desktopControl}),
                                        gathered.credentials.promptSections);

    Agent::Setup setup;
    setup.provider = choice.provider;
    setup.model = choice.model;
    setup.tools = assembly.tools;
    setup.context = context;
    setup.approvalPolicy = policy;
    setup.exemptedTools = m_userExemptedTools;
    setup.approver = approver;
    setup.systemPrompt = assembly.systemPrompt;
    setup.maxSteps = Agent::defaultMaxSteps;
    setup.turnContextBudgetChars = window * 4 / 2;
    setup.history = m_history;
    setup.log = m_sessionLog;
    setup.compactor = compactor;
    setup.startingTier = startingTier;
    setup.escalator = escalator;
    setup.visionRouter = visionRouter;
    setup.emptyReplyNarrator = WittyStatus::emptyReplyNarrator();
    assembly.agent = std::make_shared<Agent>(std::move(setup));

    setCurrentAgent(assembly.agent);
    setReasoningIndex(std::nullopt);
    setReasoningBurstOpen(false);
    setReasoningExpanded(true);

    if (m_workspaceMovedFrom) {
        assembly.workspaceNote = u"Note: this project's folder was moved from `"_s + m_workspaceMovedFrom->toLocalFile()
            + u"` to `"_s + workspace + u"`"_s
            + u". The old path no longer exists — ignore any earlier "_s
            + u"paths under it in this conversation and use the current workspace path below "_s
            + u"for all file, run_code, and bash operations."_s;
        setWorkspaceMovedFrom(std::nullopt);
    }
    assembly.message = task + choice.imageHint.value_or(QString());
    assembly.images = choice.images;
    co_return assembly;
}

} // namespace pellox
