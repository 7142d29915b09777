/*
 * Keeps a session's record of file edits: which files were read or edited, how often each changed,
 * which lines the last change added, and a bounded log that undo works from. Edits by tools and by
 * the user both pass through trackEdit, which raises the file's version, and then into the log,
 * whose base version is derived from that raised count, so the order matters. Undo picks log
 * entries, does the file work on a pool thread and returns to the object's own thread for the
 * bookkeeping, where each reversal is logged as a new entry. A save from the viewer runs
 * synchronously and refuses to overwrite a file that changed since the editor read it. Session
 * state such as the folder and the notebook is fetched through callbacks at the time of use.
 */
#include "AppModel/Session/EditTracking.h"

#include "AgentCore/SessionLogging.h"
#include "NotebookKit/FileArtifact.h"
#include "NotebookKit/JSONValue.h"
#include "Support/Dates.h"
#include "Support/JsonParse.h"
#include "Support/Text.h"
#include "ToolKit/EditReverser.h"
#include "ToolKit/ToolContainmentError.h"
#include "ToolKit/ToolContext.h"
#include "ToolKit/ToolError.h"
#include "ToolKit/WorkspaceFiles.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <system_error>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

const QString outsideWorkspace = u"outside the workspace"_s;

// The result serves as the key of the touched files, versions and changed lines, and as the form
// in which paths are compared. A lookup with an unresolved path would miss.
QString resolvedAgainst(const QString &workingDirectory, const QString &path)
{
    return ToolContext::standardized(ToolContext(workingDirectory).resolve(path));
}

// Gives the entry a fresh id and the current UTC time but does not log it; the caller passes it to
// appendEditLog.
EditLogEntry makeEntry(QString file, EditLogEntry::Author author, EditLogEntry::Kind kind, QList<EditHunk> hunks,
                       std::optional<QString> renamedFrom, qint64 baseVersion, std::optional<QString> note)
{
    EditLogEntry entry;
    entry.id = QUuid::createUuid();
    entry.file = std::move(file);
    entry.author = author;
    entry.timestamp = QDateTime::currentDateTimeUtc();
    entry.kind = kind;
    entry.hunks = std::move(hunks);
    entry.renamedFrom = std::move(renamedFrom);
    entry.baseVersion = baseVersion;
    entry.note = std::move(note);
    return entry;
}

// The one hunk of a removed file: its whole text before, nothing after.
QList<EditHunk> removalHunks(const QString &text)
{
    return {EditHunk{text, QString(), 1}};
}

// What is at a location, as text. A file that exists but cannot be read, or
// does not hold UTF-8 text, is never taken for an empty or missing one.
struct Current {
    enum class State { missing, text, unreadable };
    State state = State::missing;
    QString text;   // for `text`
    QString reason; // for `unreadable`

    // An empty file gives an empty string, a missing one gives none. An unreadable file also gives
    // none, so check the state first or it will pass for a missing file.
    std::optional<QString> content() const
    {
        return state == State::text ? std::optional<QString>(text) : std::nullopt;
    }
};

// Throws ToolContainmentError when the location leads out of the context's root.
Current readCurrent(const ToolContext &context, const QString &path)
{
    QByteArray bytes;
    try {
        bytes = WorkspaceFiles::readBytes(context, path);
    } catch (const ToolContainmentError &) {
        // Passed on ahead of the other handlers, so that callers can report a location outside the
        // workspace instead of an unreadable file.
        throw;
    } catch (const ToolError &error) {
        return Current{Current::State::unreadable, {}, error.description()};
    } catch (const std::system_error &error) {
        const int code = error.code().value();
        // ENOTDIR means that a parent in the path is itself a file, as for "a.txt/b" when a.txt is
        // a file, so nothing can exist there. Other errors, such as a denied permission, leave the
        // file's existence open and count as unreadable.
        if (code == ENOENT || code == ENOTDIR)
            return Current{};
        return Current{Current::State::unreadable, {}, u"can't be read ("_s + QString::fromStdString(error.code().message()) + u')'};
    }
    auto text = Text::decodeUtf8(bytes);
    if (!text)
        return Current{Current::State::unreadable, {}, u"not valid UTF-8 text"_s};
    return Current{Current::State::text, std::move(*text), {}};
}

