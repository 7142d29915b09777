#pragma once

#include "AppModel/Session/Activity.h"
#include "AppModel/Session/LiveStatus.h"
#include "AppModel/Session/UsageStats.h"
#include "AppModel/Shell/ColorRole.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

// What the tray panel and the tray icon show: texts, symbols and tints as
// functions of the workspace's sessions, the boards and the usage figures.
namespace pellox::TrayPanelPresenter {

// How many rows each part lists.
inline constexpr int maxLiveRows = 10;
inline constexpr int maxRecentRows = 6;
inline constexpr int maxBoardRows = 8;
inline constexpr int maxStatusLines = 3;
inline constexpr int panelWidth = 340;

// "2 running · 1 needs you"; with neither, "No sessions" when nothing is
// open, else "No sessions running".
QString headerSummary(int runningCount, int needsYouCount, bool anyLive);
// A board's "1 running · 2 need you"; none with neither.
std::optional<QString> rollupDetail(int running, int needsYou);
// "N more in the app" when `count` exceeds the `shown` rows.
std::optional<QString> overflowNote(qsizetype count, int shown);

// The live row by status: symbol, tint and detail.
struct LiveRow {
    QString symbol;
    ColorRole tint = ColorRole::secondary;
    std::optional<QString> detail;
    bool operator==(const LiveRow &) const = default;
};
LiveRow liveRow(LiveStatus status, Activity activity);
// Only the detail.
std::optional<QString> liveDetail(LiveStatus status, Activity activity);

// The usage line, first rule that applies: the figures, fetching, no key,
// a failure, else the refresh hint.
QString usageLine(const std::optional<UsageStats> &stats, bool isFetching, bool hasKey, bool failed);
// "Updated 14:05", the locale's short time of day.
QString updatedLine(const QDateTime &fetchedAt, const QLocale &locale);
// "Title: status" of the first sessions with a status line, at most three.
struct TitledStatus {
    QString title;
    QString status;
};
QStringList statusLines(const QList<TitledStatus> &sessions);

// The tray icon's count badge and tooltip: the sessions that wait for the
// user; no badge at 0.
std::optional<QString> iconBadge(int needsYouCount);
QString iconToolTip(int needsYouCount);

} // namespace pellox::TrayPanelPresenter
