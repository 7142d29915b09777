/*
 * Supplies the session header's wording and keeps the side-panel flags exclusive when one is
 * opened. The flags live in the view model, so the panel functions read and write them there,
 * while the text functions work from their arguments alone. Folder names and worktree branch names
 * share one helper for the last path component.
 */
#include "AppModel/SessionPane/SessionHeader.h"

#include "AppModel/Session/AgentViewModel.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace pellox::SessionPane {

PanelToggleText panelToggleText(PanelFlag flag)
{
    switch (flag) {
    case PanelFlag::files:
        return {u"Files"_s, u"folder"_s, u"Hide files"_s, u"Browse the session's files (read-only)"_s};
    case PanelFlag::artifacts:
        return {u"Artifacts"_s, u"cube"_s, u"Hide artifacts"_s, u"Show artifacts"_s};
    case PanelFlag::skills:
        // Skills leaves the switch and takes the return below it, which also gives the function a
        // result on every path.
        break;
    }
    return {u"Skills"_s, u"book"_s, u"Hide skills"_s, u"Attach reusable skills to this session"_s};
}

bool panelFlag(const AgentViewModel &model, PanelFlag flag)
{
    switch (flag) {
    case PanelFlag::files:
        return model.showFiles();
    case PanelFlag::artifacts:
        return model.showArtifacts();
    case PanelFlag::skills:
        break;
    }
    return model.showSkills();
}

namespace {

void setPanelFlag(AgentViewModel &model, PanelFlag flag, bool on)
{
    switch (flag) {
    case PanelFlag::files:
        model.setShowFiles(on);
        return;
    case PanelFlag::artifacts:
        model.setShowArtifacts(on);
        return;
    case PanelFlag::skills:
        model.setShowSkills(on);
        return;
    }
}

} // namespace

void togglePanel(AgentViewModel &model, PanelFlag flag)
{
    // Closing touches no other flag and starts no reload.
    if (panelFlag(model, flag)) {
        setPanelFlag(model, flag, false);
        return;
    }
    // The others are cleared before the wanted flag is set, so opening one panel this way does not
    // pass through a state with two open.
    for (PanelFlag other : panelFlags) {
        if (other != flag)
            setPanelFlag(model, other, false);
    }
    // The reload is called before the flag goes on, and only on opening; hiding Skills skips it.
    if (flag == PanelFlag::skills)
        model.refreshSubagents();
    setPanelFlag(model, flag, true);
}

int panelToggleCount(const AgentViewModel &model, PanelFlag flag)
{
    switch (flag) {
    case PanelFlag::files:
        // Files has no count of its own, and 0 keeps its badge away.
        return 0;
    case PanelFlag::artifacts:
        return model.artifactCount();
    case PanelFlag::skills:
        break;
    }
    return int(model.sessionSkills().size());
}

bool isUnsandboxed(bool sandboxDisabled, bool allowOutsideRoot)
{
    // Both arguments must be true. With the sandbox disabled but access outside the root not
    // allowed, the result is false, so the warnings stay hidden until both are set.
    return sandboxDisabled && allowOutsideRoot;
}

QString sandboxToggleHelp(bool unsandboxed)
{
    return unsandboxed ? u"Running OUTSIDE the sandbox — bash, run_code, and file tools can touch your whole system. "
                         u"Click to re-enable the sandbox."_s
                       : u"Run outside the sandbox (for system configuration). Lifts the workspace jail — use with care."_s;
}

QString unsandboxConfirmTitle()
{
    return u"Run this session outside the sandbox?"_s;
}

QString unsandboxConfirmMessage()
{
    // Each entry becomes one line of the message, and the empty strings become the blank lines
    // around the bullet points.
    return QStringList{
        u"The sandbox is pellox's main safety net. Turning it off for THIS session means:"_s,
        QString(),
        u"• bash and run_code run with NO OS sandbox — they can read, write, and change anything your Linux user can "
        u"(system files, other projects, installed tools)."_s,
        u"• File tools (write / edit / read) are no longer jailed to the workspace — they can touch any file on disk."_s,
        QString(),
        u"Approvals switch to the most conservative mode (ask before every edit and every command). Only enable this "
        u"for legitimate system-configuration work, and approve each step deliberately. It resets to sandboxed when "
        u"you reopen the session."_s,
    }
        .join(u'\n');
}

QString unsandboxedBannerText()
{
    return u"Sandbox off — bash, run_code, and file tools can reach your whole system."_s;
}

QUrl sessionFolder(const std::optional<QUrl> &repoHome, const QUrl &workingDirectory)
{
    // The worktree's own folder is used only when no repository is given.
    return repoHome.value_or(workingDirectory);
}

namespace {

QString lastComponent(const QUrl &folder)
{
    QString path = folder.toLocalFile();
    // A path ending in a slash has an empty file name in QFileInfo, so the slashes go first:
    // "/home/me/app//" gives "app". The size test stops at "/", whose name stays empty.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return QFileInfo(path).fileName();
}

} // namespace

QString folderLabel(const QUrl &folder)
{
    return folderSymbol.toString() + u" "_s + lastComponent(folder);
}

QString worktreeBranch(const QUrl &workingDirectory)
{
    // The name is built from the folder and not asked of git: a worktree in "/tmp/fix-login" gives
    // "pellox/fix-login".
    return u"pellox/"_s + lastComponent(workingDirectory);
}

NotebookToggleText notebookToggleText(bool showNotebook)
{
    // The title and symbol name the view a click leads to, not the one shown now.
    if (showNotebook)
        return {u"Switch to Chat"_s, u"bubble.left.and.bubble.right"_s, u"Back to the chat view"_s};
    return {u"Switch to Notebook"_s, u"book"_s,
            u"Read this session as a notebook — code cells, outputs, and the conversation"_s};
}

} // namespace pellox::SessionPane
