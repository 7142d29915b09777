/*
 * Builds what a turn runs on from settled inputs. gather reads the stores, the catalogues and the
 * project's files, and its result travels inside Inputs to assemble, so it has to run first.
 * assemble derives shared values once into a Turn, walks toolTable to make the tools that Turn
 * allows, then fills a tool context, the system prompt and an Agent. The tools outlive assemble,
 * so their callbacks capture copies of what they need and no reference to the Turn. The coroutines
 * above the table do the work those callbacks start: picking models, analysing images and handling
 * worktrees.
 */
#include "AppModel/Turn/TurnAssembler.h"

#include "AgentCore/ApplySubagentChangesTool.h"
#include "AgentCore/ContextCompactor.h"
#include "AgentCore/DispatchSubagentTool.h"
#include "AgentCore/SessionLogging.h"
#include "AgentCore/SystemPrompt.h"
#include "AgentCore/UseSkillTool.h"
#include "AgentCore/WorktreeIsolation.h"
#include "AgentCore/SubagentCatalog.h"
#include "AppModel/Transcript/WittyStatus.h"
#include "BoardKit/BoardTools.h"
#include "BrowserKit/BrowseTools.h"
#include "BrowserKit/BrowserStateStore.h"
#include "BrowserKit/URLPolicy.h"
#include "ComputerKit/ComputerTool.h"
#include "ComputerKit/DesktopSession.h"
#include "ComputerKit/ShortcutRiskCenter.h"
#include "ComputerKit/ShortcutRiskPolicy.h"
#include "CredentialKit/CredentialClient.h"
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
#include "KernelKit/KernelSemDataBridge.h"
#include "KernelKit/PythonKernel.h"
#include "KernelKit/QuerySQLTool.h"
#include "KernelKit/RunCodeTool.h"
#include "KernelKit/SemDataTool.h"
#include "MediaKit/MediaTools.h"
#include "ModelKit/ImageAnalyzer.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/ModelInfo.h"
#include "ModelKit/SemanticBatch.h"
#include "Orchestrator/WorktreeManager.h"
#include "Sandbox/Seatbelt.h"
#include "Secrets/Keychain.h"
#include "Support/Text.h"
#include "ToolKit/AnalyzeImageTool.h"
#include "ToolKit/DefaultTools.h"
#include "ToolKit/KernelEnv.h"
#include "AppModel/Workspace/SessionDefaults.h"

#include <QFileInfo>
#include <QHostAddress>

#include <algorithm>
#include <array>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// Handed to DispatchSubagentTool as its limit; DispatchExternalTool is not given it.
constexpr int maxConcurrentSubagents = 6;

using Tools = QList<std::shared_ptr<Tool>>;

// Pages may reach no private address, except the addresses the session's own
// search pages are given at (a loopback server in tests): its searches would
// be refused otherwise. A host name is left to the policy's resolution.
URLPolicy browsePolicy(const BrowseEngine::Options &search)
{
    // Only literal addresses are added. A host name, or the empty host of an unset URL, gives a
    // null QHostAddress and is passed over.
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
    // The match is case-sensitive and the second test is a prefix test, so "mlx" alone counts as
    // on-device and "Local" does not.
    return model == u"local"_s || model.startsWith(u"mlx"_s);
}

// What it takes to reach a cloud model. The coroutines below take it by value, so that a suspended
// call keeps its own copy when the caller's is gone.
struct ModelAccess {
    Backend backend = Backend::openRouter;
    QString key;
    // Read by escalationTo alone; image analysis and sub-agents go by the tier's default effort
    // even when the session has set one.
    std::optional<ReasoningEffort> effort;
    ProviderFactory::Environment environment;
};

QCoro::Task<QString> analyzeImages(QStringList images, QString question, ModelAccess access)
{
    // The back-end's vision model answers here, whatever model the session itself runs on.
    const QString model = ModelCatalog::defaultVisionModel(access.backend);
    const std::optional<ModelInfo> entry = ModelCatalog::info(model);
    // A model the catalogue does not list is given the default effort of the advanced tier.
    const ReasoningEffort effort = defaultEffort(entry ? entry->tier : ModelTier::advanced);
    std::shared_ptr<const ModelProvider> provider =
        ProviderFactory::makeCloud(model, access.backend, access.key, effort, std::nullopt, access.environment);
    co_return co_await ImageAnalyzer::analyze(std::move(images), std::move(question), std::move(provider), model);
}

