// What the notebook panel does to the session's notebook outside a turn: the
// panel switch, collapsing cells, re-running code cells, and the debounced
// save those trigger.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Workspace/WorkspaceClock.h"
#include "KernelKit/PythonKernel.h"
#include "Sandbox/Seatbelt.h"
#include "ToolKit/KernelEnv.h"

#include <QPointer>

namespace pellox {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// toggleCellCollapsed writes this metadata key and isCellCollapsed reads it, so a new spelling
// would lose the flags already stored in cells.
const QString collapsedKey = u"collapsed"_s;

// A burst of clicks writes the session once, this long after the last.
constexpr auto notebookPersistDelay = 500ms;

// The token is tested again after the sleep, so a save that a later click replaced writes nothing,
// however its wait ended.
QCoro::Task<> persistAfterDelay(QPointer<AgentViewModel> self, WorkspaceClock *clock, CancelToken cancel)
{
    co_await clock->sleep(notebookPersistDelay, cancel);
    if (!self || cancel.isCancelled())
        co_return;
    co_await self->persist(false);
}

// Returns -1 for an id the notebook no longer holds; callers test for that before they index into
// the cells.
qsizetype cellIndex(const Notebook &notebook, const QUuid &id)
{
    for (qsizetype i = 0; i < notebook.cells.size(); ++i) {
        if (notebook.cells.at(i).id == id)
            return i;
    }
    return -1;
}

// The cell's outputs as the kernel gave them: what it printed, then each
// display with its one MIME type.
QList<Output> outputsOf(const ExecResult &result)
{
    QList<Output> outputs;
    // Empty streams add no entry, so a cell that printed and displayed nothing gets an empty list,
    // which clears its earlier outputs.
    if (!result.stdoutText.isEmpty())
        outputs.append(Stream{.channel = Stream::Channel::standardOutput, .text = result.stdoutText});
    if (!result.stderrText.isEmpty())
        outputs.append(Stream{.channel = Stream::Channel::standardError, .text = result.stderrText});
    for (const Display &display : result.displays) {
        MimeBundle bundle;
        bundle.setRepresentation(display.mime, JSONValue::string(display.data));
        outputs.append(std::move(bundle));
    }
    return outputs;
}

} // namespace

void AgentViewModel::scheduleNotebookPersist()
{
    // The waiting save holds the old token, so it is cancelled before the member is replaced;
    // afterwards nothing here could reach it. Clicks at 0, 200 and 400 ms thus give one save, at
    // about 900 ms.
    m_notebookPersistCancel.cancel();
    m_notebookPersistCancel = CancelToken();
    WorkspaceClock *clock = m_clock ? m_clock : &WorkspaceClock::system();
    setNotebookPersistTask(TaskHandle::start(persistAfterDelay(QPointer(this), clock, m_notebookPersistCancel)));
}

void AgentViewModel::toggleNotebook()
{
    setShowNotebook(!m_showNotebook);
    scheduleNotebookPersist();
}

bool AgentViewModel::isCellCollapsed(const Cell &cell)
{
    const auto entry = cell.metadata.find(collapsedKey);
    if (entry == cell.metadata.end())
        return false;
    // A missing entry, or one that is not a boolean, counts as expanded.
    const bool *collapsed = entry->asBool();
    return collapsed && *collapsed;
}

void AgentViewModel::toggleCellCollapsed(const QUuid &id)
{
    const qsizetype index = cellIndex(m_notebook, id);
    if (index < 0)
        return;
    Notebook notebook = m_notebook;
    Cell &cell = notebook.cells[index];
    // The first toggle of a cell without the key stores true, the next stores false; the key
    // itself stays in the metadata.
    cell.metadata.insert(collapsedKey, JSONValue::boolean(!isCellCollapsed(cell)));
    setNotebook(std::move(notebook));
    scheduleNotebookPersist();
}