// The readable text of a failed file operation.
QString failureText(const std::exception_ptr &error)
{
    // Rethrows the stored exception to sort it by type. A system error gives just the message of
    // its code, without the context that what() may add.
    try {
        std::rethrow_exception(error);
    } catch (const ToolContainmentError &) {
        return outsideWorkspace;
    } catch (const std::system_error &failure) {
        return QString::fromStdString(failure.code().message());
    } catch (...) {
        return describeError(std::current_exception());
    }
}

// The folder an undo works in, copied for the pool thread.
struct UndoPlace {
    QString workingDirectory;
    bool allowOutsideRoot = false;

    ToolContext context() const { return ToolContext(workingDirectory, {.allowOutsideRoot = allowOutsideRoot}); }

    // The path as the context's operations take it, or none when it resolves
    // outside the working folder (links followed) and the session keeps its
    // tools inside. Relative, so the context never reads an absolute path as
    // meant below the root.
    std::optional<QString> place(const QString &path) const
    {
        // The containment check compares resolved forms of both the location and the folder, so a
        // relative path that climbs out with ".." is judged by where it ends up.
        const QString location = resolvedAgainst(workingDirectory, path);
        if (allowOutsideRoot)
            return location;
        const QString folder = ToolContext::standardized(workingDirectory);
        if (!ToolContext::isContained(location, folder))
            return std::nullopt;
        if (location == folder)
            return u"."_s;
        // Cuts off the folder and its slash: with the folder "/work/app", "/work/app/src/a.c"
        // loses 9 characters and becomes "src/a.c". A folder that already ends in a slash, such as
        // "/", has no further one to skip.
        return location.mid(folder.endsWith(u'/') ? folder.size() : folder.size() + 1);
    }
};

// What the file work of undoing one entry came to; the bookkeeping follows on
// the GUI thread.
struct UndoStep {
    enum class Kind { wrote, moved, removed, failed };
    Kind kind = Kind::failed;
    EditLogEntry entry;            // the entry undone (not for `failed`)
    bool existed = false;          // wrote: a file was there before
    QString before;                // wrote: its text (empty when there was none)
    QString after;                 // wrote: the text written
    LineDiff::CachedDiff diff;     // wrote
    QString from;                  // moved: as the reversal named them
    QString to;
    QString removedText;           // removed
    QString failure;               // failed: the whole item of the failure list
};

// The item reads like "a.txt: outside the workspace", and report() joins such items with
// semicolons.
UndoStep failedStep(const QString &file, const QString &reason)
{
    UndoStep step;
    step.kind = UndoStep::Kind::failed;
    step.failure = file + u": "_s + reason;
    return step;
}

