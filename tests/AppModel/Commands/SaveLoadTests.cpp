// Saving and loading a session through the real store: what a long session's
// rows keep and lose, the record's cases as a table, a load while a turn
// streams, loads one after another, a fresh session, and the store's
// operations on stored sessions by id.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Commands/SessionTrace.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "KernelKit/PythonKernel.h"
#include "ModelKit/EnvironmentKeys.h"
#include "ModelKit/ModelCatalog.h"
#include "Secrets/Keychain.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/app/SessionStoreFixture.h"
#include "support/app/WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::runTask;
using pellox::test::transcriptRow;
using pellox::test::waitFor;
using Kind = TranscriptItem::Kind;

namespace {

constexpr Kind allKinds[] = {Kind::user,     Kind::assistant, Kind::system,    Kind::meta,  Kind::result,
                             Kind::activity, Kind::diff,      Kind::context,   Kind::todos, Kind::subagents,
                             Kind::reasoning, Kind::usage,    Kind::setup,     Kind::acknowledgment};

ChatMessage message(ChatMessage::Role role, QString content)
{
    return ChatMessage{.role = role, .content = std::move(content)};
}

// The helpers write records through m_files and read them back with a model made afterwards, so
// what a test sees has come from the file and not from memory left by an earlier session.
class SaveLoadTest : public pellox::test::SessionStoreFixture {
protected:
    // A stored record made directly, as another version or an older file holds it.
    PersistedSession storedRecord(int historyCount = 1, int lines = 1)
    {
        PersistedSession record;
        record.id = QUuid::createUuid();
        record.title = u"Stored"_s;
        // A fixed UTC time in whole seconds, so that the date compares equal after it has been
        // through the file.
        record.createdAt = QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9), Qt::UTC);
        record.updatedAt = record.createdAt;
        record.model = u"auto"_s;
        record.workingDirectory = m_folder.root();
        // Roles alternate starting with user: a count of 3 gives user, assistant, user. A test
        // that needs an assistant message at index 1 has to ask for at least 2.
        for (int i = 0; i < historyCount; ++i)
            record.history.append(message(i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user,
                                          u"message "_s + QString::number(i)));
        // Each line has the role "user". The load-during-turn test relies on this to recognise
        // rows that do not belong to the stored session.
        for (int i = 0; i < lines; ++i)
            record.transcript.append(TranscriptLine{.role = u"user"_s, .title = QString(),
                                                    .body = u"line "_s + QString::number(i)});
        return record;
    }
    std::unique_ptr<AgentViewModel> loaded(const PersistedSession &record)
    {
        // The record goes through the store first, so that the patch below starts from the file
        // exactly as the store writes it and changes one member only.
        m_files.save(record);
        // The store never writes the older single tag; an old file has it.
        if (record.tag) {
            QJsonObject json = savedJson(record.id);
            json.insert(u"tag"_s, *record.tag);
            // The QFile is local to this block, so its destructor flushes and closes it before the
            // load below reads the same path.
            QFile file(m_files.sessionPath(record.id));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QJsonDocument(json).toJson());
        }
        // The model is made after the file is complete, and runTask waits for the load to end, so
        // callers get a session that is ready to check.
        auto model = make(m_folder.root());
        runTask(model->load(record.id));
        return model;
    }
    // Drops updatedAt, the one member that may differ between two otherwise equal sessions because
    // of when they were saved. The record is taken by value, so the caller's copy keeps its date.
    static PersistedSession comparable(PersistedSession record)
    {
        record.updatedAt = QDateTime();
        return record;
    }
    // The saved file as JSON text.
    QJsonObject savedJson(const QUuid &id) const
    {
        QFile file(m_files.sessionPath(id));
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. If
        // the file cannot be opened, the failure is recorded and the caller gets an empty object.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

// A long session's rows, every kind many times over with everything a row can
// carry, saved and loaded back: each row keeps its kind, title, body, error
// flag, diff and outputs in order, with attachments as a name line; the rest
// is not kept. A second save of the loaded session writes the same lines.
TEST_F(SaveLoadTest, ALongSessionsRowsComeBackAsTheSavedLinesSay)
{
    const auto session = make(m_folder.root());
    // Saved dates keep whole seconds.
    session->setCreatedAt(QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC));
    QList<ChatMessage> history;
    // 400 messages of over 200 characters each, alternating user and assistant, so that the
    // history is long as well as the transcript.
    for (int i = 0; i < 400; ++i)
        history.append(message(i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user,
                               u"turn "_s + QString::number(i) + u" "_s + QString(200, u'x')));
    session->setHistory(history);

    QList<TranscriptItem> rows;
    // 60 rounds over 14 kinds give 840 rows. The three edge rows added afterwards make 843.
    for (int round = 0; round < 60; ++round) {
        for (const Kind kind : allKinds) {
            TranscriptItem row = transcriptRow(kind, u"body "_s + QString::number(round));
            row.title = toString(kind) + QString::number(round);
            // True for rounds 0, 7, 14 and so on up to 56, so both values of the flag occur for
            // each kind.
            row.isError = round % 7 == 0;
            // This and the members down to isCollapsed are set on every row whatever its kind.
            // Without them the checks after the reload that they are empty or false would prove
            // nothing.
            row.steps = {ActivityStep{.title = u"read_file"_s, .result = u"ok"_s}};
            row.todos = {TodoItem{.content = u"a task"_s}};
            row.contextStats = ContextStats{.model = u"m"_s, .contextWindow = 1000};
            row.isAside = true;
            row.isCollapsed = true;
            // Only diff rows get a preview: modify in even rounds, create in odd ones. The other
            // rows check that no preview appears on loading.
            if (kind == Kind::diff)
                row.preview = ChangePreview(u"f.txt"_s, round % 2 ? ChangePreview::Kind::create : ChangePreview::Kind::modify,
                                            u"old\n"_s, u"new\n"_s);
            // Only result rows carry outputs, here on the error channel, so the channel has to
            // survive as well as the text.
            if (kind == Kind::result)
                row.outputs = {Output(Stream{.channel = Stream::Channel::standardError, .text = u"oops\n"_s})};
            rows.append(std::move(row));
        }
    }
    // The Part's edge rows: attachments with and without a body, no outputs.
    rows.append(transcriptRow(Kind::user, u"Look"_s, {u"a.csv"_s, u"b.png"_s}));
    // With no body the name line stands alone, without the blank line that separates it from
    // "Look" in the row before.
    rows.append(transcriptRow(Kind::user, QString(), {u"a.csv"_s, u"b.png"_s}));
    rows.append(transcriptRow(Kind::result, u"nothing printed"_s));
    for (const TranscriptItem &row : rows)
        session->transcript()->append(row);
    runTask(session->persist());

    // On disk: one line per row; attachments as text; no outputs member for none.
    const QJsonArray lines = savedJson(session->sessionID()).value(u"transcript"_s).toArray();
    // Fatal on a mismatch, since the code below indexes lines by the positions in rows.
    ASSERT_EQ(lines.size(), rows.size());
    const qsizetype n = rows.size();
    EXPECT_EQ(lines.at(n - 3).toObject().value(u"body"_s).toString(), u"Look\n\n\U0001F4CE a.csv, b.png"_s);
    EXPECT_EQ(lines.at(n - 2).toObject().value(u"body"_s).toString(), u"\U0001F4CE a.csv, b.png"_s);
    EXPECT_FALSE(lines.at(n - 1).toObject().contains(u"outputs"_s));
    EXPECT_EQ(lines.at(5).toObject().value(u"role"_s).toString(), u"activity"_s);

    // A second model, so that the rows compared below can only have come from the file.
    const auto reloaded = make(m_folder.root());
    runTask(reloaded->load(session->sessionID()));
    const QList<TranscriptItem> &back = reloaded->transcript()->items();
    ASSERT_EQ(back.size(), rows.size());
    for (qsizetype i = 0; i < n; ++i) {
        const TranscriptItem &was = rows.at(i);
        const TranscriptItem &is = back.at(i);
        SCOPED_TRACE(i);
        // Loaded rows get new ids, so old and new rows are matched by position and never by id.
        EXPECT_NE(is.id, was.id);
        EXPECT_EQ(is.kind, was.kind);
        EXPECT_EQ(is.title, was.title);
        EXPECT_EQ(is.isError, was.isError);
        EXPECT_EQ(is.outputs, was.outputs);
        EXPECT_EQ(is.preview, was.preview);
        // Compared with the saved text and not with was.body, because a row with attachments has
        // gained its name line: "Look" is now "Look", a blank line and the two file names.
        EXPECT_EQ(is.body, lines.at(i).toObject().value(u"body"_s).toString());
        // The names are now part of the body text. If attachments came back as well, the next save
        // would add the name line a second time.
        EXPECT_TRUE(is.attachments.isEmpty());
        EXPECT_TRUE(is.steps.isEmpty());
        EXPECT_TRUE(is.todos.isEmpty());
        EXPECT_FALSE(is.contextStats);
        EXPECT_FALSE(is.isAside);
        EXPECT_FALSE(is.isCollapsed);
    }
    EXPECT_EQ(reloaded->history(), history);
    // Equal records mean that saving the loaded session would write the same lines again. The
    // creation date is part of this comparison, which is why it was set to whole seconds above.
    EXPECT_EQ(comparable(reloaded->persistedSession()), comparable(session->persistedSession()));
}

