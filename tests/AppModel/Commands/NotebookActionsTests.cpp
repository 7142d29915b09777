// The notebook panel's actions on a session with the real kernel and store:
// re-running cells (printing and plotting, raising, a run of the cells above
// over mixed cells, a list that shrinks meanwhile), collapsing cells and the
// panel switch with their one debounced save, and the kernel's sandbox.
#include "AppModel/Session/AgentViewModel.h"

#include "KernelKit/PythonKernel.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/app/DrivenClock.h"
#include "support/app/SaveCounter.h"
#include "support/app/SessionStoreFixture.h"
#include "support/app/WorkspaceFixture.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace pellox;
using pellox::test::runTask;
using pellox::test::waitFor;

namespace {

// Starting Python with matplotlib on a loaded machine takes seconds.
constexpr auto kernelWait = std::chrono::seconds(120);

Cell cell(CellKind kind, QString source)
{
    Cell made;
    made.id = QUuid::createUuid();
    made.language = kind.kind() == CellKind::Kind::code ? std::optional(Language::python) : std::nullopt;
    made.kind = std::move(kind);
    made.source = std::move(source);
    return made;
}

class NotebookActionsTest : public pellox::test::SessionStoreFixture {
protected:
    void SetUp() override
    {
        session = make(m_folder.root());
        // Without the sandbox the kernel starts at once on this machine's python3.
        session->setSandboxDisabled(true);
        // A session in which something was asked is saved.
        session->transcript()->append(pellox::test::transcriptRow(TranscriptItem::Kind::user, u"plot it"_s));
        saves = std::make_unique<pellox::test::SaveCounter>(m_sessions.root(),
                                                            session->sessionID().toString(QUuid::WithoutBraces).toUpper()
                                                                + u".json"_s);
        ASSERT_TRUE(saves->isWatching());
    }
    void TearDown() override
    {
        if (session && session->kernel())
            runTask(session->kernel()->shutdown(), kernelWait);
    }

    QList<QUuid> setCells(QList<Cell> cells)
    {
        Notebook notebook = session->notebook();
        notebook.cells = cells;
        session->setNotebook(notebook);
        QList<QUuid> ids;
        for (const Cell &made : cells)
            ids.append(made.id);
        return ids;
    }
    const Cell &cellAt(qsizetype index) const { return session->notebook().cells.at(index); }