// The cloud model's escalation, its effort the session's setting or the tier's default.
Escalation escalationTo(const ModelInfo &entry, const ModelAccess &access)
{
    return Escalation{.provider = ProviderFactory::makeCloud(entry.id, access.backend, access.key,
                                                             access.effort.value_or(defaultEffort(entry.tier)),
                                                             std::nullopt, access.environment),
                      .model = entry.id,
                      .tier = entry.tier,
                      .label = entry.label};
}

// Finds the stronger model an agent moves up to from `tier`. The turn leaves images out of
// `required` when none go with its message, so needsImages puts that kind back for a step that has
// to read one. The result is none when the catalogue finds no entry.
QCoro::Task<std::optional<Escalation>> escalate(ModelAccess access, QSet<Modality> required, ModelTier tier,
                                                bool needsImages)
{
    if (needsImages)
        required.insert(Modality::image);
    const std::optional<ModelInfo> entry = ModelCatalog::strongerThan(access.backend, tier, required, true);
    if (!entry)
        co_return std::nullopt;
    co_return escalationTo(*entry, access);
}

// Gives the provider for a request with images. A model that takes images is kept as it is;
// otherwise resolve picks one for text and images on the same back-end.
QCoro::Task<std::optional<Escalation>> routeVision(ModelAccess access, QString model)
{
    const QString target = ModelCatalog::supportsImage(model)
        ? model
        : ModelCatalog::resolve(model, {Modality::text, Modality::image}, true, access.backend).id;
    const std::optional<ModelInfo> entry = ModelCatalog::info(target);
    // Checked whichever way the target was chosen: one that is not in the catalogue or takes no
    // images gives none, not a provider that could not read the request.
    if (!entry || !ModelCatalog::supportsImage(target))
        co_return std::nullopt;
    co_return escalationTo(*entry, access);
}

// Chooses a sub-agent's model in a fixed order. Minimal work goes to the on-device model when
// there is one, even with a key at hand; other work goes to the catalogue's choice when there is a
// key; without a key the on-device model serves every tier; with neither there is no choice to
// give.
QCoro::Task<std::optional<SubagentModelChoice>> subagentModel(ModelAccess access,
                                                              std::shared_ptr<const ModelProvider> onDevice,
                                                              ModelTier tier, QSet<ModelStrength> strengths)
{
    if (tier == ModelTier::minimal && onDevice)
        co_return SubagentModelChoice{onDevice, u"local"_s, ModelTier::minimal};
    if (!access.key.isEmpty()) {
        const QString id = ModelCatalog::bestModel(access.backend, tier, {Modality::text}, true, bool(onDevice), 0,
                                                   strengths);
        // The catalogue can answer "local", which has to go to the on-device provider and not to
        // makeCloud. The requested tier is kept in this case.
        if (id == u"local"_s && onDevice)
            co_return SubagentModelChoice{onDevice, u"local"_s, tier};
        const std::optional<ModelInfo> entry = ModelCatalog::info(id);
        // The tier reported is that of the model found: if standard was asked for and the model is
        // listed as advanced, the choice says advanced and takes that tier's default effort. An
        // unlisted ID keeps the requested tier.
        const ModelTier chosen = entry ? entry->tier : tier;
        co_return SubagentModelChoice{ProviderFactory::makeCloud(id, access.backend, access.key, defaultEffort(chosen),
                                                                 std::nullopt, access.environment),
                                      id, chosen};
    }
    // Reported as minimal whatever tier was asked for, unlike the "local" answer above.
    if (onDevice)
        co_return SubagentModelChoice{onDevice, u"local"_s, ModelTier::minimal};
    co_return std::nullopt;
}

// While a turn runs, the workspace's prune leaves the worktrees of its
// sub-agents and external agents alone: the session is told of each.
using Retain = std::function<void(const QString &folder, bool held)>;

