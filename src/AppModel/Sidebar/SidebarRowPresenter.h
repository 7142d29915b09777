#pragma once

#include "AppModel/Session/Activity.h"
#include "AppModel/Session/LiveStatus.h"
#include "AppModel/Shell/ColorTint.h"
#include "AppModel/Shell/SessionRows.h"
#include "Orchestrator/PRState.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// What the live session row of the sidebar and its badges show, as values a
// painting delegate draws.
namespace pellox::LiveSessionRowPresenter {

// The status dot: its colour, tooltip and whether it glows (running, or the
// pull-request dot of an idle session).
struct StatusDot {
    ColorTint tint;
    QString help;
    bool glows = false;
    bool isPRDot = false;
    bool operator==(const StatusDot &) const = default;
};
StatusDot statusDot(LiveStatus status, const std::optional<PRState> &prState, const QDateTime &now);

// The emoji and words of the activity; for idle the session's own summary.
QString activityLine(Activity activity, const QString &lastActivity);
// The activity line of an open session whose stored file did not load.
inline constexpr auto notOpenedLine = "⚠️ Couldn't be opened";

// The tooltip of the worktree symbol: the isolation sentence, the branch
// (only when isolated) and the working folder's path, one per line.
QString worktreeHelp(const QUrl &workingDirectory, bool isIsolated);

// The trailing item, first that applies: the archive button while hovered,
// the pull-request badge while the pull-request dot shows, the artifact
// count, nothing.
SessionRows::Accessory trailing(bool hovering, LiveStatus status, const std::optional<PRState> &prState,
                                int artifactCount, const QDateTime &now);
// The archive button's symbol and tooltip.
SessionRows::HoverButton archiveButton();

// The folder line: "📁 name" of the repository (else the working folder), its path as help.
struct FolderLine {
    QString text;
    QString help;
    bool operator==(const FolderLine &) const = default;
};
FolderLine folderLine(const std::optional<QUrl> &repoHome, const QUrl &workingDirectory);

} // namespace pellox::LiveSessionRowPresenter

namespace pellox::WorktreeBadgePresenter {

inline constexpr auto text = "worktree";
inline constexpr auto symbol = "arrow.triangle.branch";
// The isolation sentence, "Branch: " and the branch when known, the path.
QString helpText(const QUrl &path, const std::optional<QString> &branch);

} // namespace pellox::WorktreeBadgePresenter

namespace pellox::ArtifactCountBadgePresenter {

inline constexpr auto symbol = "cube.fill";
// "1 artifact in this session", "3 artifacts in this session".
QString help(int count);

} // namespace pellox::ArtifactCountBadgePresenter

namespace pellox::ChipPresenter {

// A tag's colour: a named role, or for a few tags a colour of their own
// (hue, saturation, brightness); the secondary colour for any unknown tag.
struct TagColor {
    ColorRole role = ColorRole::secondary;
    std::optional<QColor> custom;
    bool operator==(const TagColor &) const = default;
};
// Exact, case-sensitive comparison with the known tags.
TagColor tagColor(const QString &tag);

// The tags a row shows: the first 4.
inline constexpr int maxTags = 4;
QStringList visibleTags(const QStringList &tags);

// "Skill “name” is attached — click ✕ to detach".
QString skillChipHelp(const QString &name);

// The opacities of the chips' capsule gradient, top and bottom.
inline constexpr double capsuleTopOpacity = 0.24;
inline constexpr double capsuleBottomOpacity = 0.10;

} // namespace pellox::ChipPresenter
