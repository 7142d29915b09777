#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace pellox {
class AgentViewModel;
}

// The session header's texts and the side-panel toggles' rule.
namespace pellox::SessionPane {

// The three side panels, in the order the toggles close the others.
enum class PanelFlag { files, artifacts, skills };
inline constexpr PanelFlag panelFlags[] = {PanelFlag::files, PanelFlag::artifacts, PanelFlag::skills};

struct PanelToggleText {
    QString title;
    QString systemImage;
    QString helpOn;
    QString helpOff;
};
PanelToggleText panelToggleText(PanelFlag flag);
bool panelFlag(const AgentViewModel &model, PanelFlag flag);
// Opening closes the other two in order, runs the Skills panel's reload,
// then sets the flag; closing only clears it.
void togglePanel(AgentViewModel &model, PanelFlag flag);
// The badge count of a toggle: none is drawn under 1.
int panelToggleCount(const AgentViewModel &model, PanelFlag flag);

// Both sandbox flags off: a half-set state counts as sandboxed.
bool isUnsandboxed(bool sandboxDisabled, bool allowOutsideRoot);
QString sandboxToggleHelp(bool unsandboxed);
inline constexpr QStringView unsandboxedLabel = u"Unsandboxed";
QString unsandboxConfirmTitle();
QString unsandboxConfirmMessage();
inline constexpr QStringView unsandboxConfirmButton = u"Run outside the sandbox";
QString unsandboxedBannerText();

// The repository of a worktree session, else its working folder.
QUrl sessionFolder(const std::optional<QUrl> &repoHome, const QUrl &workingDirectory);
// "📁 name" of the folder's last path component.
inline constexpr QStringView folderSymbol = u"\U0001F4C1";
QString folderLabel(const QUrl &folder);
// The branch a worktree badge names: "pellox/" and the worktree folder's name.
QString worktreeBranch(const QUrl &workingDirectory);

struct NotebookToggleText {
    QString title;
    QString systemImage;
    QString help;
};
NotebookToggleText notebookToggleText(bool showNotebook);

inline constexpr QStringView titleHelp = u"Double-click to rename";
inline constexpr QStringView titlePlaceholder = u"Session name";

} // namespace pellox::SessionPane
