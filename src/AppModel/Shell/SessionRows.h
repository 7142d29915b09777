#pragma once

#include "AppModel/Shell/ColorTint.h"
#include "AppModel/Shell/SidebarSession.h"
#include "Orchestrator/PRState.h"
#include "SessionStore/SessionSummary.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

// What a sidebar session row shows and offers, as values a painting delegate
// draws and a context menu lists; the actions themselves are RootViewModel's.
namespace pellox::SessionRows {

// The date label of sidebar rows: the short time today, "Yesterday " and the
// time yesterday, else the date with the month abbreviated and no weekday,
// by the local calendar and `locale`.
QString when(const QDateTime &date, const QDateTime &now, const QLocale &locale);

// The status dot of a stored row: the pull-request dot when there is one,
// else secondary at 35 % with "Closed".
struct Dot {
    ColorTint tint;
    QString help;
    bool operator==(const Dot &) const = default;
};
Dot savedDot(const std::optional<PRState> &prState, const QDateTime &now);
// The dot of a stored row whose file does not read: red, "Can't be read: " and
// the reason as help.
Dot unreadableDot(const QString &reason);
// What the caption of such a row says in place of its date.
inline constexpr auto unreadableCaption = "⚠︎ Can't be read";

// The caption under a stored row's title: "📁 " and the folder's name (its
// whole path as help) then "·" when `showFolder` and the row has a folder;
// always the date label last.
struct SecondLine {
    std::optional<QString> folder;     // "📁 name"
    std::optional<QString> folderHelp; // the whole path
    QString date;

    // The whole caption as one text: "📁 name · date" or "date".
    QString text() const;
    bool operator==(const SecondLine &) const = default;
};
SecondLine secondLine(const SessionSummary &summary, bool showFolder, const QString &date);

// The help text of a folder section's "plus".
QString newSessionHelp(const QString &folderName);

// What a row can do; RootViewModel::perform carries each out.
enum class Action {
    select,       // a live row clicked
    open,         // a stored row clicked
    rename,       // "Rename…"
    moveProject,  // "Move project…"
    archive,      // "Archive" and the archive button
    unarchive,    // "Unarchive" and its button
    close,        // "Close"
    requestDelete // "Delete…" and the trash button
};

// A hover button of a stored row: symbol image, help text, action.
struct HoverButton {
    QString symbol;
    QString help;
    Action action = Action::archive;
    bool operator==(const HoverButton &) const = default;
};
// Unarchive and delete for an archived row; archive otherwise.
QList<HoverButton> hoverButtons(bool archived);

// The trailing accessory of a stored row, the first that applies: the hover
// buttons while hovered, the pull-request badge, the artifact count, nothing.
struct NoAccessory {
    bool operator==(const NoAccessory &) const = default;
};
struct PRBadge {
    bool draft = false; // the draft form (teal) rather than the plain one (pink)
    bool operator==(const PRBadge &) const = default;
};
struct ArtifactCount {
    int count = 0;
    bool operator==(const ArtifactCount &) const = default;
};
using Accessory = std::variant<NoAccessory, QList<HoverButton>, PRBadge, ArtifactCount>;
Accessory trailingAccessory(const SessionSummary &summary, bool hovered, const std::optional<PRState> &prState,
                            int artifactCount, const QDateTime &now);

// One context-menu entry; a separator has no text.
struct MenuEntry {
    QString text;
    Action action = Action::rename;
    bool destructive = false;
    bool separator = false;
    bool operator==(const MenuEntry &) const = default;
};
// The menu of an open session; "Move project…" only when not in a worktree.
QList<MenuEntry> liveMenu(bool isIsolated);
// The menu of a stored session; "Move project…" only when it has a folder.
QList<MenuEntry> savedMenu(const SessionSummary &summary);

// The row background, first that applies: the accent pill when selected, the
// primary colour at 6 % under the pointer, else clear.
enum class Highlight { selected, hovered, none };
Highlight rowHighlight(const QUuid &id, bool selected, const std::optional<QUuid> &hoveredRow);
// The hover tint's colour.
inline constexpr ColorTint hoverTint{ColorRole::primary, 0.06};

// The delete confirmation's message, the warning first when there is one.
QString deleteMessage(const DeleteTarget &target);

} // namespace pellox::SessionRows