    std::unique_ptr<AgentViewModel> session;
    std::unique_ptr<pellox::test::SaveCounter> saves;
};

TEST_F(NotebookActionsTest, ACellThatPrintsAndPlotsGetsAStreamAndAnImageAndIsSaved)
{
    const QList<QUuid> ids = setCells({cell(CellKind::code(), u"print('old')"_s)});
    session->setRunErrored({ids[0]});
    int artifactCalls = 0;
    session->setOnArtifactsChange([&] { ++artifactCalls; });
    const QString source = u"import matplotlib.pyplot as plt\nprint('drawing')\n_ = plt.plot([1, 2])"_s;

    EXPECT_TRUE(runTask(session->rerunCodeCell(ids[0], source, true), kernelWait));
    const Cell &ran = cellAt(0);
    EXPECT_EQ(ran.source, source);
    ASSERT_EQ(ran.outputs.size(), 2);
    ASSERT_TRUE(ran.outputs[0].asStream());
    EXPECT_EQ(ran.outputs[0].asStream()->channel, Stream::Channel::standardOutput);
    EXPECT_EQ(ran.outputs[0].asStream()->text, u"drawing\n"_s);
    const MimeBundle *image = ran.outputs[1].asData();
    ASSERT_TRUE(image);
    ASSERT_EQ(image->representations.size(), 1);
    const std::optional<JSONValue> png = image->representation(u"image/png"_s);
    ASSERT_TRUE(png && png->asString());
    EXPECT_TRUE(QByteArray::fromBase64(png->asString()->toLatin1()).startsWith("\x89PNG"));
    EXPECT_FALSE(session->runErrored().contains(ids[0]));
    EXPECT_FALSE(session->rerunningCell());
    EXPECT_EQ(artifactCalls, 1);
    EXPECT_EQ(saves->count(), 1);
    const std::optional<PersistedSession> saved = m_files.load(session->sessionID());
    ASSERT_TRUE(saved && saved->notebook);
    EXPECT_EQ(saved->notebook->cells.at(0).outputs, ran.outputs);
}

TEST_F(NotebookActionsTest, ACellThatRaisesKeepsItsTracebackAndIsMarkedFailed)
{
    const QList<QUuid> ids = setCells({cell(CellKind::code(), QString()), cell(CellKind::markdown(), u"# notes"_s)});
    EXPECT_FALSE(runTask(session->rerunCodeCell(ids[0], u"print('partial')\nraise KeyError('missing')"_s, false),
                         kernelWait));
    const Cell &ran = cellAt(0);
    ASSERT_EQ(ran.outputs.size(), 2);
    EXPECT_EQ(ran.outputs[0].asStream()->text, u"partial\n"_s);
    ASSERT_TRUE(ran.outputs[1].asStream());
    EXPECT_EQ(ran.outputs[1].asStream()->channel, Stream::Channel::standardError);
    EXPECT_TRUE(ran.outputs[1].asStream()->text.contains(u"KeyError"_s)) << ran.outputs[1].asStream()->text.toStdString();
    EXPECT_TRUE(session->runErrored().contains(ids[0]));
    EXPECT_EQ(saves->count(), 0);

    // Not a code cell, or no such cell: nothing runs and nothing changes.
    EXPECT_FALSE(runTask(session->rerunCodeCell(ids[1], u"print(1)"_s, true), kernelWait));
    EXPECT_EQ(cellAt(1).source, u"# notes"_s);
    EXPECT_FALSE(runTask(session->rerunCodeCell(QUuid::createUuid(), u"print(1)"_s, true), kernelWait));
    EXPECT_EQ(saves->count(), 0);
}

// Markdown and blank cells are passed over, a failing cell does not stop the
// run, the variables of earlier cells reach later ones, and the session is
// saved once at the end.
TEST_F(NotebookActionsTest, RunningTheCellsAboveSkipsWhatIsNotCodeGoesOnAfterAFailureAndSavesOnce)
{
    const QList<QUuid> ids = setCells({
        cell(CellKind::markdown(), u"print('never')"_s),
        cell(CellKind::code(), u"  \n\t"_s),
        cell(CellKind::code(), u"raise ValueError('first')"_s),
        cell(CellKind::code(), u"y = 2"_s),
        cell(CellKind::code(), u"print(y * 21)"_s),
        cell(CellKind::code(), u"print('after the target')"_s),
    });
    runTask(session->rerunCellsAbove(ids[4]), kernelWait);
    EXPECT_TRUE(cellAt(0).outputs.isEmpty());
    EXPECT_TRUE(cellAt(1).outputs.isEmpty());
    EXPECT_TRUE(session->runErrored().contains(ids[2]));
    ASSERT_EQ(cellAt(4).outputs.size(), 1);
    EXPECT_EQ(cellAt(4).outputs[0].asStream()->text, u"42\n"_s);
    EXPECT_TRUE(cellAt(5).outputs.isEmpty());
    EXPECT_EQ(session->runErrored(), QSet<QUuid>{ids[2]});
    EXPECT_FALSE(session->rerunningCell());
    EXPECT_EQ(saves->count(), 1);

    // An id the notebook does not hold: nothing runs, nothing is saved.
    runTask(session->rerunCellsAbove(QUuid::createUuid()), kernelWait);
    EXPECT_EQ(saves->count(), 1);
}

// The conversation is cleared while the first cell runs: the run ends at the
// shortened list and still saves once.
TEST_F(NotebookActionsTest, AListThatShrankWhileACellRanEndsTheRun)
{
    const QList<QUuid> ids = setCells({cell(CellKind::code(), u"a = 1"_s), cell(CellKind::code(), u"b = 2"_s),
                                       cell(CellKind::code(), u"c = 3"_s)});
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await session->rerunCellsAbove(ids[2]);
        done = true;
    };
    run();
    // The first cell is running; the notebook goes.
    ASSERT_EQ(session->rerunningCell(), ids[0]);
    setCells({});
    ASSERT_TRUE(waitFor([&] { return done; }, kernelWait));
    EXPECT_TRUE(session->notebook().cells.isEmpty());
    EXPECT_FALSE(session->rerunningCell());
    EXPECT_EQ(saves->count(), 1);
}

