/*
 * Turns a branch's pull request state into the texts, icons, colours and address of its controls.
 * Title and icon rest on the same split: with no stored address and a pull request needed, the
 * button offers to create one; otherwise the status picks the face. A change to that condition has
 * to be made in both. The help texts and the tint don't test it, so the caller chooses which of
 * them applies.
 */
#include "AppModel/SessionPane/PRControls.h"

#include <time.h>

using namespace Qt::StringLiterals;

namespace pellox::SessionPane {

QString prButtonTitle(const PRState &state, bool isCreating)
{
    if (isCreating)
        return u"Creating…"_s;
    // Tested before the status, so a merged or closed branch that needs a new pull request offers
    // "Create PR" again.
    if (!state.openPRURL && state.needsPR())
        return u"Create PR"_s;
    if (state.status == PRStatus::merged)
        return u"Merged"_s;
    if (state.status == PRStatus::closed)
        return u"PR closed"_s;
    return u"View PR"_s;
}

QString prButtonIcon(const PRState &state)
{
    // The exact opposite of the "Create PR" condition in prButtonTitle, which keeps the merged and
    // closed icons away from that title.
    if (state.openPRURL || !state.needsPR()) {
        if (state.status == PRStatus::merged)
            return u"checkmark.seal.fill"_s;
        if (state.status == PRStatus::closed)
            return u"xmark.circle"_s;
    }
    return u"arrow.triangle.pull"_s;
}

QString prBranchDetail(const PRState &state)
{
    // Commits ahead win over uncommitted changes: a dirty branch 3 ahead of main reads "· 3 ahead
    // of main" and doesn't mention the changes.
    if (state.aheadCount >= 1) {
        QString text = u"· "_s + QString::number(state.aheadCount) + u" ahead"_s;
        if (!state.base.isEmpty())
            text += u" of "_s + state.base;
        return text;
    }
    return state.isDirty ? u"· uncommitted changes"_s : QString();
}

QString prBranchHelp(const PRState &state)
{
    QString help = u"Branch "_s + state.branch;
    if (!state.base.isEmpty())
        help += u" → "_s + state.base;
    if (!state.hasUpstream)
        help += u"\nNot yet pushed"_s;
    return help;
}

QString prCreateHelp(const PRState &state)
{
    QString help = u"Commit, push "_s + state.branch + u", and create a pull request on GitHub"_s;
    if (!state.base.isEmpty())
        help += u" (base: "_s + state.base + u')';
    return help;
}

QString prOpenHelp(const PRState &state)
{
    const QString status = state.status == PRStatus::merged   ? u"Open the merged pull request"_s
                           : state.status == PRStatus::closed ? u"Open the closed (unmerged) pull request"_s
                                                              : u"Open the existing pull request"_s;
    return status + u" for "_s + state.branch;
}

ColorRole prOpenTint(const PRState &state)
{
    if (state.status == PRStatus::merged)
        return ColorRole::purple;
    return state.status == PRStatus::closed ? ColorRole::gray : ColorRole::blue;
}

std::optional<QUrl> prOpenURL(const PRState &state)
{
    if (!state.openPRURL)
        return std::nullopt;
    // Strict parsing turns a malformed address down instead of mending it. QUrl gives the scheme
    // in lower case, so "HTTPS" passes the comparison below as well.
    const QUrl url(*state.openPRURL, QUrl::StrictMode);
    // Only web addresses: another scheme would hand a stored text to any handler.
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"https"_s && url.scheme() != u"http"_s))
        return std::nullopt;
    return url;
}

QString ghMissingHelp()
{
    return u"GitHub CLI (gh) isn’t available — creating a PR falls back to the browser, and merge/status detection is "
           u"off. Install it in Settings → Dependencies."_s;
}

bool prRefreshEnds(const std::optional<PRState> &state)
{
    // Merged alone doesn't end the refresh: a branch that needs another pull request goes on, and
    // so does one whose state is not known yet.
    return state && state->status == PRStatus::merged && !state->needsPR();
}

qint64 bootClockMs()
{
    timespec now{};
    // This clock runs on through suspend and doesn't jump when the wall time is set, so its
    // readings suit measuring intervals, not dates.
    clock_gettime(CLOCK_BOOTTIME, &now);
    // Seconds are widened before the multiplication so that it is done in 64 bits. 5 s and
    // 250,000,000 ns give 5250.
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

QString prReadyBadgeText(bool draft)
{
    return draft ? u"PR draft"_s : u"PR"_s;
}

QString prReadyBadgeHelp(bool draft)
{
    return draft ? u"PR draft opened — finish it in your browser"_s : u"Done — create a pull request"_s;
}

ColorRole prReadyBadgeColor(bool draft)
{
    return draft ? ColorRole::teal : ColorRole::pink;
}

} // namespace pellox::SessionPane