// A newer version's line roles and top-level members, and a diff kind this
// version does not name: shown as a system row and a modify preview, and the
// role and members saved back unchanged.
TEST_F(SaveLoadTest, WhatALaterVersionWroteSurvivesALoadAndASave)
{
    // Two messages and no lines, since the transcript is replaced just below by lines with values
    // that this version does not name.
    PersistedSession record = storedRecord(2, 0);
    record.transcript = {
        TranscriptLine{.role = u"tool"_s, .title = u"t"_s, .body = u"from later"_s},
        TranscriptLine{.role = u"diff"_s, .title = u"d"_s, .body = u"renamed"_s,
                       .diff = DiffPayload{u"a"_s, u"rename"_s, u"x"_s, u"y"_s}},
    };
    // An object as the value, not a plain number, so that the check covers nested content too.
    record.unknownMembers = QJsonObject{{u"hologram"_s, QJsonObject{{u"depth"_s, 3}}}};
    const auto model = loaded(record);
    const QList<TranscriptItem> &rows = model->transcript()->items();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).kind, Kind::system);
    // Fatal, because the next line dereferences the optional preview.
    ASSERT_TRUE(rows.at(1).preview);
    EXPECT_EQ(rows.at(1).preview->kind, ChangePreview::Kind::modify);

    runTask(model->persist());
    const QJsonObject saved = savedJson(record.id);
    // The row is shown as a system row, yet the file says "tool" again. A save that worked out the
    // role from the row's kind alone would write "system" and fail here.
    EXPECT_EQ(saved.value(u"transcript"_s).toArray().at(0).toObject().value(u"role"_s).toString(), u"tool"_s);
    EXPECT_EQ(saved.value(u"hologram"_s).toObject().value(u"depth"_s).toInt(), 3);
}

