// The sidebar's session list: the search fields, folder sections and their
// dates, the collapse state and where it is stored, the archived cap, the
// no-match line, and the tree the list view shows (checked by Qt's model
// tester through every change).
#include "AppModel/Shell/SessionListModel.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "RootFixture.h"
#include "support/GitRepo.h"
#include "support/Printers.h"
#include "support/TempWorkspace.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QLocale>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using Kind = SessionListModel::RowKind;

namespace {

// The base for the dates in these tests. The helpers add minutes to it, so the expected order
// depends on those numbers and not on the clock.
const QDateTime t0 = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);

// A saved session as the list receives it. A missing `folder` means a session without one, and
// `minutes` may be negative to make a row older than the base.
SessionSummary stored(const QString &title, const std::optional<QString> &folder, int minutes, bool archived = false)
{
    SessionSummary summary;
    summary.id = QUuid::createUuid();
    summary.title = title;
    summary.workingDirectory = folder;
    summary.updatedAt = t0.addSecs(minutes * 60);
    summary.archived = archived;
    return summary;
}

// An open session without a view model behind it, so the list can be tested with no workspace. It
// has two different ids: `id` finds its row, and `sessionID` is the key under which storedDates
// may hold a later date. With a null model, filteredLive is good for counting here but not for
// looking into its entries.
SidebarLiveEntry live(const QString &title, const QString &folder, int createdMinutes)
{
    return {.model = nullptr,
            .id = QUuid::createUuid(),
            .sessionID = QUuid::createUuid(),
            .title = title,
            .directory = folder,
            .createdAt = t0.addSecs(createdMinutes * 60),
            .isIsolated = false};
}

// A list over a settings file in a temporary folder. The members depend on each other in
// declaration order: the file lies in the folder, the model uses the settings and the tester
// watches the model, so destruction in reverse takes the tester away first. make() has to run
// before shown(), which reads the model directly.
class SessionListModelTest : public ::testing::Test {
protected:
    SessionListModel &make()
    {
        model = std::make_unique<SessionListModel>(settings);
        // In fatal mode the tester ends the run at the first breach of Qt's item model rules, so
        // each change of sources or search text in these tests also checks the signals and indexes
        // behind it.
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        return *model;
    }
    // What the list view shows, one line per row: sections by name, rows by title.
    QStringList shown() const
    {
        QStringList lines;
        for (int s = 0; s < model->rowCount(); ++s) {
            const QModelIndex section = model->index(s, 0);
            lines.append(section.data().toString());
            for (int r = 0; r < model->rowCount(section); ++r)
                lines.append(u"  "_s + model->index(r, 0, section).data().toString());
        }
        return lines;
    }

