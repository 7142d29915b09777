#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "Orchestrator/PRState.h"

#include <QString>
#include <QUrl>
#include <optional>

// The pull-request controls' texts, symbols and tints, the open button's
// address, and the refresh loop's rules.
namespace pellox::SessionPane {

QString prButtonTitle(const PRState &state, bool isCreating);
QString prButtonIcon(const PRState &state);

// "· 2 ahead of main", "· uncommitted changes" or nothing.
QString prBranchDetail(const PRState &state);
QString prBranchHelp(const PRState &state);

QString prCreateHelp(const PRState &state);
QString prOpenHelp(const PRState &state);
ColorRole prOpenTint(const PRState &state);
// The address the open button opens: only a parsed http or https one.
std::optional<QUrl> prOpenURL(const PRState &state);

QString ghMissingHelp();

// The sidebar's small pull-request badge: "PR draft" in teal while a draft
// is fresh, else "PR" in pink.
QString prReadyBadgeText(bool draft);
QString prReadyBadgeHelp(bool draft);
ColorRole prReadyBadgeColor(bool draft);

// How often the refresh loop refreshes, and how often it looks at the clock.
inline constexpr qint64 prRefreshIntervalMs = 600'000;
inline constexpr int prRefreshCheckMs = 30'000;
// Whether the loop ends here: a merged branch without new work is not polled.
bool prRefreshEnds(const std::optional<PRState> &state);
// Milliseconds on a clock that keeps counting while the computer sleeps.
qint64 bootClockMs();

} // namespace pellox::SessionPane
