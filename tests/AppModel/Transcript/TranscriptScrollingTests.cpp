// What the transcript scroller shows and when it scrolls: the window and its
// groups, the scroll key, the follow machine over event sequences with a
// driven clock, and the groups model's row signals under the model tester.
#include "AppModel/Transcript/FollowBottomTracker.h"
#include "AppModel/Transcript/TranscriptGroups.h"
#include "AppModel/Transcript/TranscriptGroupsModel.h"

#include "AppModel/Commands/SessionTrace.h"
#include "AppModel/Session/TranscriptModel.h"
#include "AppModel/Workspace/SettingsStore.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::TranscriptGroups;
using Kind = TranscriptItem::Kind;

namespace {

// Everything but the kind and the body keeps its default, so the steps and lanes that scrollKey
// counts are empty unless a test fills them in.
TranscriptItem item(Kind kind, const QString &body = {})
{
    TranscriptItem i;
    i.kind = kind;
    i.body = body;
    return i;
}

QList<TranscriptItem> items(std::initializer_list<Kind> kinds)
{
    QList<TranscriptItem> list;
    for (Kind kind : kinds)
        list.append(item(kind, u"text"_s));
    return list;
}

// Each body is the item's index as text, so items 0 to 9 have one-character bodies. The wrapping
// test for scrollKey counts on that for its last item, "2".
QList<TranscriptItem> numbered(int count, Kind kind = Kind::assistant)
{
    QList<TranscriptItem> list;
    for (int i = 0; i < count; ++i)
        list.append(item(kind, QString::number(i)));
    return list;
}

} // namespace

TEST(TranscriptGroupsTest, FoldsRunsOfMetaItemsAndStartsAtTheWindow)
{
    const QList<TranscriptItem> mixed = items({Kind::meta, Kind::meta, Kind::user, Kind::meta});
    const QList<TranscriptGroup> groups = transcriptGroups(mixed);
    ASSERT_EQ(groups.size(), 3);
    // A group is written as the id of its first item, its kind, the index of that item in the
    // whole list and the number of items folded in.
    EXPECT_EQ(groups[0], (TranscriptGroup{mixed[0].id, Kind::meta, 0, 2}));
    EXPECT_EQ(groups[1], (TranscriptGroup{mixed[2].id, Kind::user, 2, 1}));
    EXPECT_EQ(groups[2], (TranscriptGroup{mixed[3].id, Kind::meta, 3, 1})); // a lone meta item is no card

    // A window that begins inside a run: its visible part is the group.
    QList<TranscriptItem> long_ = numbered(38);
    long_ += items({Kind::meta, Kind::meta, Kind::meta, Kind::system});
    // There are 38 + 4 = 42 items, so the last 40 are visible and the window starts at index 2.
    const qsizetype start = windowStart(long_.size(), false);
    ASSERT_EQ(start, 2);
    // Items 0 to 3 become one run of meta items that straddles the window start. The group may
    // count only items 2 and 3, and takes its id from item 2, the first one visible. Changing
    // kinds after windowStart is fine because that function is given only the size.
    long_[0].kind = long_[1].kind = Kind::meta;
    long_[2].kind = long_[3].kind = Kind::meta;
    const QList<TranscriptGroup> cut = transcriptGroups(long_, start);
    EXPECT_EQ(cut.first(), (TranscriptGroup{long_[2].id, Kind::meta, 2, 2}));
    EXPECT_EQ(cut.last().kind, Kind::system);
    // The appended meta items sit at 38, 39 and 40, and the system item at 41. Start indexes count
    // from the beginning of the list, not from the window.
    EXPECT_EQ(cut.at(cut.size() - 2), (TranscriptGroup{long_[38].id, Kind::meta, 38, 3}));
    EXPECT_TRUE(transcriptGroups({}).isEmpty());
}

TEST(TranscriptGroupsTest, WindowOfFortyAndItsButton)
{
    struct Case {
        qsizetype total;
        bool showAll;
        qsizetype hidden;
        QString button;
    };
    const Case cases[] = {
        {0, false, 0, {}},
        {40, false, 0, {}},
        {41, false, 1, u"Show 1 earlier message"_s},
        {45, false, 5, u"Show 5 earlier messages"_s},
        {200, false, 160, u"Show 160 earlier messages"_s},
        {200, true, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.total);
        EXPECT_EQ(hiddenCount(c.total, c.showAll), c.hidden);
        // The button's wording is checked only where something is hidden; a count of one takes the
        // singular.
        if (c.hidden > 0)
            EXPECT_EQ(showEarlierText(c.hidden), c.button);
    }
}

