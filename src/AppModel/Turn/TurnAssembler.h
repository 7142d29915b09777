#pragma once

#include "AgentCore/Agent.h"
#include "AgentCore/ApprovalPolicy.h"
#include "AgentCore/FileSessionLog.h"
#include "AgentCore/ProjectInstructions.h"
#include "AgentCore/SkillCatalog.h"
#include "AgentCore/SubagentDefinition.h"
#include "AgentCore/SubagentLane.h"
#include "AppModel/Turn/TurnAssembly.h"
#include "AppModel/Turn/TurnModelChoice.h"
#include "BoardKit/BoardOp.h"
#include "BrowserKit/BrowseEngine.h"
#include "CredentialKit/CredentialEnv.h"
#include "ExternalAgentKit/ExternalAgentEnv.h"
#include "ExternalAgentKit/ExternalAgentRunner.h"
#include "ExternalAgentKit/ExternalDispatchProgress.h"
#include "MediaKit/MediaEndpoints.h"
#include "ModelKit/Modality.h"
#include "ModelKit/ProviderFactory.h"
#include "Sandbox/SandboxProfile.h"
#include "ToolKit/AskUserTool.h"
#include "ToolKit/TodoWriteTool.h"
#include "ToolKit/UndoEditsTool.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

class CredentialKeyFiles;
class PythonKernel;

// Builds a turn's agent and tools from a value of everything the turn is made
// of, so that which tools a turn offers, in which order and under which
// conditions can be read in one table and checked without a session. What the
// turn reads from disk is gathered first, off the GUI thread (`gather`); what
// the tools ask of the session comes back through `Session`'s callbacks.
class TurnAssembler {
public:
    // What gather() is given.
    struct GatherInput {
        QString workspace;
        bool sandboxDisabled = false;
        int cdpPort = 9222;
        QStringList references;
        QString token;
        std::shared_ptr<CredentialKeyFiles> keyFiles;
        ExternalAgentEnv agents;
    };

    // What a turn reads from disk and the environment.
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
        QList<std::shared_ptr<ExternalAgentRunner>> runners; // the installed ones
        QStringList storedSecrets; // every secret in the keyring, kept out of the session log
    };

    // Reads the sandbox profile, the credentials and their key files, the
    // project instructions, skills, sub-agents and installed external agents.
    // Blocking: run it off the GUI thread.
    static Gathered gather(const GatherInput &input);
    // The sub-agents the workspace and the user's folder define; a definition
    // that cannot be read is left out and logged.
    static QList<SubagentDefinition> scanSubagents(const QString &root);

    // What the tools ask of the session. Every callback may outlive it, and
    // answers on its own once the session is gone.
    struct Session {
        std::function<void(const QString &text)> streamToolOutput; // any thread
        TodoWriteTool::Update postTodos;
        UndoEditsTool::Undo undoEdits;
        AskUserTool::Ask askUser;
        Agent::Approver approver;
        BrowseEngine::Resolver resolveBrowser;
        BrowseEngine::Escalator escalateBrowser;
        BrowseEngine::Closer closeBrowser;
        std::function<void(const SubagentProgress &)> subagentProgress; // any thread
        // A worktree of the turn's sub-agents or external agents made (true) or removed.
        std::function<void(const QString &folder, bool held)> retainWorktree;
    };

    struct Inputs {
        QString task;
        TurnModelChoice choice;
        ApprovalPolicy policy = ApprovalPolicy::manual;
        // The capabilities the turn needs, before the model choice withheld any images.
        QSet<Modality> required;
        // The images attached to the turn, for the image-analysis tool.
        QStringList attachedImages;

        Backend backend = Backend::openRouter;
        QString workspace;
        ProviderFactory::Environment environment;
        QString key; // the back-end's
        QString geminiKey;
        QString openRouterKey;
        std::optional<ReasoningEffort> reasoningEffort;
        // The on-device model for small work, and the one sem_data falls back to
        // without a key; none when no on-device model is ready.
        std::shared_ptr<const ModelProvider> onDevice;
        std::shared_ptr<const ModelProvider> semDataOnDevice;

        Gathered gathered;
        std::shared_ptr<PythonKernel> kernel;
        QList<std::shared_ptr<Tool>> mcpTools;
        BoardOpHandler boardHandler; // none outside a board's card
        BrowseEngine::Options searchEndpoints;
        MediaEndpoints mediaEndpoints;
        bool desktopControl = false;
        int browserCDPPort = 9222;

        QStringList readableRoots;
        bool allowOutsideRoot = false;
        QSet<QString> exemptedTools;
        QList<ChatMessage> history;
        std::shared_ptr<FileSessionLog> log;
        QStringList attachedSkills;
        std::optional<QString> boardFraming;
        // Where the workspace was before it moved, when the model has not been told yet.
        std::optional<QString> movedFrom;

        Session session;
    };

    // The agent and its tools, ready to run `Inputs::task`. No side effect
    // beyond warming the shortcut-risk cache when desktop control is on.
    static TurnAssembly assemble(const Inputs &inputs);

    // `base` with the board's framing and the credential guidance.
    static QString framedPrompt(const QString &base, const std::optional<QString> &boardFraming,
                                const QStringList &credentialSections);
    // An external run's progress as the sub-agents card takes it.
    static SubagentProgress adaptExternalProgress(const ExternalDispatchProgress &progress);
};

} // namespace pellox
