// The skills panel on the test display over a real session model and real
// skill files in the per-user skills folder: attach in any letter case, read,
// edit and save (and a save that fails), and a starter update merged by a
// helper model, kept and taken; each state saved light and dark.
#include "AppUI/Sidebar/SkillsPanel.h"

#include "AgentCore/SkillCatalog.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Sidebar/SkillSeedState.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Sidebar/RainbowBorder.h"
#include "support/Deadlines.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/app/MotionProbes.h"
#include "support/app/SchemeScreenshots.h"
#include "support/app/Screenshots.h"
#include "support/model/FakeProvider.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using test::FakeProvider;
using Reply = FakeProvider::Reply;

// Fixture for the panel tests. A test writes its skill files first, then calls load() so that the
// model reads them, then open() to show a panel over that model. Widgets are found by object name,
// and click() lets the events settle before the next lookup.
class SkillsPanelTest : public ::testing::Test {
protected:
    // Cleared before as well as after: the folder and the seed file outlive the process, so a run
    // that broke off could otherwise leave skills behind for this one.
    SkillsPanelTest() { clear(); }
    // The window goes first, and its panel with it, while the model the panel refers to is still
    // alive. Pending events run next, and the files go last.
    ~SkillsPanelTest() override
    {
        window.reset();
        QCoreApplication::processEvents();
        clear();
    }
    static void clear()
    {
        // The whole folder is removed, not just the files a test wrote, and the seed record with
        // it. The two belong together: a leftover seed could turn a later test's starter file into
        // an update on offer.
        QDir(SkillCatalog::globalSkillsDirectory()).removeRecursively();
        QFile::remove(SkillSeedState::path());
    }
    static QString skillPath(const QString &category, const QString &name)
    {
        return QDir(SkillCatalog::globalSkillsDirectory())
            .filePath(SkillCatalog::categoryFolder(category) + u'/' + name + u".md"_s);
    }
    static void write(const QString &path, const QString &text)
    {
        // QFile creates no folders, so the category's folder has to exist before the file is
        // opened.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A failed assertion returns from this helper alone; the calling test is marked failed but
        // runs on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    static QString read(const QString &path)
    {
        QFile file(path);
        // A file that can't be opened reads as an empty string, the same as an empty file.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    static QString skillText(const QString &name, const QString &category, const QString &description,
                             const QString &body)
    {
        // Builds the front matter between two "---" lines, then the body. For "notes" in
        // "Documents" the file starts "---\nname: notes\ndescription: ". An empty description
        // keeps its line, with nothing after the colon.
        return u"---\nname: "_s + name + u"\ndescription: "_s + description + u"\ncategory: "_s + category +
               u"\n---\n"_s + body;
    }
    const SkillCatalog::Starter &starter() const { return SkillCatalog::starterLibrary().first(); }
    QString starterPath() const
    {
        return QDir(SkillCatalog::globalSkillsDirectory())
            .filePath(SkillCatalog::categoryFolder(starter().category) + u'/' + starter().filename);
    }
    // The first starter, seeded with an older text and edited since: on offer.
    void offerStarterUpdate()
    {
        // Three different texts make the offer: the seed holds the older one, the file the current
        // one plus a rule of the user's, and the starter library the current one. The differing
        // file makes the skill count as edited, which the merge test reads in the row's message.
        SkillSeedState::save({{starter().name(), u"the text shipped before\n"_s}});
        write(starterPath(), starter().contents + u"\nMy own rule.\n"_s);
    }
    void load()
    {
        // The refresh may outlast this call, so the wait below holds until the model reports it
        // done. A panel opened after load() therefore starts from the finished catalogue.
        model.refreshSubagents();
        ASSERT_TRUE(test::eventually([this] { return !model.isRefreshingCatalogs(); }));
        settle();
    }
    void settle()
    {
        // Handling one event can post others, such as a layout after a rebuilt row. Three passes
        // give those follow-ups a turn; work that takes longer needs test::eventually.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Shows a fresh panel in a light window. The window owns the panel, so the returned reference
    // and the raw pointer last until the window is reset.
    SkillsPanel &open()
    {
        window = std::make_unique<QWidget>();
        window->resize(380, 760);
        panel = new SkillsPanel(model, window.get());
        panel->setGeometry(window->rect());
        Kit::applyScheme(window.get(), ColorScheme::light);
        window->show();
        // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
        // returning a reference can't do.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), test::scaledMs(5000)));
        settle();
        return *panel;
    }
    template <typename T = QWidget>
    T *find(const QString &name, QWidget *in = nullptr) const
    {
        // Searches at any depth below the window or the given widget. Both the name and the type
        // must match; otherwise the result is null.
        return (in ? in : window.get())->findChild<T *>(name);
    }
    QWidget *row(const QString &skill) const { return find(u"skillRow:"_s + skill); }
    template <typename T = QAbstractButton>
    T *inRow(const QString &skill, const QString &name) const
    {
        // Null stands for a missing row as well as for a missing child, so a check that something
        // is absent proves little unless the row is known to be there.
        QWidget *found = row(skill);
        return found ? found->findChild<T *>(name) : nullptr;
    }
    void click(QWidget *widget)
    {
        // A null widget fails the test here instead of crashing in the click, though the test
        // itself goes on after the call.
        ASSERT_TRUE(widget);
        // The event goes straight to this widget at its centre. What the handler changes shows
        // after settle(), and rows may be rebuilt by then, so the tests look their widgets up
        // again.
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        settle();
    }
    void screenshot(const QString &state)
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Names the picture by suite, test, state and scheme, for example
        // "SkillsPanelTest.AttachReadEditAndSave/list-light".
        const QString shots = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
        for (const auto &[scheme, name] : {std::pair{ColorScheme::light, u"light"_s}, {ColorScheme::dark, u"dark"_s}}) {
            Kit::applyScheme(window.get(), scheme);
            settle();
            EXPECT_FALSE(test::saveScreenshot(*window, shots + u'/' + state + u'-' + name).isEmpty());
        }
        // Back to the scheme open() set, so that the steps after a picture don't run in dark.
        Kit::applyScheme(window.get(), ColorScheme::light);
        settle();
    }

    // The order of these members matters. The model is built from the folder's root, so the folder
    // comes first, and destruction in reverse keeps the folder until the model is gone.
    test::TempWorkspace folder;
    AgentViewModel model{QUrl::fromLocalFile(folder.root()), std::nullopt, std::nullopt, nullptr};
    std::unique_ptr<QWidget> window;
    // Owned by the window, not by the fixture; it must not be used once the window is reset.
    SkillsPanel *panel = nullptr;
};

TEST_F(SkillsPanelTest, TheDividerUnderTheHeaderFollowsASchemeSwitch)
{
    load();
    open();
    test::expectDividersFollowTheScheme(*window);
}

TEST_F(SkillsPanelTest, WithoutSkillsOnlyTheEmptyStateShows)
{
    // Writes both the seed and the file, and then the file is removed: a seed entry left alone
    // must offer no update, hence no banner below.
    offerStarterUpdate();
    QFile::remove(starterPath());
    load();
    open();
    EXPECT_TRUE(find(u"skillsEmptyState"_s)->isVisible());
    EXPECT_FALSE(find(u"updatesBanner"_s));
    EXPECT_FALSE(find(u"attachedCount"_s));
    screenshot(u"empty"_s);
    click(find(u"closeSkillsPanel"_s));
    EXPECT_FALSE(model.showSkills());
}

TEST_F(SkillsPanelTest, AttachReadEditAndSave)
{
    const QString pdf = skillPath(u"Documents"_s, u"pdf-tools"_s);
    write(pdf, skillText(u"pdf-tools"_s, u"Documents"_s, u"Read, fill and split PDF files."_s,
                         u"Use **pdftotext** first.\n"_s));
    // Neither description nor body: the row must leave out its description label, yet it can still
    // be opened at the end of the test.
    write(skillPath(u"Analysis"_s, u"clean-data"_s),
          skillText(u"clean-data"_s, u"Analysis"_s, {}, QString()));
    // One name differs from its file in letter case and the other has no file at all. Both are set
    // before load(), so the panel's first showing already has them.
    model.setSessionSkills({u"PDF-TOOLS"_s, u"gone-skill"_s});
    load();
    open();

    // An attached name in another letter case still shows its skill attached;
    // the count is of the attached names, found or not.
    EXPECT_EQ(find<QLabel>(u"attachedCount"_s)->text(), u"2"_s);
    EXPECT_EQ(inRow(u"pdf-tools"_s, u"attachToggle"_s)->toolTip(), u"Detach from this session"_s);
    EXPECT_EQ(inRow(u"clean-data"_s, u"attachToggle"_s)->toolTip(), u"Attach to this session"_s);
    EXPECT_FALSE(inRow<QLabel>(u"clean-data"_s, u"skillDescription"_s));
    screenshot(u"list"_s);
    click(inRow(u"pdf-tools"_s, u"attachToggle"_s));
    // Detaching ignores letter case too: the click on "pdf-tools" removes "PDF-TOOLS" and leaves
    // the name without a file alone.
    EXPECT_EQ(model.sessionSkills(), QStringList{u"gone-skill"_s});

    // Open: the reader, then the editor over the whole file.
    click(inRow(u"pdf-tools"_s, u"chevron"_s));
    ASSERT_TRUE(inRow<QWidget>(u"pdf-tools"_s, u"skillReader"_s));
    click(inRow(u"pdf-tools"_s, u"editButton"_s));
    // The editor may come some time after the click, so it is waited for before its pointer is
    // taken.
    ASSERT_TRUE(test::eventually([&] { return inRow<QPlainTextEdit>(u"pdf-tools"_s, u"skillEditor"_s); }));
    QPlainTextEdit *editor = inRow<QPlainTextEdit>(u"pdf-tools"_s, u"skillEditor"_s);
    EXPECT_EQ(editor->toPlainText(), read(pdf));
    // The file ends in a line break, so the end is an empty last line and the typed words start
    // there. The check after the save expects just that, with no line break added behind them.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, u"Then check the page count."_s);
    screenshot(u"editing"_s);
    click(inRow(u"pdf-tools"_s, u"saveButton"_s));
    // The status label tells that the save has finished; reading the file earlier could find the
    // old text.
    ASSERT_TRUE(test::eventually([&] { return inRow<QLabel>(u"pdf-tools"_s, u"skillStatus"_s); }));
    EXPECT_TRUE(read(pdf).endsWith(u"Use **pdftotext** first.\nThen check the page count."_s));
    EXPECT_EQ(inRow<QLabel>(u"pdf-tools"_s, u"skillStatus"_s)->text(), u"saved"_s);
    EXPECT_TRUE(inRow<QWidget>(u"pdf-tools"_s, u"skillReader"_s));
    // Lets a running catalogue refresh end first, so that it can't change the rows under the next
    // click.
    ASSERT_TRUE(test::eventually([&] { return !model.isRefreshingCatalogs(); }));

    // Another row opened drops this one.
    click(inRow<QWidget>(u"clean-data"_s, u"skillTitle"_s));
    EXPECT_FALSE(inRow<QWidget>(u"pdf-tools"_s, u"skillReader"_s));
    EXPECT_TRUE(inRow<QWidget>(u"clean-data"_s, u"skillReader"_s));
}

TEST_F(SkillsPanelTest, ClosedAndShownAgainEveryRowIsCollapsedAndTheDraftGone)
{
    const QString path = skillPath(u"Documents"_s, u"notes"_s);
    write(path, skillText(u"notes"_s, u"Documents"_s, u"Meeting notes."_s, u"Summarise.\n"_s));
    write(skillPath(u"Analysis"_s, u"clean-data"_s), skillText(u"clean-data"_s, u"Analysis"_s, {}, u"Drop nulls.\n"_s));
    load();
    open();
    // Both rows are opened in turn, so the check after reopening covers the row opened earlier as
    // well as the one being edited.
    click(inRow(u"clean-data"_s, u"chevron"_s));
    ASSERT_TRUE(inRow<QWidget>(u"clean-data"_s, u"skillReader"_s));
    click(inRow(u"notes"_s, u"chevron"_s));
    click(inRow(u"notes"_s, u"editButton"_s));
    ASSERT_TRUE(test::eventually([&] { return inRow<QPlainTextEdit>(u"notes"_s, u"skillEditor"_s); }));
    QPlainTextEdit *editor = inRow<QPlainTextEdit>(u"notes"_s, u"skillEditor"_s);
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, u"An unsaved line."_s);