TEST(TranscriptGroupsTest, ScrollKeyChangesWithTheLastItemsGrowth)
{
    EXPECT_EQ(scrollKey({}), 0);
    QList<TranscriptItem> list = items({Kind::user, Kind::assistant});
    // The waving hand with its skin tone is one character to a reader but four UTF-16 units, so
    // taking QString::size() as the length would give a different key.
    list.last().body = u"héllo 👋🏽"_s; // 7 characters, more code units
    // 31 * 2 + 7 + 0 outputs, then * 31 for no steps, * 31 for no lanes.
    EXPECT_EQ(scrollKey(list), (31 * 2 + 7) * 31 * 31);

    ActivityStep step;
    step.detail = u"ab"_s;
    step.result = u"c"_s;
    list.last().steps = {step};
    list.last().body.clear();
    // Each stage multiplies the key by 31 and adds its own number. The empty body leaves 62, the
    // step count gives 62 * 31 + 1 = 1923, the step's three characters give 1923 * 31 + 3 = 59616,
    // and the absent lanes multiply once more to 1848096.
    EXPECT_EQ(scrollKey(list), ((31 * 2) * 31 + 1) * 31 * 31 + 3 * 31);

    SubagentLane lane;
    lane.summary = u"done"_s;
    lane.toolCalls = 2;
    lane.phase = SubagentLane::Phase::completed;
    list.last().steps.clear();
    list.last().subagents = {lane};
    const qint64 withLane = scrollKey(list);
    // No steps gives 62 * 31, one lane gives that times 31 plus 1, which is 59583. The lane then
    // adds its 4 summary characters, its 2 tool calls and 7 for being completed: 59583 * 31 + 13 =
    // 1847086.
    EXPECT_EQ(withLane, ((31 * 2) * 31 * 31 + 1) * 31 + 4 + 0 + 2 + 7);
    list.last().subagents[0].phase = SubagentLane::Phase::running;
    // A lane's phase alone moves the key, even when no text or count has changed.
    EXPECT_EQ(scrollKey(list), withLane - 7);

    // A long transcript wraps instead of overflowing.
    QList<TranscriptItem> many = numbered(3);
    // Twenty lanes multiply by 31 twenty times, far past 64 bits.
    many.last().subagents = QList<SubagentLane>(20, lane);
    const qint64 wrapped = scrollKey(many);
    // Three items, and one character in the last body; the earlier bodies do not enter the key.
    // The sum is done unsigned because that wraps modulo 2^64, while signed overflow is undefined
    // in C++.
    quint64 h = 31 * 3 + 1;
    h = 31 * h;
    h = 31 * h + 20;
    for (int i = 0; i < 20; ++i)
        h = 31 * h + 4 + 2 + 7;
    EXPECT_EQ(wrapped, qint64(h));
}

// -- the follow machine, over event sequences with a driven clock

namespace {

// The tracker works on the rig's own following flag and lastScroll, so a test can set the flag
// from outside and see the tracker's changes to it. These members and the clock must be declared
// before the tracker, since members are initialised in order. The clock lambda holds this, so a
// rig has to stay where it was built.
struct FollowRig {
    bool following = true;
    QDateTime lastScroll;
    QDateTime now = QDateTime(QDate(2026, 12, 19), QTime(9, 0), Qt::UTC);
    FollowBottomTracker tracker{following, lastScroll, [this] { return now; }};
    int scrolls = 0;

    // Moves the clock and runs the scrolls that fall due on the way.
    void advance(qint64 ms)
    {
        const QDateTime target = now.addMSecs(ms);
        // The loop ends only because takeDueScrolls uses up what is due at the current time;
        // nextScrollAt then names a later scroll or none.
        while (auto next = tracker.nextScrollAt()) {
            // A scroll due exactly at the target still runs, which is why advance(0) can deliver
            // one.
            if (*next > target)
                break;
            // A scroll may already be overdue; max keeps the clock from running backwards.
            now = std::max(now, *next);
            scrolls += tracker.takeDueScrolls();
        }
        now = target;
    }
    // Scrolled so that the visible bottom is at `bottom` of `content`.
    void at(double bottom, double content, double container = 400)
    {
        // The first value is the scroll offset at the top edge, so a bottom of 1000 in a container
        // of 400 is an offset of 600.
        tracker.geometryChanged({bottom - container, container, content});
    }
};

} // namespace