// Makes the worktree a writer works in and returns its folder. The parameters are by value and the
// manager is a local, so they stay in the coroutine's frame across the awaits.
QCoro::Task<QString> createWorktree(Retain retain, QString repo, QString name)
{
    const WorktreeManager manager(repo);
    // Comes before create, since git can add a worktree only to an existing repository.
    co_await manager.ensureRepo();
    const Worktree worktree = co_await manager.create(std::move(name));
    // Told only once create has succeeded, because the path is not known earlier; if create
    // throws, nothing is left held.
    if (retain)
        retain(worktree.path, true);
    co_return worktree.path;
}

// The counterpart of createWorktree: takes away the folder together with its branch, then lets go
// of the hold.
QCoro::Task<> removeWorktree(Retain retain, QString repo, QString folder)
{
    const WorktreeManager manager(repo);
    // The name is the folder's last part, and the branch is built from it: a folder ending in
    // worktrees/run1 gives run1 and pellox/run1. This relies on WorktreeManager naming its
    // branches that way.
    const QString name = QFileInfo(folder).fileName();
    try {
        co_await manager.remove(Worktree{.name = name, .path = folder, .branch = u"pellox/"_s + name, .base = {}},
                                WorktreeManager::BranchOnRemoval::remove);
    } catch (...) {
        // A worktree that will not go is left for the workspace's prune.
    }
    // Released after the attempt, whether it worked or threw. Released earlier, the folder could
    // be pruned while it is still being removed; not released after a failure, the leftover would
    // stay out of the prune's reach.
    if (retain)
        retain(folder, false);
}

// Serves as the external tool's scanChanges: the manager is made for the main workspace, while
// `folder` is the worktree being looked into.
QCoro::Task<QStringList> changedFiles(QString repo, QString folder)
{
    const WorktreeManager manager(repo);
    co_return co_await manager.changedFiles(std::move(folder));
}

// What the rows of the tool table read: the inputs, and what the turn derives
// from them once.
struct Turn {
    // Refers to the caller's object, so a Turn must not outlive the assemble call that made it.
    const TurnAssembler::Inputs &in;
    ModelAccess access;
    // The helper model of sem_data: the back-end's basic model, else the on-device one.
    std::shared_ptr<const ModelProvider> helper;
    // A catalogue ID, or "local" for the on-device model; empty when helper is null.
    QString helperModel;
    // Empty without a key, as the models it moves to are reached with one.
    Escalator escalator;
    ContextCompactor compactor;
    // The worktrees of the sub-agents and external agents; none when the turn offers neither.
    std::shared_ptr<WorktreeIsolation> isolation;
    // Set when a sub-agent definition asks for worktree isolation. It keeps the apply tool on
    // offer when no external runner is installed.
    bool anyWorktreeWriter = false;
    // The tools the sub-agents inherit: every row marked so, made before the rest.
    ToolRegistry baseTools;

    const TurnAssembler::Gathered &gathered() const { return in.gathered; }
};

// Plain function pointers let the table be constexpr. The lambdas in its rows therefore capture
// nothing themselves and read what they need from the Turn they are passed.
struct ToolRow {
    // The sub-agents inherit the tool; these rows come first.
    bool inherited;
    // Asked before make, which runs only when this is true; a maker may rely on its own condition,
    // as the sem_data row does for the helper.
    bool (*offered)(const Turn &);
    Tools (*make)(const Turn &);
};

bool always(const Turn &)
{
    return true;
}

Tools one(std::shared_ptr<Tool> tool)
{
    // Wraps a single tool so that its row returns the same list type as rows that yield several.
    return {std::move(tool)};
}