    // The host stops showing the panel, then shows it again.
    panel->hide();
    settle();
    panel->show();
    settle();
    EXPECT_FALSE(panel->state().expanded().has_value());
    EXPECT_FALSE(panel->state().editing().has_value());
    EXPECT_TRUE(panel->state().draft().isEmpty());
    for (const QString &skill : {u"notes"_s, u"clean-data"_s}) {
        // Without this check a missing row would satisfy the two below, as inRow() gives null for
        // it.
        EXPECT_TRUE(row(skill)) << skill.toStdString();
        EXPECT_FALSE(inRow<QWidget>(skill, u"skillReader"_s)) << skill.toStdString();
        EXPECT_FALSE(inRow<QWidget>(skill, u"skillEditor"_s)) << skill.toStdString();
    }
    screenshot(u"reopened"_s);
    // Opened again the row shows its reader, and the file never took the draft.
    click(inRow(u"notes"_s, u"chevron"_s));
    EXPECT_TRUE(inRow<QWidget>(u"notes"_s, u"skillReader"_s));
    EXPECT_FALSE(inRow<QWidget>(u"notes"_s, u"skillEditor"_s));
    EXPECT_FALSE(read(path).contains(u"An unsaved line."_s));
}

TEST_F(SkillsPanelTest, ASaveThatFailsKeepsTheDraftAndSaysWhy)
{
    const QString path = skillPath(u"Documents"_s, u"notes"_s);
    write(path, skillText(u"notes"_s, u"Documents"_s, u"Meeting notes."_s, u"Summarise.\n"_s));
    load();
    open();
    // Opened while the file is still there. The model keeps the instructions it parsed in load(),
    // and these fill the editor once the file can't be read.
    click(inRow(u"notes"_s, u"chevron"_s));
    // A folder now stands where the file was: neither read nor written (the
    // tests run as root, for whom permission bits do not bind).
    ASSERT_TRUE(QFile::remove(path));
    // Creates a folder named "notes.md" itself, so opening that path as a file fails for reading
    // and for writing.
    ASSERT_TRUE(QDir().mkpath(path));
    click(inRow(u"notes"_s, u"editButton"_s));
    ASSERT_TRUE(test::eventually([&] { return inRow<QPlainTextEdit>(u"notes"_s, u"skillEditor"_s); }));
    QPlainTextEdit *editor = inRow<QPlainTextEdit>(u"notes"_s, u"skillEditor"_s);
    EXPECT_EQ(editor->toPlainText(), u"Summarise."_s); // the parsed instructions
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, u" Briefly."_s);
    click(inRow(u"notes"_s, u"saveButton"_s));
    ASSERT_TRUE(test::eventually([&] { return inRow<QLabel>(u"notes"_s, u"skillStatus"_s); }));
    EXPECT_TRUE(inRow<QLabel>(u"notes"_s, u"skillStatus"_s)->text().startsWith(u"couldn't save: "_s));
    // Looked up again, since showing the failure may have rebuilt the row and left the earlier
    // pointer dangling.
    editor = inRow<QPlainTextEdit>(u"notes"_s, u"skillEditor"_s);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->toPlainText(), u"Summarise. Briefly."_s);
    screenshot(u"save-failed"_s);
    // Cancel has to clear the failure message along with the draft and bring back the reader.
    click(inRow(u"notes"_s, u"cancelButton"_s));
    EXPECT_FALSE(inRow<QLabel>(u"notes"_s, u"skillStatus"_s));
    EXPECT_TRUE(inRow<QWidget>(u"notes"_s, u"skillReader"_s));
}