// Reads the file, lets EditReverser decide how to reverse the entry, and carries that out.
// Expected failures come back as a failed step, so one bad entry does not stop the rest of the
// batch. It touches no member of EditTracking, as it runs off that object's thread.
UndoStep undoOne(const UndoPlace &place, const ToolContext &context, const EditLogEntry &entry)
{
    const std::optional<QString> path = place.place(entry.file);
    if (!path)
        return failedStep(entry.file, outsideWorkspace);

    Current current;
    // A move is reversed whatever the file holds.
    if (entry.kind != EditLogEntry::Kind::rename) {
        try {
            current = readCurrent(context, *path);
        } catch (const ToolContainmentError &) {
            return failedStep(entry.file, outsideWorkspace);
        }
        // Must come before the reversal: content() is none for an unreadable file too, and the
        // reverser would take it for missing.
        if (current.state == Current::State::unreadable)
            return failedStep(entry.file, current.reason);
    }

    const EditReverser::Outcome outcome = EditReverser::revert(entry, current.content());
    UndoStep step;
    step.entry = entry;
    if (const auto *write = std::get_if<EditReverser::Write>(&outcome)) {
        try {
            // The entry's folder may have been removed since the edit, so it is created again when
            // needed.
            WorkspaceFiles::replaceFile(context, *path, write->text.toUtf8(), {.createFolders = true});
        } catch (...) {
            return failedStep(entry.file, failureText(std::current_exception()));
        }
        step.kind = UndoStep::Kind::wrote;
        // False when the file was missing and this write brought it back; the undo is then logged
        // as a create instead of a modify.
        step.existed = current.state == Current::State::text;
        step.before = current.text;
        step.after = write->text;
        step.diff = LineDiff::CachedDiff(step.before, step.after);
        return step;
    }
    if (const auto *rename = std::get_if<EditReverser::Rename>(&outcome)) {
        // Both ends are checked before anything moves. The names come from the reversal, so "from"
        // is where the file is now and "to" is where it goes back to.
        const std::optional<QString> from = place.place(rename->from);
        const std::optional<QString> to = place.place(rename->to);
        if (!from || !to)
            return failedStep(rename->from, outsideWorkspace);
        try {
            context.move(*from, *to);
        } catch (...) {
            return failedStep(rename->from, failureText(std::current_exception()));
        }
        step.kind = UndoStep::Kind::moved;
        step.from = rename->from;
        step.to = rename->to;
        return step;
    }
    if (const auto *conflict = std::get_if<EditReverser::Conflict>(&outcome))
        return failedStep(entry.file, conflict->reason);

    // Delete: the file still holds exactly what was created.
    try {
        context.remove(*path);
    } catch (const ToolContainmentError &) {
        return failedStep(entry.file, outsideWorkspace);
    } catch (const std::exception &) {
        // Already gone, or not removable: the entry counts as undone either way.
    }
    step.kind = UndoStep::Kind::removed;
    step.removedText = current.text;
    return step;
}

// Runs on a pool thread, newest entry first, one after the other: an entry
// sees what undoing the newer ones left.
QList<UndoStep> undoFiles(const UndoPlace &place, const QList<EditLogEntry> &newestFirst)
{
    // One context serves the whole batch, so all entries are undone under the folder and the
    // outside-root setting that held when the undo began.
    const ToolContext context = place.context();
    QList<UndoStep> steps;
    steps.reserve(newestFirst.size());
    for (const EditLogEntry &entry : newestFirst)
        steps.append(undoOne(place, context, entry));
    return steps;
}

// Successes come first and failures on a second line, for example "Undid 2 edit(s): b.txt, a.txt."
// and then "Couldn't undo 1 (left unchanged): c.txt: not valid UTF-8 text".
QString report(const QStringList &undone, const QStringList &failed)
{
    QString text;
    if (!undone.isEmpty())
        text = u"Undid "_s + QString::number(undone.size()) + u" edit(s): "_s + undone.join(u", "_s) + u'.';
    if (!failed.isEmpty()) {
        if (!text.isEmpty())
            text += u'\n';
        text += u"Couldn't undo "_s + QString::number(failed.size()) + u" (left unchanged): "_s + failed.join(u"; "_s);
    }
    return text.isEmpty() ? u"Nothing to undo."_s : text;
}

// Takes the function by value so that the coroutine owns it while suspended, even if the session
// object goes away. An empty function means there is nothing to save, and a standard exception is
// logged instead of reaching the caller.
QCoro::Task<> persistQuietly(std::function<QCoro::Task<>()> persist)
{
    if (!persist)
        co_return;
    try {
        co_await persist();
    } catch (const std::exception &error) {
        qCWarning(lcSession) << "saving the session failed:" << error.what();
    }
}

// Uses the first eight hex digits of the undone entry's id in upper case, as in "undo of
// 1A2B3C4D".
QString undoNote(const QUuid &id)
{
    return u"undo of "_s + id.toString(QUuid::WithoutBraces).toUpper().left(8);
}

} // namespace

EditTracking::EditTracking(Session session, QObject *parent)
    : QObject(parent)
    , m_session(std::move(session))
{
}

QString EditTracking::workingDirectory() const
{
    return m_session.workingDirectory ? m_session.workingDirectory() : QString();
}

bool EditTracking::allowOutsideRoot() const
{
    // Without the callback the answer is false, which keeps undo inside the working folder.
    return m_session.allowOutsideRoot && m_session.allowOutsideRoot();
}

void EditTracking::setEditLog(QList<EditLogEntry> log)
{
    // Setting an equal log raises no signal, so observers are not woken for nothing.
    if (log == m_editLog)
        return;
    m_editLog = std::move(log);
    Q_EMIT editLogChanged();
}