// `json` with `change` made to the object at `path` (steps split by "/",
// array indices as numbers; an empty path is `json` itself).
QJsonValue changedAt(const QJsonValue &json, QStringView path, const std::function<void(QJsonObject &)> &change)
{
    // The end of the recursion: the path is used up, so the change is made to this object. The
    // JSON classes are values, so each caller puts the returned copy back into its own container,
    // and the input stays untouched.
    if (path.isEmpty()) {
        // A value that is not an object records a failure and goes on with an empty one. This
        // catches a mistyped path, which would otherwise pass unnoticed.
        EXPECT_TRUE(json.isObject()) << "no object there";
        QJsonObject object = json.toObject();
        change(object);
        return object;
    }
    // For "history/1/toolCalls" the first slash is at 7, so step is "history" and rest is
    // "1/toolCalls". With no slash left, rest is empty and the next call makes the change.
    const qsizetype slash = path.indexOf(u'/');
    const QString step = (slash < 0 ? path : path.left(slash)).toString();
    const QStringView rest = slash < 0 ? QStringView() : path.mid(slash + 1);
    // Whether a step is an index or a member name depends on the value found there, not on how the
    // step looks.
    if (json.isArray()) {
        QJsonArray array = json.toArray();
        // The index has to exist in the array, because replace does not extend it.
        const int index = step.toInt();
        array.replace(index, changedAt(array.at(index), rest, change));
        return array;
    }
    QJsonObject object = json.toObject();
    // A step that is missing gives an undefined value. The recursion carries on with it until the
    // path ends, where the check for an object fails.
    object.insert(step, changedAt(object.value(step), rest, change));
    return object;
}

