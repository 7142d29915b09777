/*
 * Turns session data into the values a sidebar row displays: date label, status dot, caption,
 * trailing accessory, menus, highlight and delete message. The functions are free and work from
 * their arguments; the only state kept between calls is the per-thread date format cache. The
 * current time comes in as `now` rather than being read here, so a caller that passes one value
 * for a whole row gets a label, dot and badge that agree.
 */
#include "AppModel/Shell/SessionRows.h"

#include "AppModel/SessionPane/PRDot.h"
#include "AppModel/SessionPane/SessionHeader.h"
#include "SessionStore/SidebarGrouping.h"

#include <QRegularExpression>

namespace pellox::SessionRows {

using namespace Qt::StringLiterals;

namespace {

// Qt has no abbreviated date style: the locale's long date with the month
// abbreviated and the weekday (with the separator that joins it) dropped.
// Kept for the last long format seen: a long session list dates every row
// with it, and the expressions run (and are compiled to machine code) once.
QString abbreviatedDateFormat(const QLocale &locale)
{
    const QString longFormat = locale.dateFormat(QLocale::LongFormat);
    // One copy per thread, so the cache needs no lock. The null test below keeps an empty long
    // format from matching the initial empty key before anything has been computed.
    thread_local QString lastLongFormat;
    thread_local QString abbreviated;
    if (lastLongFormat == longFormat && !abbreviated.isNull())
        return abbreviated;
    QString format = longFormat;
    format.replace(u"MMMM"_s, u"MMM"_s);
    static const QRegularExpression leadingWeekday(uR"(^dddd[,،、\s]*)"_s);
    static const QRegularExpression weekday(uR"([,،、\s]*\(?dddd\)?)"_s);
    // The leading weekday must go first, together with the separator after it: "dddd, MMM d, yyyy"
    // becomes "MMM d, yyyy". The second expression takes only separators before the weekday, so on
    // its own it would leave ", MMM d, yyyy".
    format.remove(leadingWeekday);
    format.remove(weekday);
    lastLongFormat = longFormat;
    abbreviated = format.trimmed();
    return abbreviated;
}

} // namespace

QString when(const QDateTime &date, const QDateTime &now, const QLocale &locale)
{
    // Both times are made local before their days are compared, so calendar days count, not
    // elapsed hours: 23:50 seen at 00:10 reads "Yesterday". A date after today falls through to
    // the date form.
    const QDateTime local = date.toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    if (local.date() == today)
        return time;
    if (local.date() == today.addDays(-1))
        return u"Yesterday "_s + time;
    return locale.toString(local.date(), abbreviatedDateFormat(locale));
}

Dot savedDot(const std::optional<PRState> &prState, const QDateTime &now)
{
    if (const std::optional<PRDot::Dot> dot = PRDot::dot(prState, now))
        return {{dot->color, 1.0}, dot->help};
    return {{ColorRole::secondary, 0.35}, u"Closed"_s};
}

Dot unreadableDot(const QString &reason)
{
    return {{ColorRole::red, 1.0}, u"Can't be read: "_s + reason};
}

QString SecondLine::text() const
{
    return folder ? *folder + u" · "_s + date : date;
}

SecondLine secondLine(const SessionSummary &summary, bool showFolder, const QString &date)
{
    SecondLine line{.folder = std::nullopt, .folderHelp = std::nullopt, .date = date};
    // A missing folder and an empty one are treated alike; both leave `folder` unset, and text()
    // then gives the date alone.
    if (showFolder && summary.workingDirectory && !summary.workingDirectory->isEmpty()) {
        line.folder = SessionPane::folderSymbol.toString() + u" "_s + SidebarGrouping::folderName(*summary.workingDirectory);
        line.folderHelp = *summary.workingDirectory;
    }
    return line;
}

QString newSessionHelp(const QString &folderName)
{
    return u"New session in "_s + folderName;
}

QList<HoverButton> hoverButtons(bool archived)
{
    // Delete has a button only on archived rows; for other stored rows it is reached through
    // savedMenu.
    if (archived)
        return {{u"tray.and.arrow.up"_s, u"Unarchive this session"_s, Action::unarchive},
                {u"trash"_s, u"Delete this session permanently"_s, Action::requestDelete}};
    return {{u"archivebox"_s, u"Archive this session"_s, Action::archive}};
}

Accessory trailingAccessory(const SessionSummary &summary, bool hovered, const std::optional<PRState> &prState,
                            int artifactCount, const QDateTime &now)
{
    if (hovered)
        return hoverButtons(summary.archived);
    // Uses the same test as savedDot, so badge and pull-request dot appear together for the same
    // `now`. Reading `prState` on the next line relies on PRDot::dot giving nothing when it is
    // empty.
    if (PRDot::dot(prState, now))
        return PRBadge{PRDot::draftIsFresh(prState->draftOpenedAt, now)};
    if (artifactCount >= 1)
        return ArtifactCount{artifactCount};
    return NoAccessory{};
}

QList<MenuEntry> liveMenu(bool isIsolated)
{
    QList<MenuEntry> entries{{u"Rename…"_s, Action::rename}};
    if (!isIsolated)
        entries.append({u"Move project…"_s, Action::moveProject});
    entries.append({u"Archive"_s, Action::archive});
    entries.append({u"Close"_s, Action::close});
    // Action has no empty value, so the separator carries `rename` as a filler; check `separator`
    // before acting on an entry.
    entries.append({{}, Action::rename, false, true});
    entries.append({u"Delete…"_s, Action::requestDelete, true});
    return entries;
}

QList<MenuEntry> savedMenu(const SessionSummary &summary)
{
    QList<MenuEntry> entries{{u"Rename…"_s, Action::rename}};
    if (summary.workingDirectory && !summary.workingDirectory->isEmpty())
        entries.append({u"Move project…"_s, Action::moveProject});
    if (summary.archived)
        entries.append({u"Unarchive"_s, Action::unarchive});
    else
        entries.append({u"Archive"_s, Action::archive});
    entries.append({{}, Action::rename, false, true});
    entries.append({u"Delete…"_s, Action::requestDelete, true});
    return entries;
}

Highlight rowHighlight(const QUuid &id, bool selected, const std::optional<QUuid> &hoveredRow)
{
    if (selected)
        return Highlight::selected;
    // An empty optional equals no id, so nothing is highlighted while no row is hovered.
    if (hoveredRow == id)
        return Highlight::hovered;
    return Highlight::none;
}

QString deleteMessage(const DeleteTarget &target)
{
    const QString base = u"Permanently delete “"_s + target.title + u"”? This can't be undone."_s;
    if (target.warning)
        return u"⚠ "_s + *target.warning + u"\n\n"_s + base;
    return base;
}

} // namespace pellox::SessionRows