QString EditTracking::absoluteWorkspacePath(const QString &path) const
{
    return resolvedAgainst(workingDirectory(), path);
}

// None when the arguments are no JSON object or "path" is missing or not a string. The path comes
// back as written, not yet resolved.
std::optional<QString> EditTracking::jsonPath(const QString &args)
{
    const auto object = JsonParse::object(args);
    if (!object || !object->value(u"path"_s).isString())
        return std::nullopt;
    return object->value(u"path"_s).toString();
}

qint64 EditTracking::versionBefore(const QString &path) const
{
    // Called after trackEdit counted the change.
    return std::max<qint64>(m_fileVersions.value(absoluteWorkspacePath(path), 1) - 1, 0);
}

void EditTracking::setCurrentFile(const QString &path)
{
    if (m_currentFile == path)
        return;
    m_currentFile = path;
    Q_EMIT currentFileChanged();
}

void EditTracking::trackToolRead(const QString &name, const QString &args)
{
    if (name != u"read_file"_s)
        return;
    const auto path = jsonPath(args);
    if (!path)
        return;
    const QString location = absoluteWorkspacePath(*path);
    // A file without an entry defaults to read, so its first read is recorded. One already edited
    // keeps that mark, since a later read must not hide that it changed.
    if (m_touchedFiles.value(location, FileTouch::read) != FileTouch::edited) {
        m_touchedFiles.insert(location, FileTouch::read);
        Q_EMIT touchedFilesChanged();
    }
    // Done even when the mark stayed as it was: the file read last becomes the current one.
    setCurrentFile(location);
}

void EditTracking::trackEdit(const ChangePreview &preview, const QList<LineDiff::Line> &diff)
{
    const QString location = absoluteWorkspacePath(preview.path);
    m_touchedFiles.insert(location, FileTouch::edited);
    Q_EMIT touchedFilesChanged();
    // The first edit stores 1. saveUserEdit compares this count with the one its editor started
    // from, so an edit that skips this step would go unnoticed there.
    m_fileVersions.insert(location, m_fileVersions.value(location, 0) + 1);
    Q_EMIT fileVersionsChanged();
    QSet<qint64> added;
    for (const LineDiff::Line &line : diff) {
        if (line.op == LineDiff::Op::add && line.afterNumber)
            added.insert(*line.afterNumber);
    }
    // Replaces the earlier set instead of adding to it, because the old numbers refer to a text
    // that has since changed. A change that only removes lines stores an empty set.
    m_changedLines.insert(location, added);
    Q_EMIT changedLinesChanged();
    setCurrentFile(location);
}

// Logs a change that trackEdit has already counted and marks the notebook cell showing the file.
// An empty preview leaves no entry. Any kind other than modify is logged as a create.
void EditTracking::recordEdit(const ChangePreview &preview, EditLogEntry::Author author,
                              const std::optional<QString> &note, const QList<EditHunk> &diff)
{
    if (preview.isEmpty())
        return;
    const qint64 baseVersion = versionBefore(preview.path);
    EditLogEntry entry = makeEntry(preview.path, author,
                                   preview.kind == ChangePreview::Kind::modify ? EditLogEntry::Kind::modify
                                                                               : EditLogEntry::Kind::create,
                                   diff, std::nullopt, baseVersion, note);
    appendEditLog(std::move(entry));
    markArtifactEdited(preview.path, std::nullopt, author);
}

// Both "from" and "to" must be strings; if either is missing the whole result is none, so a caller
// never gets half a move.
std::optional<std::pair<QString, QString>> EditTracking::parseMoveArgs(const std::optional<QString> &args)
{
    if (!args)
        return std::nullopt;
    const auto object = JsonParse::object(*args);
    if (!object)
        return std::nullopt;
    const QJsonValue from = object->value(u"from"_s);
    const QJsonValue to = object->value(u"to"_s);
    if (!from.isString() || !to.isString())
        return std::nullopt;
    return std::pair{from.toString(), to.toString()};
}