// Members a newer version wrote at each level of a session file: each is in
// the file again after a load here and a save.
TEST_F(SaveLoadTest, ANewerVersionsMembersAtEveryLevelSurviveALoadAndASave)
{
    // The value nests an array with a number and a string inside an object, so keeping only the
    // member's name or a flat value is not enough.
    const QJsonObject future{{u"futureField"_s, QJsonObject{{u"nested"_s, QJsonArray{1, u"two"_s}}}}};
    // Two messages, because the tool call and the signed thinking go on history[1], the
    // assistant's. Together with the two transcript lines, these are the counts that the paths
    // below rely on.
    PersistedSession record = storedRecord(2, 2);
    ChatMessage &answer = record.history[1];
    answer.toolCalls = QList<ToolCallRequest>{{.id = u"call-1"_s, .name = u"read_file"_s, .argumentsJSON = u"{}"_s}};
    answer.signedThinking = QList<ChatMessage::SignedThinking>{{u"thought"_s, u"seal"_s}};
    TranscriptLine &line = record.transcript[0];
    // One line carries both a diff and outputs, so a single record reaches all the transcript
    // levels in the list.
    line.diff = DiffPayload{u"a.txt"_s, u"modify"_s, u"old\n"_s, u"new\n"_s};
    line.outputs = QList<Output>{Output(Stream{.channel = Stream::Channel::standardOutput, .text = u"hi\n"_s})};
    MimeBundle bundle;
    bundle.setRepresentation(u"text/plain"_s, JSONValue::string(u"42"_s));
    Cell cell;
    cell.id = QUuid::createUuid();
    cell.kind = CellKind::code();
    cell.source = u"print(1)"_s;
    cell.language = Language::python;
    // The order is what the paths below index: 0 is a stream, 1 an error, 2 a data bundle and 3 an
    // interactive payload. Moving an output means changing its paths as well.
    cell.outputs = {Output(Stream{.channel = Stream::Channel::standardError, .text = u"warn\n"_s}),
                    Output(ExecError{u"ValueError"_s, u"bad"_s, {u"line 1"_s}}), Output(bundle),
                    Output(InteractivePayload{u"table"_s, InteractiveContent::inlineHTML(u"<p>x</p>"_s), 120.0})};
    record.notebook = Notebook{.id = QUuid::createUuid(), .metadata = {}, .cells = {cell}};
    EditLogEntry edit;
    edit.id = QUuid::createUuid();
    edit.file = u"a.txt"_s;
    edit.timestamp = record.createdAt;
    edit.hunks = {EditHunk{u"old"_s, u"new"_s, 1}};
    edit.baseVersion = 1;
    record.edits = QList<EditLogEntry>{edit};
    m_files.save(record);
    // Read back from the file the store has just written, so the paths are applied to the real
    // layout.
    const QJsonObject whole = savedJson(record.id);

    // Each path names one object in the saved file, from the top level ("") down to an edit's
    // hunk. A new nested object in the format needs a path here and a value in the record above.
    const char *levels[] = {
        "",
        "history/1",
        "history/1/toolCalls/0",
        "history/1/signedThinking/0",
        "transcript/0",
        "transcript/0/diff",
        "transcript/0/outputs/0",
        "transcript/0/outputs/0/stream",
        "transcript/0/outputs/0/stream/_0",
        "notebook",
        "notebook/metadata",
        "notebook/cells/0",
        "notebook/cells/0/kind",
        "notebook/cells/0/kind/code",
        "notebook/cells/0/outputs/0/stream/_0",
        "notebook/cells/0/outputs/1/error/_0",
        "notebook/cells/0/outputs/2/data/_0",
        "notebook/cells/0/outputs/3/interactive/_0",
        "notebook/cells/0/outputs/3/interactive/_0/content",
        "notebook/cells/0/outputs/3/interactive/_0/content/inlineHTML",
        "edits/0",
        "edits/0/hunks/0",
    };
    for (const char *level : levels) {
        SCOPED_TRACE(level);
        const QString path = QString::fromUtf8(level);
        // Each pass starts again from the unchanged whole, so the extra member is at one level
        // only and a failure points to that level.
        const QJsonObject written = changedAt(whole, path, [&](QJsonObject &object) {
            for (auto it = future.begin(); it != future.end(); ++it)
                object.insert(it.key(), it.value());
        }).toObject();
        QFile file(m_files.sessionPath(record.id));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(written).toJson());
        // Closed before the load, because writes are buffered and the model would otherwise read
        // an incomplete file.
        file.close();

        auto model = make(m_folder.root());
        runTask(model->load(record.id));
        // Shows that the extra member did not stop the session from loading, before the save
        // writes the file again.
        ASSERT_EQ(model->transcript()->items().size(), 2);
        runTask(model->persist());
        // changedAt serves here as a reader: the callback only copies the member out, and the
        // returned JSON is thrown away. If the save lost the member, kept is undefined and the
        // comparison fails.
        QJsonValue kept;
        (void)changedAt(savedJson(record.id), path, [&kept](QJsonObject &object) { kept = object.value(u"futureField"_s); });
        EXPECT_EQ(kept, future.value(u"futureField"_s));
    }
}

// A session whose notebook holds only cells that did not decode still writes
// its notebook back: a save keeps those cells as they were read.
TEST_F(SaveLoadTest, ANotebookOfUnreadableCellsAloneIsWrittenBackAsRead)
{
    const PersistedSession record = storedRecord(2, 2);
    m_files.save(record);
    QJsonObject json = savedJson(record.id);
    // Two ways for a cell to fail: an object whose source is a number, and an entry that is not an
    // object at all.
    const QJsonArray cells{QJsonObject{{u"id"_s, u"cell-1"_s}, {u"source"_s, 7}}, u"not a cell"_s};
    json.insert(u"notebook"_s, QJsonObject{{u"id"_s, u"1B4E28BA-2FA1-11D2-883F-0016D3CCA427"_s},
                                           {u"metadata"_s, QJsonObject{{u"schemaVersion"_s, 1}}},
                                           {u"cells"_s, cells}});
    QFile file(m_files.sessionPath(record.id));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(json).toJson());
    file.close();

    auto model = make(m_folder.root());
    runTask(model->load(record.id));
    // Cells that do not decode must not fail the session as a whole.
    EXPECT_FALSE(model->loadFailure());
    EXPECT_TRUE(model->notebook().cells.isEmpty());
    // The two cells are held apart from the readable ones. A save that looked only at cells would
    // take this notebook for an empty one and leave it out of the file.
    ASSERT_EQ(model->notebook().unreadableCells.size(), 2);
    runTask(model->persist());
    // Compares the whole array, so the order and the exact content of both entries have to match.
    EXPECT_EQ(savedJson(record.id).value(u"notebook"_s).toObject().value(u"cells"_s), cells);
}