    pellox::test::TempWorkspace folder;
    SettingsStore settings{folder.path(u"pellox.conf"_s)};
    std::unique_ptr<SessionListModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(SessionListModelTest, SearchesOpenSessionsByTitleAndFolderNameAndStoredOnesByTitleAndPath)
{
    SessionListModel &list = make();
    // Titles and paths are chosen so that a query hits a known set. Both paths contain "acme", but
    // the open session is searched by its folder's name, "app", and so does not match it. The
    // single space is found in "Old plan" alone.
    list.setSources({
        .live = {live(u"Parser"_s, u"/work/acme/app"_s, 0)},
        .recent = {stored(u"Notes"_s, u"/work/acme/docs"_s, 1)},
        .archived = {stored(u"Old plan"_s, std::nullopt, 2, true)},
        .storedDates = {},
    });
    struct Case {
        QString query;
        int live, recent, archived;
    };
    const Case cases[] = {
        {u""_s, 1, 1, 1},
        {u"PARSER"_s, 1, 0, 0},
        {u"app"_s, 1, 0, 0},   // the open session's folder name
        {u"acme"_s, 0, 1, 0},  // a middle component: only the stored path
        {u"docs"_s, 0, 1, 0},
        {u"plan"_s, 0, 0, 1},
        {u" "_s, 0, 0, 1},     // not trimmed: a space is a query
        {u"zzz"_s, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        list.setSearchText(c.query);
        EXPECT_EQ(list.filteredLive().size(), c.live);
        EXPECT_EQ(list.filteredRecent().size(), c.recent);
        EXPECT_EQ(list.filteredArchived().size(), c.archived);
        const bool none = c.live + c.recent + c.archived == 0;
        EXPECT_EQ(list.noSessionMatches(list.filteredLive(), list.filteredRecent(), list.filteredArchived()), none);
        // "zzz" is the one query without a match, so the expected text can be written out in full.
        EXPECT_EQ(list.noMatchText(), none ? std::optional(u"No matches for “zzz”"_s) : std::nullopt);
    }
    // The last query of the loop is still set; with no match the tree shrinks to this single
    // top-level row.
    EXPECT_EQ(shown(), QStringList{u"No matches for “zzz”"_s});
    list.setSearchText(u"plan"_s);
    EXPECT_EQ(shown(), (QStringList{u"Archived"_s, u"  Old plan"_s})); // opened, and no no-match line
}

TEST_F(SessionListModelTest, FoldersGroupOpenAndStoredSessionsNewestFirst)
{
    SessionListModel &list = make();
    SidebarLiveEntry storedLive = live(u"Open stored"_s, u"/work/app"_s, 0);
    const SidebarLiveEntry fresh = live(u"Open fresh"_s, u"/work/app"_s, 30); // never stored: its creation counts
    // The open stored session was created at minute 0 but has a stored date of minute 20, and that
    // date counts. By its creation it would sort below "Older" at minute 10 instead of above it.
    list.setSources({
        .live = {storedLive, fresh},
        .recent = {stored(u"Older"_s, u"/work/app"_s, 10), stored(u"Loose"_s, std::nullopt, 5),
                   stored(u"Site"_s, u"/work/site/"_s, 40)},
        .archived = {},
        .storedDates = {{storedLive.sessionID, t0.addSecs(20 * 60)}},
    });
    // Folders are ordered by their newest session: site at 40, app at 30 through "Open fresh",
    // then the sessions without a folder at 5. The path with a trailing slash still gives the name
    // "site".
    EXPECT_EQ(shown(), (QStringList{u"site"_s, u"  Site"_s, u"app"_s, u"  Open fresh"_s, u"  Open stored"_s,
                                    u"  Older"_s, u"No folder"_s, u"  Loose"_s}));
    const QModelIndex app = list.indexOfFolder(u"/work/app"_s);
    EXPECT_EQ(app.data(Qt::ToolTipRole), u"/work/app"_s);
    EXPECT_TRUE(app.data(SessionListModel::NewSessionButtonRole).toBool());
    // A null path finds the section of sessions without a folder. It offers no new-session button,
    // as there is no folder to start one in.
    EXPECT_FALSE(list.indexOfFolder(QString()).data(SessionListModel::NewSessionButtonRole).toBool());
    EXPECT_TRUE(list.session(list.index(0, 0, app))->isLive());
    EXPECT_EQ(list.kind(list.index(2, 0, app)), Kind::savedRow);

    // A screen reader hears each row's title, status and time.
    const auto spokenTime = [](const QDateTime &time) { return QLocale().toString(time.toLocalTime(), QLocale::ShortFormat); };
    EXPECT_EQ(list.index(0, 0, app).data(Qt::AccessibleTextRole),
              u"Open fresh, idle, "_s + spokenTime(t0.addSecs(30 * 60)));
    EXPECT_EQ(list.index(1, 0, app).data(Qt::AccessibleTextRole),
              u"Open stored, idle, "_s + spokenTime(t0.addSecs(20 * 60)));
    EXPECT_EQ(list.index(2, 0, app).data(Qt::AccessibleTextRole), u"Older, saved, "_s + spokenTime(t0.addSecs(10 * 60)));
}

TEST_F(SessionListModelTest, CollapseIsStoredAndOverriddenByASearch)
{
    SessionListModel &list = make();
    list.setSources({.live = {},
                     .recent = {stored(u"A"_s, u"/work/a"_s, 1), stored(u"B"_s, u"/work/b"_s, 2)},
                     .archived = {stored(u"Z"_s, u"/work/z"_s, 3, true)},
                     .storedDates = {}});
    const QModelIndex a = list.indexOfFolder(u"/work/a"_s);
    EXPECT_TRUE(a.data(SessionListModel::ExpandedRole).toBool());
    // Goes through the model's item interface, as a view does, and must reach the settings at
    // once.
    EXPECT_TRUE(list.setData(a, false, SessionListModel::ExpandedRole));
    EXPECT_EQ(settings.stringListValue(u"pellox.collapsedFolders"_s), QStringList{u"/work/a"_s});

    list.setSearchText(u"A"_s);
    EXPECT_TRUE(list.folderExpanded(u"/work/a"_s));
    list.setFolderExpanded(u"/work/b"_s, false); // closed during a search: recorded, shown after it
    // Neither the title "B" nor its path contains an "a", so this folder has no match for the
    // query and still answers expanded: the override depends on there being a search, not on what
    // it finds.
    EXPECT_TRUE(list.folderExpanded(u"/work/b"_s));
    list.setArchivedExpanded(false);
    EXPECT_TRUE(list.archivedExpanded());
    list.setSearchText(QString());
    EXPECT_FALSE(list.folderExpanded(u"/work/b"_s));
    EXPECT_FALSE(list.archivedExpanded());
    EXPECT_EQ(settings.boolValue(u"pellox.archivedCollapsed"_s), true);

    // A list made later (a second window) reads the stored state back.
    SessionListModel second(settings);
    EXPECT_EQ(second.collapsedFolders(), (QSet<QString>{u"/work/a"_s, u"/work/b"_s}));
    EXPECT_TRUE(second.archivedCollapsed());

    // expandFolder writes only when the folder was collapsed.
    QSignalSpy writes(&settings, &SettingsStore::keyChanged);
    list.expandFolder(u"/work/a"_s);
    EXPECT_EQ(writes.count(), 1);
    list.expandFolder(u"/work/a"_s);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_TRUE(list.folderExpanded(u"/work/a"_s));
}

TEST_F(SessionListModelTest, TheArchivedSectionShowsFiftyRowsAndCountsTheRest)
{
    SessionListModel &list = make();
    struct Case {
        int archived;
        int rows;
        std::optional<QString> footer;
    };
    // The counts sit on both sides of the cap: 50 fit without a footer, 51 leave 1 over, and 120
    // leave 120 - 50 = 70.
    const Case cases[] = {
        {0, 0, std::nullopt},
        {50, 50, std::nullopt},
        {51, 50, u"+1 more — refine search"_s},
        {120, 50, u"+70 more — refine search"_s},
    };
    settings.setBool(u"pellox.archivedCollapsed"_s, true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archived);
        QList<SessionSummary> archived;
        // The date falls as i rises, so "Archived 0" is the newest and has to come first, and the
        // rows beyond the cap are the oldest.
        for (int i = 0; i < c.archived; ++i)
            archived.append(stored(u"Archived %1"_s.arg(i), u"/work/x"_s, -i, true));
        list.setSources({.live = {}, .recent = {}, .archived = archived, .storedDates = {}});
        const std::optional<SessionListModel::ArchivedSection> section = list.archivedSection(list.filteredArchived());
        // An assertion that stops the test, because the section is dereferenced further down.
        ASSERT_EQ(section.has_value(), c.archived > 0);
        if (!section) {
            EXPECT_EQ(list.rowCount(), 0); // no section at all, collapsed or not
            continue;
        }
        EXPECT_EQ(section->rows.size(), c.rows);
        EXPECT_EQ(section->rows.first().title, u"Archived 0"_s);
        EXPECT_EQ(section->footer, c.footer);
        // With neither open nor recent sessions there are no folder sections, so the archived one
        // is the first top-level row.
        const QModelIndex shownSection = list.index(0, 0);
        EXPECT_EQ(list.kind(shownSection), Kind::archivedSection);
        // The footer is a row of its own below the sessions: 51 archived sessions give 50 + 1
        // rows.
        EXPECT_EQ(list.rowCount(shownSection), c.rows + (c.footer ? 1 : 0));
        const QModelIndex last = list.index(list.rowCount(shownSection) - 1, 0, shownSection);
        if (c.footer) {
            EXPECT_EQ(list.kind(last), Kind::moreFooter);
            EXPECT_EQ(last.data().toString(), *c.footer);
        }
        // The heading "Archived" names no folder, so its rows ask for theirs to be shown.
        EXPECT_TRUE(list.index(0, 0, shownSection).data(SessionListModel::ShowFolderRole).toBool());
    }
}

TEST_F(SessionListModelTest, NarrowingASearchRemovesRowsInPlaceAndWideningInsertsThem)
{
    SessionListModel &list = make();
    QList<SessionSummary> recent;
    // Forty sessions in four folders. The odd ones all fall in f1 and f3, so a search for "odd"
    // empties f0 and f2 and removes whole sections, not just rows.
    for (int i = 0; i < 40; ++i)
        recent.append(stored(u"Task %1 %2"_s.arg(i).arg(i % 2 ? u"odd"_s : u"even"_s), u"/work/f%1"_s.arg(i % 4), i));
    list.setSources({.live = {}, .recent = recent, .archived = {}, .storedDates = {}});
    QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);