void AgentViewModel::ensureKernel()
{
    // A kernel that exists is kept as it is, so the folder and sandbox settings below count only
    // at creation. Whoever changes the folder has to call dropKernel first, as relocate does.
    if (m_kernel)
        return;
    const QString folder = m_workingDirectory.toLocalFile();
    std::optional<QString> venv;
    if (KernelEnv::isProvisioned())
        venv = KernelEnv::venvDirectory();
    // Stays empty when the sandbox is disabled, and the kernel is then made without a profile.
    std::optional<SandboxProfile> profile;
    if (!m_sandboxDisabled) {
        profile = Seatbelt::profile(folder, {.venv = venv, .allowNetwork = true, .cdpDebugPort = m_browserCDPPort});
    }
    // The process starts with the first cell.
    setKernel(std::make_shared<PythonKernel>(folder, std::move(profile)));
}

// Gives true only for a run that finished without an error. The id and source are taken by value
// because the coroutine outlives the call that started it.
QCoro::Task<bool> AgentViewModel::rerunCodeCell(QUuid cellID, QString source, bool persistAfter)
{
    qsizetype index = cellIndex(m_notebook, cellID);
    if (index < 0 || m_notebook.cells.at(index).kind.kind() != CellKind::Kind::code)
        co_return false;
    // The edited source stays in the cell whatever the run gives.
    Notebook edited = m_notebook;
    edited.cells[index].source = source;
    setNotebook(std::move(edited));
    ensureKernel();
    if (!m_kernel)
        co_return false;
    setRerunningCell(cellID);

    QPointer<AgentViewModel> self(this);
    // This reference keeps the kernel object alive through the wait, even if dropKernel clears the
    // member meanwhile.
    const std::shared_ptr<PythonKernel> kernel = m_kernel;
    std::optional<ExecResult> result;
    QString failure;
    try {
        result = co_await kernel->execute(source);
    } catch (const Error &error) {
        // The result stays empty here, which is what later selects the branch that shows the
        // failure in the cell.
        failure = error.description();
    }
    if (!self)
        co_return false;

    // The cell may have moved, or gone, while it ran.
    index = cellIndex(m_notebook, cellID);
    // Copied after the wait, so marks that other code set or cleared during the run are kept.
    QSet<QUuid> errored = m_runErrored;
    if (result) {
        if (index >= 0) {
            Notebook updated = m_notebook;
            updated.cells[index].outputs = outputsOf(*result);
            setNotebook(std::move(updated));
        }
        // Code that ended in an error still has its outputs shown above; only the mark differs.
        if (result->isError)
            errored.insert(cellID);
        else
            errored.remove(cellID);
        setRunErrored(std::move(errored));
        if (m_onArtifactsChange)
            m_onArtifactsChange();
    } else {
        if (index >= 0) {
            Notebook updated = m_notebook;
            // The kernel gave no result, so this one error entry replaces whatever outputs the
            // cell had before.
            updated.cells[index].outputs = {ExecError{.name = u"error"_s, .message = failure, .traceback = {}}};
            setNotebook(std::move(updated));
        }
        errored.insert(cellID);
        setRunErrored(std::move(errored));
    }

    // rerunCellsAbove passes false and saves once at its end instead of after each cell.
    if (persistAfter) {
        co_await persist(false);
        if (!self)
            co_return false;
    }
    setRerunningCell(std::nullopt);
    co_return result && !result->isError;
}

QCoro::Task<> AgentViewModel::rerunCellsAbove(QUuid cellID)
{
    const qsizetype last = cellIndex(m_notebook, cellID);
    if (last < 0)
        co_return;
    QPointer<AgentViewModel> self(this);
    // The chosen cell runs too: with it at index 2, cells 0, 1 and 2 run in order. A cell that
    // fails does not stop the ones after it, as the returned flag is not looked at.
    for (qsizetype i = 0; i <= last; ++i) {
        // The list is read afresh each time: a cleared conversation may have
        // shortened it meanwhile, and then the run is over.
        if (i >= m_notebook.cells.size())
            break;
        const Cell &cell = m_notebook.cells.at(i);
        if (cell.kind.kind() != CellKind::Kind::code || cell.source.trimmed().isEmpty())
            continue;
        // Copied out because the reference points into the notebook, which rerunCodeCell replaces
        // while it works.
        const QUuid id = cell.id;
        const QString source = cell.source;
        co_await rerunCodeCell(id, source, false);
        if (!self)
            co_return;
    }
    co_await persist(false);
}

} // namespace pellox