// A session whose file a newer version wrote (its notebook's layout or its
// own schema number above ours) opens, and a save leaves the file as it was.
TEST_F(SaveLoadTest, ASessionOfANewerVersionOpensAndIsNeverSavedOver)
{
    const char *cases[] = {"notebook schemaVersion 2", "session schemaVersion 2"};
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        PersistedSession record = storedRecord(2, 2);
        Cell cell;
        cell.id = QUuid::createUuid();
        cell.kind = CellKind::markdown();
        cell.source = u"notes"_s;
        record.notebook = Notebook{.id = QUuid::createUuid(), .metadata = {}, .cells = {cell}};
        // The case's name picks the place of the higher number: the notebook's metadata, or the
        // top level of the file, which is reached through unknownMembers.
        if (QByteArray(c).startsWith("notebook"))
            record.notebook->metadata.schemaVersion = 2;
        else
            record.unknownMembers.insert(u"schemaVersion"_s, 2);
        m_files.save(record);
        QFile file(m_files.sessionPath(record.id));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        // Closed so that the same QFile can be opened again after the save; opening one that is
        // already open fails.
        file.close();

        auto model = make(m_folder.root());
        runTask(model->load(record.id));
        // The newer number blocks saving only: both the lines and the history are still there to
        // read.
        EXPECT_EQ(model->transcript()->items().size(), 2);
        EXPECT_EQ(model->history().size(), 2);
        runTask(model->persist());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Compared byte by byte, so even a save that changed nothing but the layout or the update
        // time would show.
        EXPECT_EQ(file.readAll(), before);
    }
}

// The record's members as a table: each stored form, and what the loaded
// session makes of it.
TEST_F(SaveLoadTest, StoredRecordsLoadAsTheTableSays)
{
    // Both folders really exist on disk. The case of a removed worktree uses a path beside this
    // one for which no folder is made.
    const QString repository = m_folder.mkdir(u"repo"_s);
    const QString worktree = m_folder.mkdir(u"repo/.pellox/worktrees/s-abc123"_s);
    // store changes the record before it is saved, and check looks at the model that loaded it.
    // Some of these functions capture the test's locals by reference, which holds because they run
    // only inside this test.
    struct Case {
        const char *name;
        std::function<void(PersistedSession &)> store;
        std::function<void(const AgentViewModel &)> check;
    };
    const QList<Case> cases = {
        {"a worktree that exists", [&](PersistedSession &r) {
             r.workingDirectory = repository;
             r.worktreePath = worktree;
         }, [&](const AgentViewModel &m) {
             // An existing worktree becomes the working folder, and the stored folder moves to
             // repoHome.
             EXPECT_EQ(m.workingDirectory(), QUrl::fromLocalFile(worktree));
             EXPECT_EQ(m.repoHome(), QUrl::fromLocalFile(repository));
         }},
        {"a worktree removed", [&](PersistedSession &r) {
             r.workingDirectory = repository;
             r.worktreePath = m_folder.path(u"repo/.pellox/worktrees/s-gone00"_s);
         }, [&](const AgentViewModel &m) {
             // Without the worktree the session falls back to the repository folder, and no
             // repoHome is set.
             EXPECT_EQ(m.workingDirectory(), QUrl::fromLocalFile(repository));
             EXPECT_FALSE(m.repoHome());
         }},
        {"a worktree path equal to the folder", [&](PersistedSession &r) {
             r.workingDirectory = repository;
             r.worktreePath = repository;
         }, [&](const AgentViewModel &m) {
             EXPECT_EQ(m.workingDirectory(), QUrl::fromLocalFile(repository));
             EXPECT_FALSE(m.isIsolated());
         }},
        {"no notebook", [](PersistedSession &r) { r.notebook.reset(); },
         [](const AgentViewModel &m) {
             EXPECT_TRUE(m.notebook().cells.isEmpty());
             // The session still gets a notebook of its own, empty but with a valid id.
             EXPECT_FALSE(m.notebook().id.isNull());
         }},
        {"movedFrom with an empty history", [](PersistedSession &r) {
             // Without a conversation the stored move is not reported. The next case has the same
             // path with a history and does report it.
             r.history.clear();
             r.movedFrom = u"/old/place"_s;
         }, [](const AgentViewModel &m) { EXPECT_FALSE(m.workspaceMovedFrom()); }},
        {"movedFrom with a history", [](PersistedSession &r) { r.movedFrom = u"/old/place"_s; },
         [](const AgentViewModel &m) { EXPECT_EQ(m.workspaceMovedFrom(), QUrl::fromLocalFile(u"/old/place"_s)); }},
        {"a peak tier with spaces and capitals", [](PersistedSession &r) { r.peakTier = u" Advanced "_s; },
         [](const AgentViewModel &m) { EXPECT_EQ(m.peakTierUsed(), ModelTier::advanced); }},
        {"an unknown peak tier", [](PersistedSession &r) { r.peakTier = u"cosmic"_s; },
         [](const AgentViewModel &m) { EXPECT_FALSE(m.peakTierUsed()); }},
        {"automatic effort", [](PersistedSession &r) { r.reasoningEffort = u"auto"_s; },
         [](const AgentViewModel &m) { EXPECT_FALSE(m.reasoningEffort()); }},
        {"no effort and no back-end", [](PersistedSession &r) {
             r.reasoningEffort.reset();
             r.backend.reset();
         }, [](const AgentViewModel &m) {
             EXPECT_FALSE(m.reasoningEffort());
             EXPECT_EQ(m.backend(), Backend::openRouter);
         }},
        {"an older single tag", [](PersistedSession &r) { r.tag = u"parser"_s; },
         [](const AgentViewModel &m) { EXPECT_EQ(m.sessionTags(), QStringList{u"parser"_s}); }},
        {"no skills", [](PersistedSession &r) { r.skills.reset(); },
         [](const AgentViewModel &m) { EXPECT_TRUE(m.sessionSkills().isEmpty()); }},
        {"pull-request fields", [](PersistedSession &r) {
             r.prBranch = u"feature"_s;
             r.prBase = u"main"_s;
             r.prOpenURL = u"https://github.com/o/r/pull/1"_s;
             r.prStatus = u"sideways"_s;
         }, [](const AgentViewModel &m) {
             // A fatal failure leaves only this lambda, not the test, so the loop goes on and the
             // setting below is still removed.
             ASSERT_TRUE(m.prState());
             EXPECT_EQ(m.prState()->openPRURL, u"https://github.com/o/r/pull/1"_s);
             EXPECT_EQ(m.prState()->base, u"main"_s);
             // The unknown word "sideways" costs only the status; the URL and the base are kept.
             EXPECT_FALSE(m.prState()->status);
         }},
        {"a URL without a branch", [](PersistedSession &r) { r.prOpenURL = u"https://github.com/o/r/pull/1"_s; },
         [](const AgentViewModel &m) { EXPECT_FALSE(m.prState()); }},
    };
    // A default skill is set while the table runs, so the "no skills" case shows that loading does
    // not fill in the defaults of a new session.
    SettingsStore::standard().setStringList(QString::fromLatin1(SessionDefaults::defaultSkillsKey), {u"pdf"_s});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PersistedSession record = storedRecord();
        c.store(record);
        const auto model = loaded(record);
        EXPECT_EQ(model->sessionID(), record.id);
        c.check(*model);
    }
    // The settings store is shared, so a value left behind would reach whatever reads the defaults
    // next.
    SettingsStore::standard().remove(QString::fromLatin1(SessionDefaults::defaultSkillsKey));

    // A notebook without cells is saved as none and comes back new each time.
    PersistedSession record = storedRecord();
    const auto first = loaded(record);
    const auto second = loaded(record);
    EXPECT_NE(first->notebook().id, second->notebook().id);
}