    // "o" still matches all 40, because each path contains "work"; "od" cuts them to the 20 odd
    // titles and "odd" keeps those. "Task 3" finds 11, namely 3 and 30 to 39, and "Task 39" finds
    // one. Each empty query brings all 40 back.
    for (const QString &query : {u"o"_s, u"od"_s, u"odd"_s, u"od"_s, u""_s, u"Task 3"_s, u"Task 39"_s, u""_s}) {
        list.setSearchText(query);
        int rows = 0;
        for (int s = 0; s < list.rowCount(); ++s)
            rows += list.rowCount(list.index(s, 0));
        // The rows summed over the sections must equal the matches, so none is lost or listed
        // twice while sections come and go.
        EXPECT_EQ(rows, list.filteredRecent().size()) << query.toStdString();
    }
    // A reset would give the right rows too, but it makes an attached view drop its selection and
    // current item. The changes therefore have to arrive as single insertions and removals.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GT(removed.count(), 0);
    EXPECT_GT(inserted.count(), 0);
}

TEST_F(SessionListModelTest, ARenamedOpenSessionIsRepaintedInPlace)
{
    SessionListModel &list = make();
    SidebarLiveEntry entry = live(u"Draft"_s, u"/work/app"_s, 0);
    list.setSources({.live = {entry}, .recent = {}, .archived = {}, .storedDates = {}});
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    // The id stays the same and the title alone differs. The list must recognise the row by its id
    // and announce a data change; removing and inserting it again would cost a view its selection
    // there.
    entry.title = u"Parser"_s;
    list.setSources({.live = {entry}, .recent = {}, .archived = {}, .storedDates = {}});
    EXPECT_EQ(removed.count(), 0);
    EXPECT_GT(changed.count(), 0);
    EXPECT_EQ(list.indexOfRow(entry.id).data().toString(), u"Parser"_s);
}