// The tools a turn offers, in the order the model sees them, each with the
// condition under which it is offered.
constexpr std::array toolTable{
    // The file, search and shell tools.
    ToolRow{true, always, [](const Turn &) { return DefaultTools::all(); }},
    // run_code: its live output goes to the running step.
    ToolRow{true, always,
            [](const Turn &turn) {
                // The callback is copied out of the session because the tool lives on after the
                // Turn. It may be unset, and calling an empty std::function would throw, hence the
                // test before each chunk is passed on.
                return one(std::make_shared<RunCodeTool>(
                    turn.in.kernel, [stream = turn.in.session.streamToolOutput](const KernelStream &chunk) {
                        if (stream)
                            stream(chunk.text);
                    }));
            }},
    ToolRow{true, always, [](const Turn &turn) { return one(std::make_shared<QuerySQLTool>(turn.in.kernel)); }},
    ToolRow{true, always, [](const Turn &turn) { return one(std::make_shared<AskUserTool>(turn.in.session.askUser)); }},
    ToolRow{true, always,
            [](const Turn &turn) { return one(std::make_shared<TodoWriteTool>(turn.in.session.postTodos)); }},
    ToolRow{true, always,
            [](const Turn &turn) { return one(std::make_shared<UndoEditsTool>(turn.in.session.undoEdits)); }},
    // sem_data, when a helper model is at hand.
    ToolRow{true, [](const Turn &turn) { return bool(turn.helper); },
            [](const Turn &turn) {
                // Copied into locals for the operations to capture: they run while the agent
                // works, when `turn` no longer exists.
                const std::shared_ptr<const ModelProvider> helper = turn.helper;
                const QString helperModel = turn.helperModel;
                // The three operations share one provider and one model name. Each call moves its
                // own rows or chunks and instruction along, while the captured helper stays in
                // place for the next call.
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
                return one(std::make_shared<SemDataTool>(std::make_shared<KernelSemDataBridge>(turn.in.kernel),
                                                         std::move(ops)));
            }},
    // The web and browser tools.
    ToolRow{true, always,
            [](const Turn &turn) {
                // The search endpoints go in twice, as the pages to search and through
                // browsePolicy, which lets their literal addresses pass. Both must come from the
                // same value, or a search page on a loopback address would be refused.
                const TurnAssembler::Session &session = turn.in.session;
                return BrowseTools::all(session.resolveBrowser, session.escalateBrowser, session.closeBrowser,
                                        browsePolicy(turn.in.searchEndpoints), BrowserStateStore(),
                                        turn.in.searchEndpoints);
            }},
    // analyze_image, with a key for the back-end's vision model.
    ToolRow{true, [](const Turn &turn) { return !turn.in.key.isEmpty(); },
            [](const Turn &turn) {
                // The second callback gives the tool the turn's attachedImages; the images sent
                // with the message are a separate list, in.choice.images.
                const ModelAccess access = turn.access;
                const QStringList attached = turn.in.attachedImages;
                return one(std::make_shared<AnalyzeImageTool>(
                    [access](QStringList images, QString question) {
                        return analyzeImages(std::move(images), std::move(question), access);
                    },
                    [attached]() -> QCoro::Task<QStringList> { co_return attached; }));
            }},
    // The media tools, with a Gemini or an OpenRouter key.
    ToolRow{true, [](const Turn &turn) { return !turn.in.geminiKey.isEmpty() || !turn.in.openRouterKey.isEmpty(); },
            [](const Turn &turn) {
                return MediaTools::all(turn.in.geminiKey, turn.in.openRouterKey, turn.in.mediaEndpoints);
            }},
    // The MCP servers' tools.
    ToolRow{true, always, [](const Turn &turn) { return turn.in.mcpTools; }},

    // The board tools, in a card's session.
    ToolRow{false, [](const Turn &turn) { return bool(turn.in.boardHandler); },
            [](const Turn &turn) { return BoardTools::all(turn.in.boardHandler); }},
    ToolRow{false, [](const Turn &turn) { return turn.gathered().hasCredentials || turn.gathered().hasHTTPInstance; },
            [](const Turn &) {
                // Built on new store objects; the gathered flags only decide whether the row is
                // offered. An integration without an HTTP surface does not count here, though it
                // does for the next row.
                return one(std::make_shared<HTTPRequestTool>(
                    CredentialClient::combined(CredentialStore(), IntegrationStore())));
            }},
    ToolRow{false, [](const Turn &turn) { return turn.gathered().hasCredentials || turn.gathered().hasInstances; },
            [](const Turn &) {
                return one(std::make_shared<IntegrationCatalogTool>(IntegrationStore(), CredentialStore()));
            }},
    // computer, with desktop control on (read again at every call).
    ToolRow{false, [](const Turn &turn) { return turn.in.desktopControl; },
            [](const Turn &) {
                // Called when the tool is made, ahead of any shortcut, because the risk callback
                // below judges by what the center's cache holds at that moment.
                ShortcutRiskCenter::shared().warm();
                return one(std::make_shared<ComputerTool>(
                    []() -> QCoro::Task<ComputerTool::Resolved> {
                        // Each resolve makes a new session object and asks the stored setting;
                        // turn.in.desktopControl is fixed for the turn and decides only whether
                        // the tool is offered.
                        co_return ComputerTool::Resolved{std::make_shared<DesktopSession>(30),
                                                         SessionDefaults::desktopControlEnabled()};
                    },
                    [](const QString &name) {
                        // A shortcut has to be rated benign to be merely gated. Any other rating
                        // counts as critical, so an uncertain one falls on the strict side.
                        return ShortcutRiskPolicy::risk(name, ShortcutRiskCenter::shared().cache())
                                == ShortcutRisk::benign
                            ? SafetyClass::gated
                            : SafetyClass::critical;
                    }));
            }},
    ToolRow{false, [](const Turn &turn) { return !turn.gathered().skills.isEmpty(); },
            [](const Turn &turn) {
                // The same gathered list goes into the system prompt, so the skills the model
                // reads about are those the tool knows.
                const QList<SkillDefinition> skills = turn.gathered().skills;
                return one(std::make_shared<UseSkillTool>([skills] { return skills; }));
            }},
    ToolRow{false, [](const Turn &turn) { return !turn.gathered().subagents.isEmpty(); },
            [](const Turn &turn) {
                const QList<SubagentDefinition> subagents = turn.gathered().subagents;
                const ModelAccess access = turn.access;
                const std::shared_ptr<const ModelProvider> onDevice = turn.in.onDevice;
                // turn.baseTools is filled by now, because this row is not an inherited one. It
                // contains no dispatch tool, so a sub-agent gets none from it with which to start
                // others.
                return one(std::make_shared<DispatchSubagentTool>(
                    [subagents] { return subagents; }, turn.baseTools,
                    [access, onDevice](ModelTier tier, QSet<ModelStrength> strengths) {
                        return subagentModel(access, onDevice, tier, std::move(strengths));
                    },
                    turn.in.session.approver, turn.in.policy, turn.escalator, turn.compactor, turn.isolation,
                    maxConcurrentSubagents, turn.in.session.subagentProgress));
            }},
    ToolRow{false, [](const Turn &turn) { return !turn.gathered().runners.isEmpty(); },
            [](const Turn &turn) {
                // The callbacks use isolation without a null test. That holds because assemble
                // creates it whenever a runner was gathered, which is this row's condition.
                const std::shared_ptr<WorktreeIsolation> isolation = turn.isolation;
                const QString workspace = turn.in.workspace;
                const auto progress = turn.in.session.subagentProgress;
                return one(std::make_shared<DispatchExternalTool>(
                    turn.gathered().runners,
                    DispatchExternalTool::Callbacks{
                        .makeWorkspace = [isolation](QString runID) { return isolation->makeWorkspace(std::move(runID)); },
                        .recordChanges =
                            [isolation](QString runID, QStringList paths) {
                                return isolation->recordChanges(std::move(runID), std::move(paths));
                            },
                        .scanChanges = [workspace](QString folder) { return changedFiles(workspace, std::move(folder)); },
                        .onProgress = [progress](ExternalDispatchProgress event) {
                            // External runs report through the sub-agents' callback, so each event
                            // is converted first; a session that set no callback gets none.
                            if (progress)
                                progress(TurnAssembler::adaptExternalProgress(event));
                        }}));
            }},
    // Merging an isolated run's changes back, when some run can make them.
    ToolRow{false, [](const Turn &turn) { return !turn.gathered().runners.isEmpty() || turn.anyWorktreeWriter; },
            [](const Turn &turn) { return one(std::make_shared<ApplySubagentChangesTool>(turn.isolation)); }},
};

} // namespace