void EditTracking::appendEditLog(EditLogEntry entry)
{
    m_editLog.append(std::move(entry));
    // Drops the oldest entries from the front; with the log one over the limit, one goes. Entries
    // dropped here can no longer be undone.
    if (m_editLog.size() > editLogLimit)
        m_editLog.remove(0, m_editLog.size() - editLogLimit);
    Q_EMIT editLogChanged();
}

// Searches from the end, so when several cells show the same file the last one wins. The pointer
// leads into the notebook's own cell list, so use it at once and do not keep it while cells are
// added or removed.
Cell *EditTracking::fileCell(const QString &resolvedPath) const
{
    Notebook *notebook = m_session.notebook ? m_session.notebook() : nullptr;
    if (!notebook)
        return nullptr;
    for (qsizetype index = notebook->cells.size() - 1; index >= 0; --index) {
        const Cell &cell = std::as_const(notebook->cells).at(index);
        if (cell.kind.kind() == CellKind::Kind::richDoc && !cell.source.isEmpty()
            && absoluteWorkspacePath(cell.source) == resolvedPath)
            return &notebook->cells[index];
    }
    return nullptr;
}

// Does nothing when no cell shows the file. The cell's outputs are replaced only when content is
// given; otherwise just the editor and the time are updated.
void EditTracking::markArtifactEdited(const QString &path, const std::optional<QString> &content,
                                      EditLogEntry::Author by)
{
    Cell *cell = fileCell(absoluteWorkspacePath(path));
    if (!cell)
        return;
    cell->metadata.insert(u"lastEditor"_s, JSONValue::string(toString(by)));
    cell->metadata.insert(u"editedAt"_s, JSONValue::string(Dates::toIso8601(QDateTime::currentDateTimeUtc())));
    if (content)
        cell->outputs = {FileArtifact::output(path, *content)};
    Q_EMIT notebookChanged();
    Q_EMIT artifactsChanged();
}

QCoro::Task<QString> EditTracking::performUndo(UndoRequest request)
{
    // The object may be destroyed while this coroutine is suspended, so after each wait the
    // members are touched only if this pointer still holds.
    const QPointer<EditTracking> self(this);
    if (m_undoRunning) {
        auto [turn, answer] = OneShot<bool>::create(false);
        m_undoWaiters.push_back(std::move(answer));
        // Handed over by the undo before, which leaves m_undoRunning set; false: this object is gone.
        const bool handedOver = co_await turn;
        if (!handedOver || !self)
            co_return u"Nothing to undo."_s;
    }
    m_undoRunning = true;
    QString text;
    try {
        text = co_await undoNow(std::move(request));
    } catch (...) {
        // The turn is passed on after a failure too; otherwise m_undoRunning would stay set and
        // the waiting undos would never run.
        if (self)
            finishUndo();
        throw;
    }
    if (self)
        finishUndo();
    co_return text;
}

// Ends one undo's turn. With nobody waiting the flag is cleared; otherwise it stays set while the
// turn goes to the longest waiter, so a new request cannot slip in between.
void EditTracking::finishUndo()
{
    if (m_undoWaiters.empty()) {
        m_undoRunning = false;
        return;
    }
    OneShot<bool>::Answer next = std::move(m_undoWaiters.front());
    // Taken off the queue before it is resumed, since the resumed undo may reach finishUndo itself
    // and must find only the others.
    m_undoWaiters.pop_front();
    next.resume(true);
}