TEST_F(SaveLoadTest, ALoadIsTracedWithItsCountsAndTime)
{
    const PersistedSession record = storedRecord(3, 7);
    const auto model = loaded(record);
    // The tag is the first eight digits of the id in capitals: an id beginning 1b4e28ba gives
    // "[1B4E28BA] hydrate: ". It picks this session's entries out of a trace that can hold others.
    const QString prefix = u"["_s + record.id.toString(QUuid::WithoutBraces).toUpper().left(8) + u"] hydrate: "_s;
    QStringList lines;
    for (const SessionTrace::Entry &entry : SessionTrace::snapshot())
        if (entry.line.startsWith(prefix))
            lines.append(entry.line.mid(prefix.size()));
    ASSERT_EQ(lines.size(), 2) << lines.join(u" | "_s).toStdString();
    EXPECT_EQ(lines.at(0), u"begin · history=3 transcript=7"_s);
    // The time differs from run to run, so only its form is checked, while the item count has to
    // be exact.
    EXPECT_TRUE(QRegularExpression(u"^transcript set: 7 items in \\d+ms$"_s).match(lines.at(1)).hasMatch())
        << lines.at(1).toStdString();
}

// Two loads started together run one after the other, even when the first
// waits for its kernel to stop: the second one's session is the one shown,
// whole.
TEST_F(SaveLoadTest, TwoLoadsInARowEndWithTheSecondSessionWhole)
{
    // The two records differ in both counts (4 and 4 against 2 and 6), so a mixture of the two
    // sessions would show in the checks at the end.
    const PersistedSession a = storedRecord(4, 4);
    const PersistedSession b = storedRecord(2, 6);
    m_files.save(a);
    m_files.save(b);
    const auto model = make(m_folder.root());
    model->setSandboxDisabled(true);
    model->ensureKernel();
    ASSERT_TRUE(model->kernel());
    // Running a statement proves that the kernel is up, so the first load really has one to stop.
    EXPECT_EQ(runTask(model->kernel()->execute(u"x = 1"_s)).isError, false);

    bool firstDone = false;
    bool secondDone = false;
    // The coroutine lambdas are kept in named variables because their captures live in the lambda
    // object. A temporary would be gone while the coroutine is still suspended.
    auto first = [&]() -> QCoro::Task<> {
        co_await model->load(a.id);
        firstDone = true;
    };
    auto second = [&]() -> QCoro::Task<> {
        co_await model->load(b.id);
        // The first load finished before this one changed anything.
        EXPECT_TRUE(firstDone);
        secondDone = true;
    };
    // Neither call is awaited: a QCoro task starts running at once and goes on after its Task
    // object is dropped. Both loads are therefore under way before the event loop runs on.
    first();
    second();
    ASSERT_TRUE(waitFor([&] { return firstDone && secondDone; }));
    EXPECT_EQ(model->sessionID(), b.id);
    EXPECT_EQ(model->history(), b.history);
    // Six lines are the second session's alone; four would be the first's and ten both together.
    EXPECT_EQ(model->transcript()->items().size(), 6);
    EXPECT_FALSE(model->kernel());
}