TEST_F(NotebookActionsTest, QuickCollapseTogglesAndThePanelSwitchGiveOneSave)
{
    test::DrivenClock clock;
    session->setClock(&clock);
    Cell quoted = cell(CellKind::code(), u"1"_s);
    quoted.metadata.insert(u"collapsed"_s, JSONValue::string(u"true"_s));
    quoted.metadata.insert(u"keep"_s, JSONValue::number(7));
    const QList<QUuid> ids = setCells({cell(CellKind::code(), u"1"_s), quoted});

    // Five clicks a tenth of a second apart.
    session->toggleCellCollapsed(ids[0]);
    EXPECT_TRUE(AgentViewModel::isCellCollapsed(cellAt(0)));
    for (int i = 0; i < 4; ++i) {
        clock.advance(100ms);
        session->toggleCellCollapsed(ids[0]);
    }
    // The entry stays, holding the last state: collapsed after five toggles.
    EXPECT_EQ(cellAt(0).metadata.value(u"collapsed"_s), JSONValue::boolean(true));
    clock.advance(499ms);
    runTask(m_store->modificationDate(QUuid()));
    EXPECT_EQ(saves->count(), 0);
    clock.advance(1ms);
    ASSERT_TRUE(waitFor([&] { return session->notebookPersistTask()->isFinished(); }));
    EXPECT_EQ(saves->count(), 1);

    // A quoted "true" is not a collapsed state: the toggle makes it one.
    EXPECT_FALSE(AgentViewModel::isCellCollapsed(cellAt(1)));
    session->toggleCellCollapsed(ids[1]);
    EXPECT_EQ(cellAt(1).metadata.value(u"collapsed"_s), JSONValue::boolean(true));
    EXPECT_EQ(cellAt(1).metadata.value(u"keep"_s), JSONValue::number(7));
    session->toggleCellCollapsed(ids[1]);
    EXPECT_EQ(cellAt(1).metadata.value(u"collapsed"_s), JSONValue::boolean(false));
    // An unknown cell changes nothing and schedules nothing.
    const TaskHandlePtr pending = session->notebookPersistTask();
    session->toggleCellCollapsed(QUuid::createUuid());
    EXPECT_EQ(session->notebookPersistTask(), pending);

    // The panel switch joins the same pending save.
    const bool shown = session->showNotebook();
    session->toggleNotebook();
    EXPECT_EQ(session->showNotebook(), !shown);
    clock.advance(500ms);
    ASSERT_TRUE(waitFor([&] { return session->notebookPersistTask()->isFinished(); }));
    EXPECT_EQ(saves->count(), 2);
    const std::optional<PersistedSession> saved = m_files.load(session->sessionID());
    ASSERT_TRUE(saved && saved->notebook);
    EXPECT_EQ(saved->showNotebook, !shown);
    EXPECT_EQ(saved->notebook->cells.at(0).metadata.value(u"collapsed"_s), JSONValue::boolean(true));
    EXPECT_EQ(saved->notebook->cells.at(1).metadata.value(u"collapsed"_s), JSONValue::boolean(false));
}

// With the sandbox off the kernel runs unconfined (it writes beside the
// workspace); with it on, only the workspace is writable.
TEST_F(NotebookActionsTest, TheKernelIsConfinedOnlyWhileTheSandboxIsOn)
{
    test::TempWorkspace beside;
    const QString target = beside.path(u"written.txt"_s);
    const QString write = u"open('"_s + target + u"', 'w').write('x')"_s;
    const QList<QUuid> ids = setCells({cell(CellKind::code(), QString())});

    session->ensureKernel();
    const std::shared_ptr<PythonKernel> unconfined = session->kernel();
    ASSERT_TRUE(unconfined);
    session->ensureKernel();
    EXPECT_EQ(session->kernel(), unconfined);
    EXPECT_TRUE(runTask(session->rerunCodeCell(ids[0], write, false), kernelWait));
    EXPECT_TRUE(QFile::exists(target));
    runTask(unconfined->shutdown(), kernelWait);
    QFile::remove(target);

    session->setKernel(nullptr);
    session->setSandboxDisabled(false);
    session->ensureKernel();
    EXPECT_FALSE(runTask(session->rerunCodeCell(ids[0], write, false), kernelWait));
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(session->runErrored().contains(ids[0]));
}

} // namespace