QCoro::Task<QString> EditTracking::undoNow(UndoRequest request)
{
    QList<EditLogEntry> matching = m_editLog;
    // A value that names no author leaves the list unfiltered, so entries by all authors qualify.
    if (const auto author = editAuthorFromRawValue(request.author)) {
        matching.removeIf([&](const EditLogEntry &entry) { return entry.author != *author; });
    }
    if (request.file) {
        // Both sides are resolved, so a request matches whether it names the file relative to the
        // working folder or by its absolute path.
        const QString wanted = absoluteWorkspacePath(*request.file);
        matching.removeIf([&](const EditLogEntry &entry) { return absoluteWorkspacePath(entry.file) != wanted; });
    }
    // Asking for 5 with 3 matches undoes 3, and a negative count becomes 0, which ends in the "No
    // … edits" answer.
    const qsizetype count = std::clamp<qint64>(request.count, 0, matching.size());
    if (count == 0)
        co_return u"No "_s + request.author + u" edits to undo."_s;
    QList<EditLogEntry> newestFirst;
    newestFirst.reserve(count);
    // With 5 matches and a count of 2, takes index 4 and then 3. The newest must go first, because
    // an older edit can only be reversed once the later ones on top of it are gone.
    for (qsizetype index = matching.size() - 1; index >= matching.size() - count; --index)
        newestFirst.append(matching.at(index));

    const UndoPlace place{workingDirectory(), allowOutsideRoot()};
    const QPointer<EditTracking> self(this);
    // Copied before the wait, while the object is sure to exist.
    const std::function<QCoro::Task<>()> persist = m_session.persist;

    // The lambda owns its place and entries, so the pool thread reads nothing that the session may
    // change or destroy meanwhile.
    const QFuture<QList<UndoStep>> work = QtConcurrent::run(
        [place, newestFirst = std::move(newestFirst)] { return undoFiles(place, newestFirst); });
    const QList<UndoStep> steps = co_await work;

    QStringList undone;
    QStringList failed;
    for (const UndoStep &step : steps) {
        switch (step.kind) {
        case UndoStep::Kind::wrote: {
            // Reported even if the object is gone by now, because the file itself has been
            // changed.
            undone.append(step.entry.file);
            if (!self)
                break;
            const ChangePreview preview(step.entry.file,
                                        step.existed ? ChangePreview::Kind::modify : ChangePreview::Kind::create,
                                        step.before, step.after);
            // Must come before versionBefore below, which subtracts the edit counted here.
            trackEdit(preview, step.diff.lines);
            // The text came out the same, so nothing is logged, though the entry is still reported
            // as undone.
            if (preview.isEmpty())
                break;
            appendEditLog(makeEntry(step.entry.file, EditLogEntry::Author::agent,
                                    step.existed ? EditLogEntry::Kind::modify : EditLogEntry::Kind::create,
                                    step.diff.hunks, std::nullopt, versionBefore(step.entry.file),
                                    undoNote(step.entry.id)));
            markArtifactEdited(step.entry.file, std::nullopt, EditLogEntry::Author::agent);
            break;
        }
        case UndoStep::Kind::moved:
            // Moves and removals skip trackEdit, so no version is raised and their log entries
            // carry the base version 0.
            undone.append(step.from + u" → "_s + step.to);
            if (self)
                appendEditLog(makeEntry(step.to, EditLogEntry::Author::agent, EditLogEntry::Kind::rename, {},
                                        step.from, 0, u"undo of rename"_s));
            break;
        case UndoStep::Kind::removed:
            undone.append(step.entry.file);
            if (self)
                appendEditLog(makeEntry(step.entry.file, EditLogEntry::Author::agent, EditLogEntry::Kind::delete_,
                                        removalHunks(step.removedText), std::nullopt, 0, u"undo of create"_s));
            break;
        case UndoStep::Kind::failed:
            failed.append(step.failure);
            break;
        }
    }

    if (self) {
        co_await persistQuietly(persist);
        // Checked again, because the object may have gone while the session was being saved.
        if (self)
            Q_EMIT self->artifactsChanged();
    }
    co_return report(undone, failed);
}

const QSet<QString> &EditTracking::editableExtensions()
{
    // Built once on first use. The entries are in lower case and without the dot, the form that
    // isEditable looks up.
    static const QSet<QString> extensions{
        u"txt"_s,  u"md"_s,   u"markdown"_s, u"mdown"_s, u"mkd"_s,  u"html"_s, u"htm"_s,  u"xhtml"_s,
        u"css"_s,  u"js"_s,   u"mjs"_s,      u"ts"_s,    u"json"_s, u"xml"_s,  u"yaml"_s, u"yml"_s,
        u"toml"_s, u"csv"_s,  u"tsv"_s,      u"swift"_s, u"py"_s,   u"sh"_s,   u"bash"_s, u"rb"_s,
        u"go"_s,   u"rs"_s,   u"c"_s,        u"h"_s,     u"cpp"_s,  u"java"_s, u"kt"_s,   u"sql"_s,
        u"ini"_s,  u"cfg"_s,  u"conf"_s,     u"env"_s,   u"log"_s,
    };
    return extensions;
}

