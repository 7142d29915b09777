// What the tray panel, the banners, the live session rows, their badges and
// the chips show, as tables of inputs and texts.
#include "AppModel/Sidebar/BannerPresenter.h"
#include "AppModel/Sidebar/SidebarRowPresenter.h"
#include "AppModel/Sidebar/TrayPanelPresenter.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

TEST(TrayPanelPresenter, HeaderSummaryAndBoardDetail)
{
    // With both counts at zero the detail is absent, while the header still tells no sessions at
    // all from sessions that are merely not running. Otherwise the two texts are equal and a zero
    // part is left out. The verb follows the count: 1 needs you, 2 need you.
    const struct {
        int running, needsYou;
        bool anyLive;
        QString summary;
        std::optional<QString> detail;
    } cases[] = {
        {0, 0, false, u"No sessions"_s, std::nullopt},
        {0, 0, true, u"No sessions running"_s, std::nullopt},
        {2, 1, true, u"2 running · 1 needs you"_s, u"2 running · 1 needs you"_s},
        {0, 2, true, u"2 need you"_s, u"2 need you"_s},
        {1, 1, true, u"1 running · 1 needs you"_s, u"1 running · 1 needs you"_s},
        {3, 0, true, u"3 running"_s, u"3 running"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.summary.toStdString());
        EXPECT_EQ(TrayPanelPresenter::headerSummary(c.running, c.needsYou, c.anyLive), c.summary);
        EXPECT_EQ(TrayPanelPresenter::rollupDetail(c.running, c.needsYou), c.detail);
    }
}

TEST(TrayPanelPresenter, OverflowNotes)
{
    using namespace TrayPanelPresenter;
    // The note gives the total less the limit, 12 - 10 = 2 for live rows and 10 - 8 = 2 for
    // boards. At the limit or below there is no note.
    EXPECT_EQ(overflowNote(12, maxLiveRows), u"2 more in the app"_s);
    EXPECT_EQ(overflowNote(10, maxLiveRows), std::nullopt);
    EXPECT_EQ(overflowNote(10, maxBoardRows), u"2 more in the app"_s);
    EXPECT_EQ(overflowNote(8, maxBoardRows), std::nullopt);
    EXPECT_EQ(overflowNote(0, maxBoardRows), std::nullopt);
    // Recent sessions beyond the sixth are not mentioned: the panel asks for no note.
    EXPECT_EQ(maxRecentRows, 6);
}

TEST(TrayPanelPresenter, LiveRowsByStatus)
{
    // Symbol and colour follow the status alone: running code and planning differ only in their
    // text. Failed and idle rows have no detail, though an activity is passed for them too.
    const struct {
        LiveStatus status;
        Activity activity;
        TrayPanelPresenter::LiveRow row;
    } cases[] = {
        {LiveStatus::running, Activity::runningCode, {u"play.circle.fill"_s, ColorRole::green, u"running code"_s}},
        {LiveStatus::running, Activity::planning, {u"play.circle.fill"_s, ColorRole::green, u"planning"_s}},
        {LiveStatus::needsApproval, Activity::waitingForUser,
         {u"exclamationmark.circle.fill"_s, ColorRole::orange, u"needs you"_s}},
        {LiveStatus::failed, Activity::idle, {u"exclamationmark.triangle"_s, ColorRole::red, std::nullopt}},
        {LiveStatus::idle, Activity::idle, {u"circle"_s, ColorRole::secondary, std::nullopt}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row.symbol.toStdString());
        EXPECT_EQ(TrayPanelPresenter::liveRow(c.status, c.activity), c.row);
        // Both functions have to agree, so a change to the detail text must reach the row as well.
        EXPECT_EQ(TrayPanelPresenter::liveDetail(c.status, c.activity), c.row.detail);
    }
}