TEST(FollowBottomTrackerTest, ThrottledScrollsWhileFollowing)
{
    {
        SCOPED_TRACE("two key changes 0.1 s apart give one scroll, not caught up later");
        FollowRig rig;
        rig.tracker.contentChanged();
        rig.advance(100);
        rig.tracker.contentChanged();
        rig.advance(1000);
        EXPECT_EQ(rig.scrolls, 1);
        rig.tracker.contentChanged(); // 1.1 s after the first: through again
        // The change passes the throttle at 1100 ms but its scroll falls due 100 ms later, at 1200
        // ms: nothing after 99 ms, the second scroll one millisecond on.
        rig.advance(99);
        EXPECT_EQ(rig.scrolls, 1);
        rig.advance(1);
        EXPECT_EQ(rig.scrolls, 2);
    }
    {
        SCOPED_TRACE("an append changes count and key: one scroll for the pair");
        FollowRig rig;
        rig.tracker.itemCountChanged(false);
        rig.tracker.contentChanged();
        rig.advance(1000);
        EXPECT_EQ(rig.scrolls, 1);
        // The throttle's stamp is the moment the changes were reported, although the clock has
        // moved on by 1000 ms since.
        EXPECT_EQ(rig.lastScroll, rig.now.addMSecs(-1000));
    }
    {
        SCOPED_TRACE("scrolled away, new content does not scroll; a new last user item does");
        FollowRig rig;
        rig.following = false;
        rig.tracker.contentChanged();
        rig.tracker.itemCountChanged(false);
        rig.advance(1000);
        EXPECT_EQ(rig.scrolls, 0);
        // Changes ignored while not following leave no stamp, so they cannot hold back a later
        // scroll.
        EXPECT_FALSE(rig.lastScroll.isValid());
        rig.tracker.itemCountChanged(true);
        // Following comes back on as soon as the user's item is reported, before the clock moves.
        EXPECT_TRUE(rig.following);
        rig.advance(1000);
        EXPECT_EQ(rig.scrolls, 1);
    }
    {
        SCOPED_TRACE("a turn start scrolls after 0.15 s untouched by the throttle; a turn end does nothing");
        FollowRig rig;
        rig.tracker.contentChanged();
        rig.tracker.runningChanged(true);
        // The content scroll has run by now and the turn's is one millisecond away. Both were
        // reported at the same instant, where the throttle would have let only one through.
        rig.advance(149);
        EXPECT_EQ(rig.scrolls, 1);
        rig.advance(1);
        EXPECT_EQ(rig.scrolls, 2);
        const QDateTime last = rig.lastScroll;
        rig.tracker.runningChanged(false);
        rig.advance(1000);
        EXPECT_EQ(rig.scrolls, 2);
        EXPECT_EQ(rig.lastScroll, last);
        // A turn start does not override the user: with following off it schedules nothing that
        // scrolls.
        rig.following = false;
        rig.tracker.runningChanged(true);
        rig.advance(1000);
        EXPECT_EQ(rig.scrolls, 2);
    }
    {
        SCOPED_TRACE("appearing: following on, scrolls at 0, 0.1 and 0.3 s whatever the flag");
        FollowRig rig;
        rig.following = false;
        rig.tracker.appeared();
        EXPECT_TRUE(rig.following);
        // Switching the flag off again shows that the three scrolls, once planned by appeared(),
        // do not look at it when they fall due.
        rig.following = false;
        rig.advance(0);
        EXPECT_EQ(rig.scrolls, 1);
        rig.advance(100);
        EXPECT_EQ(rig.scrolls, 2);
        rig.advance(199);
        EXPECT_EQ(rig.scrolls, 2);
        rig.advance(1);
        EXPECT_EQ(rig.scrolls, 3);
    }
}

