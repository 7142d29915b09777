#pragma once

#include "Orchestrator/PRState.h"

#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

// What the session pane arranges and how wide its side panel is: the rules
// its widgets follow, kept here so that they can be checked without a display.
namespace pellox::SessionPane {

inline constexpr auto sidePanelWidthKey = "pellox.sidePanelWidth";
inline constexpr double defaultSidePanelWidth = 440;
inline constexpr double sidePanelMinWidth = 280;
// What the chat column keeps while the work area is wide enough.
inline constexpr double chatColumnMinWidth = 360;
inline constexpr double panelHandleHitWidth = 10;
inline constexpr int paneMinWidth = 520;
inline constexpr int paneMinHeight = 520;

// The widest a panel may be in a work area `total` wide; never under the minimum.
double sidePanelMaxWidth(double total);
// The shown width for a stored width in a work area `total` wide.
double shownSidePanelWidth(double stored, double total);
// The width a drag gives: `start` when the press began, `drag` the pointer's
// travel since, positive to the right (which narrows the panel).
double proposeSidePanelWidth(double start, double drag, double total);
// The panel's left edge in the work area for width `width`.
double sidePanelGhostX(double total, double width);

// Which side panel shows; the first open flag wins.
enum class SidePanel { none, files, artifacts, skills };
SidePanel sidePanel(bool showFiles, bool showArtifacts, bool showSkills);

// What covers the whole pane; the file viewer wins over the cell view.
enum class FullScreen { none, file, cell };
FullScreen fullScreen(const std::optional<QUrl> &file, const std::optional<QUuid> &cell);

// The question cards by the number of pending questions.
enum class QuestionCards { none, single, combined };
QuestionCards questionCards(qsizetype pending);

// The header states the transcript lays itself out again for, as bits:
// 1 title editing, 2 creating a pull request, 4 a pull-request state,
// 8 it needs a pull request, 16 it has an open one.
int layoutEpoch(bool editingTitle, bool isCreatingPR, const std::optional<PRState> &prState);

} // namespace pellox::SessionPane