// input.keyFiles must not be null: it is dereferenced even with the sandbox off or with no
// credentials stored.
TurnAssembler::Gathered TurnAssembler::gather(const GatherInput &input)
{
    Gathered out;
    // Stays empty until the kernel's environment is provisioned, and the profiles are then made
    // without a venv.
    if (KernelEnv::isProvisioned())
        out.venv = KernelEnv::venvDirectory();
    // With the sandbox off the profile stays empty, and the second pass below, which only replaces
    // an existing profile, leaves it so.
    if (!input.sandboxDisabled) {
        out.profile = Seatbelt::profile(input.workspace, {.venv = out.venv,
                                                          .allowNetwork = true,
                                                          .cdpDebugPort = input.cdpPort,
                                                          .readableExtra = input.references});
    }
    const CredentialStore credentialStore;
    const IntegrationStore integrationStore;
    // Has to come before the profile is widened: this call is handed the key-file holder whose
    // paths() decides there whether the folder must be readable.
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
    // An instance whose type the catalogue does not know is passed over here but has already
    // counted for hasInstances. With one such instance and no credentials, the integration
    // catalogue tool is offered and the HTTP tool is not.
    for (const IntegrationInstance &instance : instances) {
        const std::optional<IntegrationType> type = IntegrationCatalog::type(instance.typeID);
        if (type && std::holds_alternative<IntegrationSurfacing::HttpAPI>(type->surfacing.surfacing))
            out.hasHTTPInstance = true;
    }
    out.instructions = ProjectInstructions::load(input.workspace, ProjectInstructions::globalInstructionsPath());
    out.skills = SkillCatalog::load(input.workspace, SkillCatalog::globalSkillsDirectory());
    out.subagents = scanSubagents(input.workspace);
    QList<std::shared_ptr<ExternalAgentRunner>> runners{std::make_shared<CodexRunner>(input.agents),
                                                        std::make_shared<ClaudeCodeRunner>(input.agents)};
    // A runner counts only when its binary is found. With none, the external dispatch row drops
    // out and the apply row depends on a sub-agent that wants a worktree.
    for (const auto &runner : runners) {
        if (runner->installedBinary())
            out.runners.append(runner);
    }
    return out;
}