// --- through the window's model, on a real workspace ------------------------

class SessionListWiringTest : public pellox::test::RootFixture {};

TEST_F(SessionListWiringTest, PlusOnACollapsedFolderExpandsItAndStartsASessionThere)
{
    const QString site = projects.mkdir(u"site"_s);
    // The stored session is what gives the folder a section, so it has to exist before the model
    // is built.
    storeSession(u"Landing page"_s, site);
    RootViewModel &model = makeRoot();
    ASSERT_TRUE(model.sessionList().indexOfFolder(site).isValid());
    model.sessionList().setFolderExpanded(site, false);

    // The workspace already has an open session after makeRoot, so the test counts from there and
    // not from zero.
    const qsizetype before = workspace->live().size();
    model.newSessionInFolder(site);
    EXPECT_TRUE(model.sessionList().folderExpanded(site));
    // Covers both ways the store may express "nothing collapsed": a missing key and an empty list.
    EXPECT_EQ(settings.stringListValue(u"pellox.collapsedFolders"_s).value_or(QStringList()), QStringList());
    ASSERT_EQ(workspace->live().size(), before + 1);
    EXPECT_EQ(workspace->live().last()->workingDirectory().toLocalFile(), site);
    // The new open session joins the folder's section.
    const QModelIndex section = model.sessionList().indexOfFolder(site);
    // The stored "Landing page" and the new open session.
    EXPECT_EQ(model.sessionList().rowCount(section), 2);

    // On an open section it only starts the session.
    QSignalSpy writes(&settings, &SettingsStore::keyChanged);
    model.newSessionInFolder(site);
    EXPECT_EQ(writes.count(), 0);
}

TEST_F(SessionListWiringTest, AWorktreeSessionIsListedAndFoundUnderItsRepository)
{
    pellox::test::IsolatedGitConfig gitConfig;
    const QString repo = projects.path(u"shop"_s);
    pellox::test::initRepository(repo);
    RootViewModel &model = makeRoot();
    workspace->newSession(QUrl::fromLocalFile(repo));
    AgentViewModel *plain = workspace->live().last();
    plain->setSessionTitle(u"Checkout"_s);
    // Not blank, so the next session on the repository gets a worktree.
    plain->setHistory({ChatMessage{.role = ChatMessage::Role::user, .content = u"hello"_s}});
    workspace->newSession(QUrl::fromLocalFile(repo));
    // The worktree is set up asynchronously. The condition looks up the last session afresh on
    // each check, and the test stops here if it never becomes isolated, since the rest depends on
    // it.
    ASSERT_TRUE(pellox::test::waitFor([&] { return workspace->live().last()->isIsolated(); }, std::chrono::minutes(3)));
    AgentViewModel *isolated = workspace->live().last();
    isolated->setSessionTitle(u"Cart"_s);

    // Neither title contains "shop", so both sessions can be found through the folder name alone,
    // and for the isolated one that has to be the repository's name.
    model.setSearchText(u"shop"_s);
    EXPECT_EQ(model.sessionList().filteredLive().size(), 2);
    const QModelIndex section = model.sessionList().indexOfFolder(repo);
    ASSERT_TRUE(section.isValid());
    EXPECT_EQ(model.sessionList().rowCount(section), 2);
    model.setSearchText(u"cart"_s);
    // Comparing the pointer, not just a count, shows that the isolated session is the one found by
    // its title.
    EXPECT_EQ(model.sessionList().filteredLive(), QList<AgentViewModel *>{isolated});
}

} // namespace