TEST(FollowBottomTrackerTest, TheUsersScrollingSwitchesFollowing)
{
    // One geometry report and the state expected right after it. The expected maxOffset is the
    // deepest visible bottom edge so far, not the deepest scroll offset, and never shrinks within
    // a case.
    struct Step {
        double bottom;
        double content;
        bool following;
        double maxOffset;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    // Two distances decide. To the end of the content: 941 of 1000 is 59 away and keeps following,
    // 939 is 61 away and stops it. To the deepest position: 989 of 1400 is 411 from the end, yet
    // 11 short of the deepest 1000, so following resumes. In the last case 1200 of 2000 is 800
    // from the end but deeper than the earlier 400, which is enough by itself.
    const Case cases[] = {
        {"up by less than 60 keeps following, further turns it off",
         {{1000, 1000, true, 1000}, {941, 1000, true, 1000}, {939, 1000, false, 1000}, {500, 1000, false, 1000}}},
        {"back into the last 60 points turns it on",
         {{1000, 1000, true, 1000}, {800, 1000, false, 1000}, {945, 1000, true, 1000}}},
        {"back to within 12 of the deepest position turns it on, though the end has grown away",
         {{1000, 1000, true, 1000}, {700, 1000, false, 1000}, {700, 1400, false, 1000}, {989, 1400, true, 1000}}},
        {"content growing more than 60 below a still list turns it off",
         {{1000, 1000, true, 1000}, {1000, 1061, false, 1000}}},
        {"growth within the band keeps it", {{1000, 1000, true, 1000}, {1000, 1050, true, 1000}}},
        {"a new deepest position always resumes",
         {{400, 1000, true, 400}, {1200, 2000, true, 1200}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The steps of a case build on each other through the deepest position, so each case needs
        // a fresh rig.
        FollowRig rig;
        EXPECT_EQ(rig.tracker.maxOffset(), 0);
        for (const Step &step : c.steps) {
            rig.at(step.bottom, step.content);
            EXPECT_EQ(rig.following, step.following) << step.bottom << " of " << step.content;
            EXPECT_EQ(rig.tracker.maxOffset(), step.maxOffset);
        }
    }
}

// -- the groups model

namespace {

TranscriptItem streamed(const QString &body)
{
    return item(Kind::assistant, body);
}

} // namespace

TEST(TranscriptGroupsModelTest, AStreamedTurnIsInsertsAndChangesNeverAReset)
{
    TranscriptModel source;
    source.reset(numbered(38));
    TranscriptGroupsModel groups(source);
    // The tester listens to the model's signals from here to the end of the test and aborts on any
    // that break the item model contract, including in steps that have no expectation of their
    // own.
    QAbstractItemModelTester tester(&groups, QAbstractItemModelTester::FailureReportingMode::Fatal);
    groups.setWelcomeAvailable(true);
    EXPECT_EQ(groups.rowCount(), 1); // fresh, not ready: the welcome header alone
    EXPECT_EQ(groups.entryAt(0), TranscriptGroupsModel::Entry::welcome);
    groups.setContentReady(true);
    EXPECT_EQ(groups.rowCount(), 39);

    // The spies start after the set-up, so the rows that came in with setContentReady are not
    // counted.
    QSignalSpy resets(&groups, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&groups, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(&groups, &QAbstractItemModel::dataChanged);
    QSignalSpy removals(&groups, &QAbstractItemModel::rowsRemoved);

    // The user's message: the welcome goes, the message is one insert.
    source.append(item(Kind::user, u"hi"_s));
    // Still 39 rows: 38 replies and the user's message, with the welcome header gone.
    EXPECT_EQ(groups.rowCount(), 39);
    EXPECT_EQ(groups.entryAt(0), TranscriptGroupsModel::Entry::group);
    // Meta notes at turn start fold into one card that grows in place.
    source.append(item(Kind::meta, u"project instructions"_s));
    source.append(item(Kind::meta, u"sub-agents"_s));
    // 41 items now: the window moved, the button shows.
    EXPECT_EQ(groups.entryAt(0), TranscriptGroupsModel::Entry::showEarlier);
    EXPECT_EQ(groups.data(groups.index(0)).toString(), u"Show 1 earlier message"_s);
    // Items 1 to 40 are visible: 37 replies, the user's message and two meta items in one card.
    // With the button on top that makes 40 rows, and the card is the last, row 39.
    const int metaRow = groups.rowCount() - 1;
    EXPECT_EQ(groups.data(groups.index(metaRow), TranscriptGroupsModel::GroupCountRole).toInt(), 2);
    EXPECT_EQ(groups.itemsAt(metaRow).size(), 2);
    // The reply streams: one row change per flush.
    const qsizetype reply = source.append(streamed({}));
    // Drops the changes signalled up to and including the append, so that only the flushes are
    // counted.
    changes.clear();
    for (int flush = 0; flush < 5; ++flush)
        source.change(reply, [&](TranscriptItem &i) { i.body += u"more "_s; });
    EXPECT_EQ(changes.size(), 5);
    for (const QList<QVariant> &args : std::as_const(changes))
        EXPECT_EQ(args.at(0).toModelIndex().row(), groups.rowCount() - 1);
    EXPECT_EQ(groups.data(groups.index(groups.rowCount() - 1), TranscriptModel::BodyRole).toString(),
              u"more more more more more "_s);
    EXPECT_EQ(resets.size(), 0);
    // Lower bounds, because the test does not fix how the model divides its row changes into
    // signals.
    EXPECT_GE(inserts.size(), 3);
    EXPECT_GE(removals.size(), 1); // the oldest items left the window
    EXPECT_EQ(groups.hiddenCount(), 2);

    // Show all: the earlier rows come in at the top, the button goes.
    groups.setShowAllHistory(true);
    EXPECT_EQ(groups.hiddenCount(), 0);
    // Row 0 being the very first item also proves that neither a button nor a header stands above
    // it.
    EXPECT_EQ(groups.rowOfItem(source.at(0).id), 0);
    EXPECT_EQ(resets.size(), 0);

    // Removing earlier rows, and a reset of the source (a load), pass too.
    source.remove(3, 2);
    source.reset(numbered(45));
    // The one reset belongs to the source's own reset; the streamed turn, the full history and the
    // removal before it caused none.
    EXPECT_EQ(resets.size(), 1);
    groups.setShowAllHistory(false);
    // No user item after the load: fresh again, so the welcome header is back.
    EXPECT_EQ(groups.rowCount(), 42);
    EXPECT_EQ(groups.entryAt(0), TranscriptGroupsModel::Entry::welcome);
    EXPECT_EQ(groups.data(groups.index(1)).toString(), u"Show 5 earlier messages"_s);
    EXPECT_EQ(groups.rowOfItem(source.at(5).id), 2);
    EXPECT_EQ(groups.rowOfItem(source.at(4).id), -1);
}

TEST(TranscriptGroupsModelTest, BodyTraceLinesOnlyWhileTracing)
{
    // The test switches tracing through the stored setting, so it is skipped when the environment
    // decides instead.
    if (SessionTrace::environmentOverride())
        GTEST_SKIP() << "PELLOX_TRACE is set for this run";
    const QString key = QString::fromLatin1(SessionTrace::traceKey);
    TranscriptModel source;
    TranscriptGroupsModel groups(source);
    const QUuid session = QUuid::createUuid();
    groups.setTraceSession(session);
    // Counts the lines instead of looking for one, because the trace may already hold body lines
    // from earlier work in this process.
    const auto bodyLines = [] {
        qsizetype n = 0;
        for (const SessionTrace::Entry &entry : SessionTrace::snapshot())
            n += entry.line.contains(u"render: body · all="_s);
        return n;
    };
    // The order matters: tracing goes last, so the checks after the loop find a line written with
    // tracing on.
    for (bool tracing : {false, true}) {
        SCOPED_TRACE(tracing);
        SettingsStore::standard().setBool(key, tracing);
        const qsizetype before = bodyLines();
        source.append(item(Kind::user, u"x"_s));
        EXPECT_EQ(bodyLines() > before, tracing);
    }
    const QString last = SessionTrace::snapshot().last().line;
    EXPECT_TRUE(last.startsWith(u'[' + session.toString(QUuid::WithoutBraces).toUpper().left(8) + u"] render: "_s));
    // Each pass appended one item, hence two in all. The content was never marked ready, and a
    // user item means the transcript is no longer fresh.
    EXPECT_TRUE(last.endsWith(u"body · all=2 visible=2 hidden=0 ready=false fresh=false"_s)) << last.toStdString();
    // The standard store outlives this test, so the key is taken out again.
    SettingsStore::standard().remove(key);
}