// Loads the definitions for `root` and from the global directory. One that cannot be read costs a
// warning in the log and does not stop the others.
QList<SubagentDefinition> TurnAssembler::scanSubagents(const QString &root)
{
    QList<SubagentCatalog::UnreadableDefinition> unreadable;
    QList<SubagentDefinition> subagents =
        SubagentCatalog::load(root, SubagentCatalog::globalAgentsDirectory(), &unreadable);
    // Never offered to the model; the sub-agents pane lists them with the
    // same reasons.
    for (const SubagentCatalog::UnreadableDefinition &definition : std::as_const(unreadable))
        qCWarning(lcSession) << "a sub-agent definition is left out:" << definition.reason;
    return subagents;
}

// The order matters: the derived values come first because the rows' conditions and makers read
// them, then the tools, and last the agent, which takes both.
TurnAssembly TurnAssembler::assemble(const Inputs &in)
{
    const Gathered &gathered = in.gathered;
    Turn turn{.in = in,
              .access = {in.backend, in.key, in.reasoningEffort, in.environment},
              .helper = {},
              .helperModel = {},
              .escalator = {},
              .compactor = {},
              .isolation = {},
              .anyWorktreeWriter = false,
              .baseTools = {}};
    // A key wins over the on-device model. With neither, helper stays null and the sem_data row is
    // not offered.
    if (!in.key.isEmpty()) {
        turn.helperModel = ModelCatalog::bestModel(in.backend, ModelTier::basic, {Modality::text}, true, false, 0, {});
        turn.helper = ProviderFactory::makeCloud(turn.helperModel, in.backend, in.key, ReasoningEffort::minimal,
                                                 std::nullopt, in.environment);
    } else if (in.semDataOnDevice) {
        turn.helper = in.semDataOnDevice;
        turn.helperModel = u"local"_s;
    }

    const qint64 window = ModelCatalog::contextWindow(in.choice.model);
    const ContextCompactor::HelperChoice compactorHelper =
        ContextCompactor::helperProvider(in.onDevice, in.backend, in.key, nullptr, in.environment);
    // A window of 100000 gives 75000 * 4 = 300000 for maxChars. The turn's own budget, set further
    // down as window * 4 / 2, is 200000 for the same window and so stays below it.
    turn.compactor = ContextCompactor{.maxChars = qint64(0.75 * double(window)) * 4,
                                      .keepRecent = 6,
                                      .helper = compactorHelper.provider,
                                      .helperModel = compactorHelper.model};

    // A stronger model must take images only when some go with this message; escalate adds the
    // kind again when a later step needs it.
    QSet<Modality> escalationKinds = in.required;
    if (in.choice.images.isEmpty())
        escalationKinds.remove(Modality::image);
    // Stays empty without a key, like the escalator, since both lead to providers made by
    // makeCloud.
    VisionRouter visionRouter;
    if (!in.key.isEmpty()) {
        const ModelAccess access = turn.access;
        turn.escalator = [access, escalationKinds](ModelTier tier, bool needsImages) {
            return escalate(access, escalationKinds, tier, needsImages);
        };
        visionRouter = [access](QString model) { return routeVision(access, std::move(model)); };
    }

    turn.anyWorktreeWriter =
        std::any_of(gathered.subagents.cbegin(), gathered.subagents.cend(), [](const SubagentDefinition &definition) {
            return definition.isolation == SubagentDefinition::Isolation::worktree;
        });
    // Covers the conditions of both dispatch rows and of the apply row, as a worktree writer is
    // itself one of the sub-agents. So isolation is not null in any row that uses it.
    if (!gathered.runners.isEmpty() || !gathered.subagents.isEmpty()) {
        const QString workspace = in.workspace;
        const Retain retain = in.session.retainWorktree;
        const std::optional<QString> venv = gathered.venv;
        const int cdpPort = in.browserCDPPort;
        // The callbacks run after assemble has returned, so they hold copies and never `in`. The
        // profile callback makes a profile for the worktree's own folder, not for the workspace.
        turn.isolation = std::make_shared<WorktreeIsolation>(
            [retain, workspace](QString name) { return createWorktree(retain, workspace, std::move(name)); },
            [retain, workspace](QString folder) { return removeWorktree(retain, workspace, std::move(folder)); },
            [venv, cdpPort](QString folder) -> std::optional<SandboxProfile> {
                return Seatbelt::profile(folder, {.venv = venv, .allowNetwork = true, .cdpDebugPort = cdpPort});
            },
            workspace);
    }

    TurnAssembly assembly;
    Tools tools;
    bool baseMade = false;
    for (const ToolRow &row : toolTable) {
        // The first row not marked inherited closes the base set, whether or not that row is
        // offered. An inherited row placed after it would reach the main model but not the
        // sub-agents, so those rows must stay in front.
        if (!row.inherited && !baseMade) {
            turn.baseTools = ToolRegistry(tools);
            baseMade = true;
        }
        // Appends the whole list the row makes. Table order is kept, and toolNames follows it.
        if (row.offered(turn))
            tools.append(row.make(turn));
    }
    assembly.baseTools = turn.baseTools;
    assembly.isolation = turn.isolation;
    assembly.tools = ToolRegistry(tools);
    for (const std::shared_ptr<Tool> &tool : tools)
        assembly.toolNames.append(tool->name());

    // Only a fallback, replaced by the catalogue's tier when the model is listed. An unlisted
    // "mlx-a" starts at minimal, another unlisted ID at standard.
    ModelTier startingTier = isOnDeviceID(in.choice.model) ? ModelTier::minimal : ModelTier::standard;
    if (const std::optional<ModelInfo> entry = ModelCatalog::info(in.choice.model))
        startingTier = entry->tier;

    // The profile is empty when the sandbox is off. redactOutput is filled in below only when the
    // credentials are proxied.
    ToolContext context(in.workspace, {.root = in.workspace,
                                       .allowOutsideRoot = in.allowOutsideRoot,
                                       .readOnlyRoots = in.readableRoots,
                                       .sandboxProfile = gathered.profile,
                                       .extraEnv = gathered.credentials.environment,
                                       .cancel = {},
                                       .redactOutput = {}});
    if (gathered.credentials.proxied) {
        // Copied because the callback is used while tools run, after assemble has returned. It
        // must be set before the context is copied into the agent's setup, or the agent's copy
        // would lack it.
        const SecretRedactor redactor = gathered.credentials.redactor;
        context.redactOutput = [redactor](const QString &text) { return redactor.redact(text); };
    }

    // The attached skills become a set, so a name attached twice counts once.
    assembly.systemPrompt =
        framedPrompt(SystemPrompt::with({.instructions = gathered.instructions,
                                         .subagents = gathered.subagents,
                                         .skills = gathered.skills,
                                         .attached = QSet<QString>(in.attachedSkills.cbegin(), in.attachedSkills.cend()),
                                         .desktopControl = in.desktopControl}),
                     in.boardFraming, gathered.credentials.promptSections);

    Agent::Setup setup;
    setup.provider = in.choice.provider;
    setup.model = in.choice.model;
    setup.tools = assembly.tools;
    setup.context = context;
    setup.approvalPolicy = in.policy;
    setup.exemptedTools = in.exemptedTools;
    setup.approver = in.session.approver;
    setup.systemPrompt = assembly.systemPrompt;
    setup.maxSteps = Agent::defaultMaxSteps;
    setup.turnContextBudgetChars = window * 4 / 2;
    setup.history = in.history;
    setup.log = in.log;
    setup.compactor = turn.compactor;
    setup.startingTier = startingTier;
    setup.escalator = turn.escalator;
    setup.visionRouter = visionRouter;
    setup.emptyReplyNarrator = WittyStatus::emptyReplyNarrator();
    // setup is moved from here and must not be read afterwards; what follows uses `in` and
    // `assembly`.
    assembly.agent = std::make_shared<Agent>(std::move(setup));

    // Set only after a move. It names both paths because earlier messages in the history can still
    // mention the old one.
    if (in.movedFrom) {
        assembly.workspaceNote = u"Note: this project's folder was moved from `"_s + *in.movedFrom + u"` to `"_s
            + in.workspace + u"`"_s
            + u". The old path no longer exists — ignore any earlier "_s
            + u"paths under it in this conversation and use the current workspace path below "_s
            + u"for all file, run_code, and bash operations."_s;
    }
    // The hint is joined to the task without a separator, so any break between them has to be part
    // of the hint.
    assembly.message = in.task + in.choice.imageHint.value_or(QString());
    assembly.images = in.choice.images;
    return assembly;
}