TEST(TrayPanelPresenter, UsageLine)
{
    // With no limit the key's part reads as spend alone.
    const UsageStats withBalance{.label = {}, .usage = 1.25, .limit = std::nullopt, .limitRemaining = std::nullopt,
                                 .isFreeTier = false, .accountBalance = 4.0, .manageURL = {}};
    // With no balance that part and its separator disappear, and the key's spend is set against
    // its limit.
    const UsageStats withLimit{.label = {}, .usage = 2, .limit = 5.0, .limitRemaining = std::nullopt,
                               .isFreeTier = false, .accountBalance = std::nullopt, .manageURL = {}};
    const UsageStats both{.label = {}, .usage = 3.2, .limit = 10.0, .limitRemaining = std::nullopt,
                          .isFreeTier = false, .accountBalance = 17.5, .manageURL = {}};
    // The cases are tried in order: figures come first whatever the flags say, then a fetch under
    // way, then a missing key, then a failure, and last the hint to press the button. The row with
    // neither key nor figures has failed set as well and still asks for a key, so the missing key
    // wins over the failure.
    const struct {
        std::optional<UsageStats> stats;
        bool fetching, hasKey, failed;
        QString line;
    } cases[] = {
        {withBalance, false, true, false, u"Balance $4.00 · key spend $1.25"_s},
        {withLimit, false, true, false, u"key $2.00 of $5.00"_s},
        {both, false, true, false, u"Balance $17.50 · key $3.20 of $10.00"_s},
        // Figures stay during a fetch and after a failure.
        {both, true, true, true, u"Balance $17.50 · key $3.20 of $10.00"_s},
        {std::nullopt, true, true, false, u"Fetching OpenRouter usage…"_s},
        {std::nullopt, false, false, true, u"Add an OpenRouter key in Settings for spend info"_s},
        {std::nullopt, false, true, true, u"Couldn't fetch OpenRouter usage"_s},
        {std::nullopt, false, true, false, u"Press ↻ for OpenRouter spend"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(TrayPanelPresenter::usageLine(c.stats, c.fetching, c.hasKey, c.failed), c.line);
    }
    const QDateTime fetched(QDate(2026, 12, 19), QTime(14, 5));
    // The locale is passed in, so the time's form does not depend on the machine; German gives 24
    // hours, 14:05.
    EXPECT_EQ(TrayPanelPresenter::updatedLine(fetched, QLocale(QLocale::German)), u"Updated 14:05"_s);
    // Entries with an empty value are skipped before the limit of three is applied. Of the five, B
    // drops out and A, C and D fill the lines, so E is left over. Limiting first would give only A
    // and C.
    EXPECT_EQ(TrayPanelPresenter::statusLines({{u"A"_s, u"1k tok"_s},
                                               {u"B"_s, {}},
                                               {u"C"_s, u"2 steps"_s},
                                               {u"D"_s, u"$0.10"_s},
                                               {u"E"_s, u"more"_s}}),
              (QStringList{u"A: 1k tok"_s, u"C: 2 steps"_s, u"D: $0.10"_s}));
}

TEST(TrayPanelPresenter, IconBadgeAndToolTip)
{
    // Zero gives no badge at all, not a badge that reads 0.
    EXPECT_EQ(TrayPanelPresenter::iconBadge(0), std::nullopt);
    EXPECT_EQ(TrayPanelPresenter::iconBadge(1), u"1"_s);
    // With nothing waiting the tool tip is the bare name; otherwise noun and verb both follow the
    // count.
    EXPECT_EQ(TrayPanelPresenter::iconToolTip(0), u"pellox"_s);
    EXPECT_EQ(TrayPanelPresenter::iconToolTip(1), u"pellox — 1 session needs you"_s);
    EXPECT_EQ(TrayPanelPresenter::iconToolTip(3), u"pellox — 3 sessions need you"_s);
}

TEST(NoticeBanner, Parts)
{
    using BannerPresenter::NoticeParts;
    const struct {
        const char *name;
        QString message;
        QString text;
        std::optional<QString> url; // as parsed
        QString label;
    } cases[] = {
        {"no address", u"Saved the session."_s, u"Saved the session."_s, std::nullopt, {}},
        {"no scheme", u"See example.com/docs now"_s, u"See example.com/docs now"_s, std::nullopt, {}},
        {"capital scheme", u"Open HTTPS://example.com/x"_s, u"Open HTTPS://example.com/x"_s, std::nullopt, {}},
        {"two addresses", u"PR https://a.example/1 and https://b.example/2"_s, u"PR  and https://b.example/2"_s,
         u"https://a.example/1"_s, u"https://a.example/1"_s},
        {"a repeated one", u"https://a.example/1 is https://a.example/1"_s, u" is "_s, u"https://a.example/1"_s,
         u"https://a.example/1"_s},
        {"trailing full stop", u"Opened https://github.com/o/r/pull/7."_s, u"Opened "_s,
         u"https://github.com/o/r/pull/7."_s, u"https://github.com/o/r/pull/7."_s},
        {"address only", u"https://example.com/"_s, QString(), u"https://example.com/"_s, u"https://example.com/"_s},
        // The parsed form lower-cases the host: the written form is what goes.
        {"capitalised host", u"Draft at https://GitHub.com/o/r/compare"_s, u"Draft at "_s,
         u"https://github.com/o/r/compare"_s, u"https://GitHub.com/o/r/compare"_s},
        {"non-ASCII path", u"Read https://example.com/café here"_s, u"Read  here"_s, u"https://example.com/café"_s,
         u"https://example.com/café"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const NoticeParts parts = BannerPresenter::parts(c.message);
        EXPECT_EQ(parts.text, c.text);
        // Compared as text so that an absent address and a parsed one fit the same column;
        // toString() keeps the é readable instead of percent-encoding it.
        EXPECT_EQ(parts.url ? std::optional(parts.url->toString()) : std::nullopt, c.url);
        EXPECT_EQ(parts.linkLabel, c.label);
    }
    // The banner has its own wording, but shares the two decimals: 0 is written as $0.00 and 4.5
    // as $4.50.
    EXPECT_EQ(BannerPresenter::lowCreditText(0),
              u"Your account balance is down to $0.00. API requests may soon fail with a 402 error."_s);
    EXPECT_TRUE(BannerPresenter::lowCreditText(4.5).contains(u"$4.50."_s));
}

// A branch that can become a pull request. Without a time no draft has been opened yet; with one,
// the age of the draft matters.
PRState readyBranch(std::optional<QDateTime> draftOpenedAt = std::nullopt)
{
    PRState state;
    state.branch = u"pellox/fix"_s;
    state.aheadCount = 2;
    state.draftOpenedAt = draftOpenedAt;
    return state;
}

TEST(LiveSessionRow, DotAndTrailingItemByStatus)
{
    using namespace LiveSessionRowPresenter;
    using SessionRows::Accessory;
    // Read once and passed to every call, so the draft opened at now - 30 seconds has the same age
    // for the dot and for the trailing item.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The status is looked at before the pull request: running and failed rows keep their own dot
    // and artifact count although their branch is ready. Only an idle row turns pink for a ready
    // branch, or teal for a fresh draft. There the pull request badge also takes the place of the
    // count, so the three artifacts are not shown.
    const struct {
        const char *name;
        LiveStatus status;
        std::optional<PRState> pr;
        int artifacts;
        StatusDot dot;
        Accessory trailingItem;
    } cases[] = {
        {"running", LiveStatus::running, std::nullopt, 0, {{ColorRole::green, 1}, u"Running"_s, true, false},
         SessionRows::NoAccessory{}},
        {"running with artifacts", LiveStatus::running, readyBranch(), 2,
         {{ColorRole::green, 1}, u"Running"_s, true, false}, SessionRows::ArtifactCount{2}},
        {"waiting", LiveStatus::needsApproval, std::nullopt, 0,
         {{ColorRole::orange, 1}, u"Waiting for your approval"_s, false, false}, SessionRows::NoAccessory{}},
        {"failed with a ready branch", LiveStatus::failed, readyBranch(), 1,
         {{ColorRole::yellow, 1}, u"Last turn stopped"_s, false, false}, SessionRows::ArtifactCount{1}},
        {"idle", LiveStatus::idle, std::nullopt, 0, {{ColorRole::secondary, 0.4}, u"Idle"_s, false, false},
         SessionRows::NoAccessory{}},
        {"idle with a ready branch and artifacts", LiveStatus::idle, readyBranch(), 3,
         {{ColorRole::pink, 1}, u"Done — create a pull request for pellox/fix"_s, true, true},
         SessionRows::PRBadge{false}},
        {"idle with a fresh draft", LiveStatus::idle, readyBranch(now.addSecs(-30)), 0,
         {{ColorRole::teal, 1}, u"PR draft opened — finish it in your browser"_s, true, true},
         SessionRows::PRBadge{true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statusDot(c.status, c.pr, now), c.dot);
        // The first argument is whether the pointer is over the row; false gives the resting item
        // listed in the table.
        EXPECT_EQ(trailing(false, c.status, c.pr, c.artifacts, now), c.trailingItem);
        // Hovering always gives the archive button, never a badge.
        EXPECT_EQ(trailing(true, c.status, c.pr, c.artifacts, now),
                  Accessory(QList<SessionRows::HoverButton>{
                      {u"archivebox"_s, u"Archive this session"_s, SessionRows::Action::archive}}));
    }
}

TEST(LiveSessionRow, ActivityLine)
{
    // Every activity but idle replaces the passed text with its own fixed one. Idle shows the
    // passed text unchanged and without an emoji.
    const struct {
        Activity activity;
        QString line;
    } cases[] = {
        {Activity::planning, u"💭 planning"_s},
        {Activity::reading, u"📖 reading"_s},
        {Activity::writingCode, u"✍️ writing code"_s},
        {Activity::runningCode, u"▶️ running code"_s},
        {Activity::testing, u"🧪 testing"_s},
        {Activity::researching, u"🔎 researching"_s},
        {Activity::creatingMedia, u"🎨 creating media"_s},
        {Activity::waitingForUser, u"⏳ waiting for you"_s},
        {Activity::idle, u"Fixed the parser"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(LiveSessionRowPresenter::activityLine(c.activity, u"Fixed the parser"_s), c.line);
    }
}

TEST(LiveSessionRow, WorktreeHelpAndBadges)
{
    // The last part of this path matters: the branch in the help text is "pellox/" followed by the
    // folder's name, here pellox/app-3F2A.
    const QUrl worktree = QUrl::fromLocalFile(u"/home/u/.pellox/worktrees/app-3F2A"_s);
    // The second argument decides whether the branch line appears; the path stands last either
    // way.
    EXPECT_EQ(LiveSessionRowPresenter::worktreeHelp(worktree, true),
              u"Isolated in a git worktree (a 2nd session on this folder).\n"
              u"Branch: pellox/app-3F2A\n/home/u/.pellox/worktrees/app-3F2A"_s);
    EXPECT_EQ(LiveSessionRowPresenter::worktreeHelp(worktree, false),
              u"Isolated in a git worktree (a 2nd session on this folder).\n/home/u/.pellox/worktrees/app-3F2A"_s);
    // The badge gets the branch from its caller and the row derives it from the folder. The texts
    // match here because the branch passed is the one the row works out.
    EXPECT_EQ(WorktreeBadgePresenter::helpText(worktree, u"pellox/app-3F2A"_s),
              LiveSessionRowPresenter::worktreeHelp(worktree, true));
    // A missing branch drops its whole line, as false does for the row.
    EXPECT_EQ(WorktreeBadgePresenter::helpText(worktree, std::nullopt),
              u"Isolated in a git worktree (a 2nd session on this folder).\n/home/u/.pellox/worktrees/app-3F2A"_s);

    // Only the noun changes with the count.
    EXPECT_EQ(ArtifactCountBadgePresenter::help(1), u"1 artifact in this session"_s);
    EXPECT_EQ(ArtifactCountBadgePresenter::help(3), u"3 artifacts in this session"_s);

    // The label is the last part of the first path and the help is that path in full. The worktree
    // is passed too, but its path appears in neither.
    const LiveSessionRowPresenter::FolderLine folder = LiveSessionRowPresenter::folderLine(
        QUrl::fromLocalFile(u"/home/u/app"_s), worktree);
    EXPECT_EQ(folder.text, u"📁 app"_s);
    EXPECT_EQ(folder.help, u"/home/u/app"_s);
}

TEST(Chips, TagColoursTagLimitAndSkillHelp)
{
    using ChipPresenter::TagColor;
    // Tags are matched exactly: "coding" is blue, while "Coding" and " coding " fall back to
    // secondary like the unknown "gardening". A tag may also have a colour outside the roles, as
    // api and refactor do; its role is then secondary and the second member holds the colour.
    const struct {
        QString tag;
        TagColor color;
    } cases[] = {
        {u"coding"_s, {ColorRole::blue, std::nullopt}},
        {u"Coding"_s, {ColorRole::secondary, std::nullopt}},
        {u" coding "_s, {ColorRole::secondary, std::nullopt}},
        {u"database"_s, {ColorRole::yellow, std::nullopt}},
        {u"docs"_s, {ColorRole::gray, std::nullopt}},
        {u"api"_s, {ColorRole::secondary, QColor::fromHsvF(0.55f, 0.65f, 0.85f)}},
        {u"refactor"_s, {ColorRole::secondary, QColor::fromHsvF(0.08f, 0.70f, 0.80f)}},
        {u"gardening"_s, {ColorRole::secondary, std::nullopt}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag.toStdString());
        EXPECT_EQ(ChipPresenter::tagColor(c.tag), c.color);
    }
    const QStringList six{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s};
    // The first four are kept in their given order, so the order of the tags decides which are
    // seen.
    EXPECT_EQ(ChipPresenter::visibleTags(six), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}));
    EXPECT_TRUE(ChipPresenter::visibleTags({}).isEmpty());
    EXPECT_EQ(ChipPresenter::skillChipHelp(u"pdf-tools"_s), u"Skill “pdf-tools” is attached — click ✕ to detach"_s);
}

} // namespace