TEST_F(SaveLoadTest, ANewSessionStartsBlankAndKeepsTheModel)
{
    const auto model = loaded(storedRecord(3, 3));
    model->setIsHydratingModel(true);
    model->setBackend(Backend::anthropic);
    model->setModel(u"anthropic/claude-test"_s);
    model->setIsHydratingModel(false);
    const QUuid before = model->sessionID();
    // Set after the load, so the "pdf" found below can only come from newSession reading the
    // defaults. It is removed straight after that call, so newSession has to read it before
    // returning.
    SettingsStore::standard().setStringList(QString::fromLatin1(SessionDefaults::defaultSkillsKey), {u"pdf"_s});

    model->newSession();
    SettingsStore::standard().remove(QString::fromLatin1(SessionDefaults::defaultSkillsKey));
    EXPECT_NE(model->sessionID(), before);
    EXPECT_EQ(model->sessionTitle(), u"New session"_s);
    EXPECT_EQ(model->sessionSkills(), QStringList{u"pdf"_s});
    EXPECT_TRUE(model->history().isEmpty());
    // Only the fresh session's greeting.
    ASSERT_EQ(model->transcript()->items().size(), 1);
    EXPECT_EQ(model->transcript()->items().first().kind, TranscriptItem::Kind::system);
    // Called without a folder, newSession stays in the one the loaded session used; the call with
    // a URL at the end of the test replaces it.
    EXPECT_EQ(model->workingDirectory(), QUrl::fromLocalFile(m_folder.root()));
    EXPECT_EQ(model->backend(), Backend::anthropic);
    EXPECT_EQ(model->model(), u"anthropic/claude-test"_s);
    // Members kept from the loaded file belong to that session and must not be written into the
    // new one.
    EXPECT_TRUE(model->unknownStoredMembers().isEmpty());

    // Nothing is written for a session in which nothing was asked.
    runTask(model->archive());
    EXPECT_FALSE(QFile::exists(m_files.sessionPath(model->sessionID())));

    const QString elsewhere = m_folder.mkdir(u"elsewhere"_s);
    model->newSession(QUrl::fromLocalFile(elsewhere));
    EXPECT_EQ(model->workingDirectory(), QUrl::fromLocalFile(elsewhere));
}

TEST_F(SaveLoadTest, StoredSessionsAreArchivedRestoredRenamedAndDeletedById)
{
    const PersistedSession a = storedRecord();
    const PersistedSession b = storedRecord();
    m_files.save(a);
    m_files.save(b);
    const auto model = make(m_folder.root());
    // Looks a session up by id, because both stored records have the same title and dates.
    const auto listed = [](const QList<SessionSummary> &rows, const QUuid &id) {
        return std::any_of(rows.begin(), rows.end(), [&](const SessionSummary &row) { return row.id == id; });
    };
    // No wait is needed here: both records were saved before the model was made.
    ASSERT_TRUE(listed(model->sessions(), a.id));

    model->archive(a.id);
    // archive(id) gives nothing to await, so the test polls the list until the change arrives.
    ASSERT_TRUE(waitFor([&] { return listed(model->archivedSessions(), a.id); }));
    // Checked without a further wait: once the session is in the archived list, it must already be
    // gone from the open one.
    EXPECT_FALSE(listed(model->sessions(), a.id));
    model->unarchive(a.id);
    ASSERT_TRUE(waitFor([&] { return listed(model->sessions(), a.id); }));
    EXPECT_FALSE(listed(model->archivedSessions(), a.id));

    runTask(model->load(b.id));
    model->setSessionTitle(u"Renamed"_s);
    model->storeRenamedTitle();
    // Read from the file, since the title in the model was changed before anything was stored.
    ASSERT_TRUE(waitFor([&] { return m_files.load(b.id)->title == u"Renamed"_s; }));

    // This is the session the model has loaded, so deleting the one on screen is covered too.
    model->deleteSession(b.id);
    ASSERT_TRUE(waitFor([&] { return !listed(model->sessions(), b.id); }));
    // A session has two files, its record and its summary, and both must be gone by the time the
    // list no longer shows it.
    EXPECT_FALSE(QFile::exists(m_files.sessionPath(b.id)));
    EXPECT_FALSE(QFile::exists(m_files.summaryPath(b.id)));
    // An id the store does not hold changes nothing but the lists.
    model->archive(QUuid::createUuid());
    runTask(m_store->modificationDate(QUuid()));
    ASSERT_TRUE(waitFor([&] { return listed(model->sessions(), a.id); }));
}

