// The session's browser driver, the command menu's actions, and the
// forwarders to the session's EditTracking.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Session/EditTracking.h"
#include "AppModel/Session/SaveOutcome.h"
#include "BrowserKit/BrowserSession.h"
#include "ToolKit/ChangePreview.h"
#include "ToolKit/LineDiff.h"
#include "ToolKit/UndoEditsTool.h"

namespace pellox {

// Works on local copies that the shared helper may replace, then stores them through the setters,
// so a change takes the same path as any other write to these properties. The driver is returned
// separately from the stored browser.
std::shared_ptr<BrowserSession> AgentViewModel::ensureBrowser(bool visible)
{
    std::shared_ptr<BrowserSession> browser = m_browser;
    std::optional<bool> browserVisible = m_browserVisible;
    std::shared_ptr<BrowserSession> driver = SessionSupport::ensureBrowser(
        browser, browserVisible, visible,
        SessionSupport::BrowserOwner{m_sessionID, m_browserCDPPort, m_workingDirectory.toLocalFile()});
    setBrowser(std::move(browser));
    setBrowserVisible(browserVisible);
    return driver;
}

// The input is replaced before submitting because submit() is given no argument. A choice without
// the submit flag stops there and leaves the text for the user to finish.
void AgentViewModel::selectCommand(const SlashCommand &command)
{
    SessionSupport::CommandChoice choice = SessionSupport::selectCommand(command);
    setInput(std::move(choice.input));
    if (choice.submit)
        submit(); // runs the command; nobody waits for it
}

// Unlike selectCommand, this only fills the input and runs nothing.
void AgentViewModel::autocompleteCommand(const SlashCommand &command)
{
    setInput(SessionSupport::autocompleteCommand(command));
}

// Handed out by reference, so a caller that needs the entries to stay put across later edits must
// take its own copy.
const QList<pellox::EditLogEntry> &AgentViewModel::editLog() const
{
    return m_editTracking->editLog();
}

void AgentViewModel::setEditLog(QList<pellox::EditLogEntry> value)
{
    m_editTracking->setEditLog(std::move(value));
}

const QHash<QString, pellox::FileTouch> &AgentViewModel::touchedFiles() const
{
    return m_editTracking->touchedFiles();
}

const std::optional<QString> &AgentViewModel::currentFile() const
{
    return m_editTracking->currentFile();
}

// Keyed by absolute path. A path with no entry stands at version 0, and each tracked edit adds
// one.
const QHash<QString, qint64> &AgentViewModel::fileVersions() const
{
    return m_editTracking->fileVersions();
}

// Holds line numbers in the text after the latest tracked edit of a file; removed lines leave no
// number.
const QHash<QString, QSet<qint64>> &AgentViewModel::changedLines() const
{
    return m_editTracking->changedLines();
}

QString AgentViewModel::absoluteWorkspacePath(const QString &path) const
{
    return m_editTracking->absoluteWorkspacePath(path);
}

std::optional<QString> AgentViewModel::jsonPath(const QString &args)
{
    return EditTracking::jsonPath(args);
}

void AgentViewModel::trackToolRead(const QString &name, const QString &args)
{
    m_editTracking->trackToolRead(name, args);
}

// Must run before recordEdit for the same change, which works out its base version from the count
// raised here.
void AgentViewModel::trackEdit(const ChangePreview &preview, const QList<LineDiff::Line> &diff)
{
    m_editTracking->trackEdit(preview, diff);
}

void AgentViewModel::recordEdit(const ChangePreview &preview, EditLogEntry::Author author,
                                const std::optional<QString> &note, const QList<EditHunk> &diff)
{
    m_editTracking->recordEdit(preview, author, note, diff);
}

std::optional<std::pair<QString, QString>> AgentViewModel::parseMoveArgs(const std::optional<QString> &args)
{
    return EditTracking::parseMoveArgs(args);
}

void AgentViewModel::appendEditLog(EditLogEntry entry)
{
    m_editTracking->appendEditLog(std::move(entry));
}

void AgentViewModel::markArtifactEdited(const QString &path, const std::optional<QString> &content,
                                        EditLogEntry::Author by)
{
    m_editTracking->markArtifactEdited(path, content, by);
}

// Undos of one session run one at a time; a request made during another waits for its turn.
QCoro::Task<QString> AgentViewModel::performUndo(UndoRequest request)
{
    return m_editTracking->performUndo(std::move(request));
}

const QSet<QString> &AgentViewModel::editableExtensions()
{
    return EditTracking::editableExtensions();
}

// Judged by the extension alone; the content is not looked at.
bool AgentViewModel::isEditable(const QUrl &url)
{
    return EditTracking::isEditable(url);
}

// baseVersion is the fileVersions() value the editor started with, 0 for a file without one. If
// the count has moved on, the save ends as a conflict and nothing is written.
SaveOutcome AgentViewModel::saveUserEdit(const QString &path, qint64 baseVersion, const QString &newContent,
                                         const std::optional<QString> &startedFrom)
{
    return m_editTracking->saveUserEdit(path, baseVersion, newContent, startedFrom);
}

std::optional<QString> AgentViewModel::lastEditor(const QString &path) const
{
    return m_editTracking->lastEditor(path);
}

// None unless the cell is a rich document with a source whose file exists now.
std::optional<QUrl> AgentViewModel::fileURL(const Cell &cell) const
{
    return m_editTracking->fileURL(cell);
}

} // namespace pellox