// Adds the board framing and then the credential sections in their given order, each after a blank
// line. Base P with framing F and sections A and B reads P, F, A, B; with neither, the base comes
// back unchanged.
QString TurnAssembler::framedPrompt(const QString &base, const std::optional<QString> &boardFraming,
                                    const QStringList &credentialSections)
{
    QString prompt = base;
    if (boardFraming)
        prompt += u"\n\n"_s + *boardFraming;
    for (const QString &section : credentialSections)
        prompt += u"\n\n"_s + section;
    return prompt;
}

// Rewrites an external run's event as the matching sub-agent event under the same runID, so one
// progress handler serves both kinds of run.
SubagentProgress TurnAssembler::adaptExternalProgress(const ExternalDispatchProgress &progress)
{
    return std::visit(
        [](const auto &event) -> SubagentProgress {
            using Event = std::decay_t<decltype(event)>;
            // if constexpr is needed because the kinds have different members, and only the branch
            // that fits is compiled. The last branch takes whatever is left: a new kind would land
            // there and compile only if it had the members read in it.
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
                // Cut by graphemes, so a composed character is not split: a message of 1000 gives
                // its first 400 here, while finalText keeps it whole.
                report.summary = Text::leftGraphemes(event.result.finalMessage, 400);
                for (const QString &path : event.filesChanged)
                    report.findings.append(u"changed: "_s + path);
                result.report = report;
                result.finalText = event.result.finalMessage;
                // A failure without detail still gets the entry "failed", so a failed run does not
                // end up without an error.
                if (!event.result.success)
                    result.hardErrors = {event.result.failureDetail.value_or(u"failed"_s)};
                result.model = name;
                return {SubagentProgress::Finished{result}};
            }
        },
        progress.value);
}

} // namespace pellox