// A load while a turn streams its answer: the turn stops, and its end writes
// nothing into the loaded session, in memory or on disk.
class LoadDuringTurnTest : public SaveLoadTest {
protected:
    void SetUp() override
    {
        // Stops before the keychain is touched if a key for this back-end is already found. The
        // test body does not run after a fatal failure in SetUp.
        ASSERT_FALSE(EnvironmentKeys::key(Backend::openRouter));
        ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter)));
        QFile recorded(test::testData(u"ModelKit/model-streams/streams/openrouter/reasoning_then_content_cost.sse"_s));
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        const QByteArray stream = recorded.readAll();
        // The turn's reply streams its first events, then holds back the rest.
        const qsizetype cut = stream.indexOf("\n\n", stream.size() / 2) + 2;
        // The stream and the cut are captured by value, because the handler is called after SetUp
        // has returned.
        server.setHandler([stream, cut](const test::RecordedRequest &request) {
            // Only a request with a tools member gets the recorded stream. Other requests are
            // answered with an error, so they cannot be mistaken for the turn.
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            if (!body.contains(u"tools"_s))
                return test::ScriptedResponse::json(400, R"({"error":{"code":400,"message":"not scripted"}})");
            // The cut lies just after a blank line, which ends an event in this format, so the
            // first part holds whole events only. With 1000 bytes and the next blank line at 530,
            // it is 532.
            test::ScriptedResponse response = test::ScriptedResponse::eventStream(stream.left(cut), 64);
            // The rest sits behind a very long delay, so the turn cannot finish by itself and has
            // to be stopped by the load.
            response.chunks.append({stream.mid(cut), 3'600'000});
            return response;
        });
    }
    void TearDown() override { Keychain::remove(keychainAccount(Backend::openRouter)); }

    // A member, so it exists from before SetUp until after TearDown and covers both the storing
    // and the removal of the key.
    pellox::test::KeyringLock m_keyringLock;
    test::LoopbackHttpServer server;
};

TEST_F(LoadDuringTurnTest, TheLoadedSessionKeepsItsOwnConversation)
{
    // Five lines, all with the role "user", so any reasoning or assistant row after the load would
    // be the stopped turn's.
    const PersistedSession other = storedRecord(3, 5);
    m_files.save(other);
    const auto session = make(m_folder.root());
    session->setBackend(Backend::openRouter);
    session->setModel(ModelCatalog::defaultCloud.toString());
    // Sends the back-end's requests to the local server, so the turn gets the scripted reply.
    session->setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
    // Empty until the turn ends, which tells a turn that has not ended yet from one that ended
    // without success.
    std::optional<bool> completed;
    session->setOnTurnComplete([&](bool success, double, QString) { completed = success; });
    // Noted before the load, which replaces the session's id.
    const QUuid first = session->sessionID();

    session->setInput(u"What is the capital of France?"_s);
    runTask(session->submit());
    // The answer has begun to stream.
    ASSERT_TRUE(waitFor([&] {
        const QList<TranscriptItem> &rows = session->transcript()->items();
        return std::any_of(rows.begin(), rows.end(), [](const TranscriptItem &row) {
            return (row.kind == Kind::reasoning || row.kind == Kind::assistant) && !row.body.isEmpty();
        });
    }, std::chrono::seconds(60)));
    // The load below must meet a live turn; if the turn had already ended, the rest of the test
    // would prove nothing.
    ASSERT_TRUE(session->isRunning());

    runTask(session->load(other.id), std::chrono::seconds(60));
    // Waits for the turn's own end, not just the load's, because a late write would come from
    // there. The checks after it would otherwise run too early to see one.
    ASSERT_TRUE(waitFor([&] { return completed.has_value(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(*completed);
    EXPECT_FALSE(session->isRunning());
    EXPECT_EQ(session->sessionID(), other.id);
    EXPECT_EQ(session->history(), other.history);
    ASSERT_EQ(session->transcript()->items().size(), other.transcript.size());
    for (const TranscriptItem &row : session->transcript()->items())
        EXPECT_EQ(row.kind, Kind::user);
    // The file is checked as well as the model, since the turn's end could have saved its rows
    // under the loaded id.
    const std::optional<PersistedSession> onDisk = m_files.load(other.id);
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(comparable(*onDisk), comparable(other));
    // The stopped session's conversation went nowhere under the loaded id.
    EXPECT_NE(first, other.id);
}

} // namespace