bool EditTracking::isEditable(const QUrl &url)
{
    // Only the part after the last dot counts, in lower case: "NOTES.MD" gives "md" and is
    // editable, "a.tar.gz" gives "gz" and is not, and a name without a dot never matches.
    return editableExtensions().contains(QFileInfo(url.path()).suffix().toLower());
}

SaveOutcome EditTracking::saveUserEdit(const QString &path, qint64 baseVersion, const QString &newContent,
                                       const std::optional<QString> &startedFrom)
{
    const QString location = absoluteWorkspacePath(path);
    // If the editor opened the file at version 2 and the agent has edited it since, the count is 3
    // and the save stops before touching the disk.
    if (m_fileVersions.value(location, 0) != baseVersion)
        return SaveOutcome::conflict();

    // The user chose this file in the viewer: the save goes where the file is.
    const ToolContext context(workingDirectory(), {.allowOutsideRoot = true});
    Current current;
    try {
        current = readCurrent(context, location);
    } catch (...) {
        return SaveOutcome::failed(path + u": "_s + failureText(std::current_exception()));
    }
    if (current.state == Current::State::unreadable)
        return SaveOutcome::failed(path + u": "_s + current.reason);
    // A missing file gives an empty text here, so an editor that started from some text gets a
    // conflict instead of bringing a deleted file back.
    const QString &old = current.text;
    // The file is read without its byte-order mark; an editor that kept the
    // mark writes it back, and it counts as no change of the text.
    const auto withoutMark = [](const QString &text) {
        return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
    };
    // Changed outside the app (a shell command, another editor) since the editor read it.
    if (startedFrom && !Text::canonicallyEqual(withoutMark(*startedFrom), old))
        return SaveOutcome::conflict();
    // Nothing is written, counted or logged for an unchanged text, so its version stays as it was.
    if (Text::canonicallyEqual(old, withoutMark(newContent)))
        return SaveOutcome::noChange();

    try {
        // Writes the text as the editor gave it, including a byte-order mark if it kept one; the
        // mark is left out only for comparing and diffing.
        WorkspaceFiles::replaceFile(context, location, newContent.toUtf8(), {});
    } catch (...) {
        return SaveOutcome::failed(path + u": "_s + failureText(std::current_exception()));
    }

    const ChangePreview preview(path, ChangePreview::Kind::modify, old, withoutMark(newContent));
    // Compared without the mark, which would otherwise show the first line as changed.
    const LineDiff::CachedDiff diff(old, withoutMark(newContent));
    // Counted first, so that the log entry below gets the version the editor started from.
    trackEdit(preview, diff.lines);
    appendEditLog(makeEntry(path, EditLogEntry::Author::user, EditLogEntry::Kind::modify, diff.hunks, std::nullopt,
                            versionBefore(path), u"in-app edit"_s));
    markArtifactEdited(path, std::nullopt, EditLogEntry::Author::user);
    markArtifactEdited(path, newContent, EditLogEntry::Author::user);
    // The file is already written, so the result does not wait for the session to be stored; a
    // failure there is only logged.
    persistUnawaited();
    return SaveOutcome::saved();
}

void EditTracking::persistUnawaited()
{
    // Runs on; it reports its own failure.
    persistQuietly(m_session.persist);
}

// None when no cell shows the file, or when its cell has no recorded editor.
std::optional<QString> EditTracking::lastEditor(const QString &path) const
{
    const Cell *cell = fileCell(absoluteWorkspacePath(path));
    if (!cell)
        return std::nullopt;
    const QString *editor = cell->metadataString(u"lastEditor"_s);
    return editor ? std::optional<QString>(*editor) : std::nullopt;
}

std::optional<QUrl> EditTracking::fileURL(const Cell &cell) const
{
    if (cell.kind.kind() != CellKind::Kind::richDoc || cell.source.isEmpty())
        return std::nullopt;
    const QString location = absoluteWorkspacePath(cell.source);
    // Checked on each call, so a file deleted since the cell was made gives no link.
    if (!QFileInfo::exists(location))
        return std::nullopt;
    return QUrl::fromLocalFile(location);
}

} // namespace pellox
