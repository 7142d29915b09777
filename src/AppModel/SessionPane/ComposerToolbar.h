#pragma once

#include "AgentCore/ApprovalPolicy.h"
#include "AppModel/Shell/ColorRole.h"
#include "ModelKit/Backend.h"
#include "ModelKit/ModelInfo.h"
#include "ModelKit/ReasoningEffort.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

// The composer toolbar's menus and faces: what each menu lists, what its
// closed button reads, and how the send button is filled.
namespace pellox::SessionPane {

// The model menu's list for a back-end: the automatic entry, then the
// back-end's table and the on-device entry.
QList<ModelInfo> menuModels(Backend backend);

// The company sections of the model menu: the cloud entries of `menuModels`
// (neither automatic nor on-device) grouped by maker, makers in code-point
// order, each group in the order of the list.
using CompanyModels = std::pair<QString, QList<ModelInfo>>;
QList<CompanyModels> cloudModelsByCompany(const QList<ModelInfo> &menuModels);

// The model menu's face: the current entry's label (or the raw id when no
// entry has it) up to its first " · " part, trimmed of spaces and tabs.
QString shortModelLabel(const QList<ModelInfo> &models, const QString &model);

// The send/stop symbol's fill.
enum class SendTint {
    stopGradient, // red to orange, while a turn runs
    sendGradient, // indigo to blue, when there is something to send
    secondary,    // dimmed
};
SendTint sendButtonTint(bool isRunning, bool canSend);
// The two colours of a gradient tint, top first.
std::pair<ColorRole, ColorRole> sendTintColors(SendTint tint);
QString sendButtonSymbol(bool isRunning);
QString sendButtonHelp(bool isRunning);
// A disabled button neither clicks nor answers its shortcut.
bool sendButtonEnabled(bool isRunning, bool canSend);

// A back-end's entry: its label, and " (no key)" when its key is empty.
QString backendEntryText(Backend backend, const QString &apiKey);
// The effort menu stands only beside a back-end other than OpenRouter.
bool showsEffortMenu(Backend backend);
// The effort face: the effort's label, "Auto" for automatic effort.
QString effortFace(const std::optional<ReasoningEffort> &effort);
inline constexpr QStringView effortAutoEntry = u"Auto · by task";

inline constexpr QStringView attachHelp = u"Attach files or a folder for context";
inline constexpr QStringView attachFilesEntry = u"Attach files…";
inline constexpr QStringView attachFolderEntry = u"Attach folder…";
inline constexpr QStringView approvalMenuHeading = u"Approval mode";
inline constexpr QStringView backendHelp =
    u"Cloud backend — OpenRouter, OpenAI, Anthropic, or Gemini (BYO API key)";
inline constexpr QStringView effortHelp = u"Reasoning effort (Auto derives it from task difficulty)";
inline constexpr QStringView autoSection = u"Auto";
inline constexpr QStringView onDeviceSection = u"On-device";

// The first on-device entry of the menu's list, when there is one.
std::optional<ModelInfo> onDeviceModel(const QList<ModelInfo> &menuModels);

} // namespace pellox::SessionPane