TEST_F(SkillsPanelTest, AStarterUpdateMergesWithABorderThenIsKeptAndTaken)
{
    offerStarterUpdate();
    load();
    open();
    const QString name = starter().name();
    EXPECT_EQ(find<QLabel>(u"updatesBannerText"_s)->text(),
              u"1 skill updated upstream — review below. Edited ones can be merged."_s);
    EXPECT_TRUE(inRow<QLabel>(name, u"updatedBadge"_s));
    EXPECT_EQ(inRow<QLabel>(name, u"updateMessage"_s)->text(),
              u"You've edited this skill and a newer version shipped. Merge keeps your changes and folds in the "
              u"update."_s);

    // A merge that takes a while: the border circles the row and the buttons wait.
    const QString merged = starter().contents + u"\nMy own rule, merged.\n"_s;
    // The single reply comes after 1.5 seconds, which leaves time to look at the border, the
    // disabled buttons and the pictures while the merge is still under way.
    auto slow = std::make_shared<FakeProvider>(
        QList<Reply>{Reply::delayed(std::chrono::milliseconds(1500), Reply::text(merged))});
    const std::optional<SkillCatalog::SkillUpdate> update = model.skillUpdate(name);
    ASSERT_TRUE(update);
    // The border turns only with animations on, whatever the test run has set. The old value is
    // put back once the border has been checked.
    const bool animations = Kit::animationsEnabled();
    Kit::setAnimationsEnabled(true);
    // A QCoro task starts at the call and runs up to its first wait, so the merge is already under
    // way here. The task is kept to be run to its end further down.
    QCoro::Task<> merging = model.mergeSkill(*update, ContextCompactor::HelperChoice{slow, u"helper"_s});
    settle();
    ASSERT_TRUE(test::eventually([&] { return inRow<RainbowBorder>(name, u"RainbowBorder"_s); }));
    // The border turns: held half a turn on, its colours stand elsewhere on the screen.
    auto *border = inRow<RainbowBorder>(name, u"RainbowBorder"_s);
    EXPECT_TRUE(border->isTurning());
    auto *turn = border->findChild<QVariantAnimation *>();
    ASSERT_TRUE(turn);
    test::holdAt(*turn, 0.0);
    QImage still;
    // Each try grabs the screen anew, and the grab that passes stays in `still`. It is accepted
    // once there are pixels and the border is back at its start.
    ASSERT_TRUE(test::eventually([&] { return !(still = test::screenPixels(*border)).isNull() && border->shift() == 0; }));
    test::holdAt(*turn, 0.5);
    // Half of a full turn: 0.5 * 360 = 180 degrees.
    EXPECT_NEAR(border->shift(), 180, 0.5);
    // The shift changes before the screen does, so the pixels are compared again until they
    // differ.
    EXPECT_TRUE(test::eventually([&] { return test::differenceOf(test::screenPixels(*border), still, still.rect()) > 0; },
                                 std::chrono::seconds(5)));
    test::release(*turn);
    Kit::setAnimationsEnabled(animations);
    EXPECT_FALSE(inRow(name, u"mergeButton"_s)->isEnabled());
    EXPECT_FALSE(inRow(name, u"keepMineButton"_s)->isEnabled());
    EXPECT_EQ(inRow<QLabel>(name, u"mergeNote"_s)->text(), u"Merging your changes with the update…"_s);
    screenshot(u"merging"_s);
    // A second press is ignored while the first runs.
    test::runTask(model.mergeSkill(*update));
    // Awaited after the second call has returned. The other way round, no merge would be running
    // for that call to run into.
    test::runTask(std::move(merging));
    // The file held "My own rule." before, so the words ", merged." can only come from the
    // helper's reply.
    EXPECT_TRUE(read(starterPath()).contains(u"My own rule, merged."_s));
    EXPECT_EQ(model.skillMergeNotes().value(name), u"Merged ✓ — review it below."_s);
    ASSERT_TRUE(test::eventually([&] { return !find(u"updatesBanner"_s); }));
    EXPECT_FALSE(inRow<RainbowBorder>(name, u"RainbowBorder"_s));

    // Offered again: "Keep mine" leaves the file and settles the seed.
    offerStarterUpdate();
    // The files were changed behind the model's back; it has to look for updates again before the
    // buttons return.
    model.refreshSkillUpdates();
    ASSERT_TRUE(test::eventually([&] { return inRow(name, u"keepMineButton"_s); }));
    const QString mine = read(starterPath());
    click(inRow(name, u"keepMineButton"_s));
    EXPECT_EQ(model.skillMergeNotes().value(name), u"Kept your version."_s);
    EXPECT_EQ(read(starterPath()), mine);
    // The seed now equals the shipped text although the file still differs from it. That settles
    // the offer without touching the user's edit.
    EXPECT_EQ(SkillSeedState::load().value(name), starter().contents);

    // And "Use new" writes the shipped text.
    offerStarterUpdate();
    model.refreshSkillUpdates();
    ASSERT_TRUE(test::eventually([&] { return inRow(name, u"useNewButton"_s); }));
    click(inRow(name, u"useNewButton"_s));
    EXPECT_EQ(model.skillMergeNotes().value(name), u"Updated to the new version ✓"_s);
    // An exact match, so the user's own rule is gone: unlike a merge, this choice replaces the
    // whole file.
    EXPECT_EQ(read(starterPath()), starter().contents);
    // Also waits for the refresh, so that none is still reading the skills folder when the fixture
    // clears it.
    ASSERT_TRUE(test::eventually([&] { return !find(u"updatesBanner"_s) && !model.isRefreshingCatalogs(); }));
}

// The border turns only while it shows and animations are on: with them off
// it stands at its start; hidden, it stops.
TEST(RainbowBorderTest, TurnsOnlyWhileShownWithAnimationsOn)
{
    // The setting is shared by the whole process, so it is saved here and restored after the loop
    // for the tests that follow.
    const bool animations = Kit::animationsEnabled();
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        Kit::setAnimationsEnabled(on);
        QWidget row;
        row.resize(280, 60);
        // The row owns the border and lives for one round, so both settings start with a new
        // border at shift 0.
        auto *border = new RainbowBorder(&row);
        row.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&row, test::scaledMs(5000)));
        EXPECT_EQ(border->isTurning(), on);
        if (on)
            EXPECT_TRUE(test::eventually([&] { return border->shift() > 0; }, std::chrono::seconds(5)));
        else
            EXPECT_EQ(border->shift(), 0);
        row.hide();
        // This tells most in the first round, where the border was turning until the row was
        // hidden; in the second it never started.
        EXPECT_FALSE(border->isTurning());
    }
    Kit::setAnimationsEnabled(animations);
}

} // namespace
} // namespace pellox

