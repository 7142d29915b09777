// Diagnostic bundles read back with Debian's python3 zipfile: the top folder,
// the files, the reports' lines, no secret anywhere, and failures that leave
// nothing behind.
#include "AgentCore/FileSessionLog.h"
#include "AppModel/Commands/FeedbackBundle.h"
#include "AppModel/Commands/SessionTrace.h"
#include "AppModel/Session/AgentViewModel.h"
#include "CredentialKit/CredentialStore.h"
#include "ModelKit/Backend.h"
#include "Secrets/Keychain.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "Support/Paths.h"
#include "Support/Text.h"
#include "support/KeyringLock.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/SecretSpellings.h"
#include "support/ScopedEnv.h"
#include "support/app/FakeFileManager.h"
#include "support/app/SessionStoreFixture.h"
#include "support/app/WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::runTask;
using pellox::test::transcriptRow;
using pellox::test::waitFor;
using Kind = TranscriptItem::Kind;

namespace {

// The archive's entries, name to content, in the archive's order, as
// Debian's python3 reads them.
struct Zip {
    // The order is kept here because the map below sorts by key, and a name stored twice would
    // show twice in this list but once in the map.
    QStringList names;
    QMap<QString, QByteArray> files;

    // A text that ends with a line feed yields one more, empty, element: "a\nb\n" gives three. A
    // name the archive lacks yields a single empty string, so at(0) still works and at(1) does
    // not.
    QStringList lines(const QString &name) const { return QString::fromUtf8(files.value(name)).split(u'\n'); }
};

// The checks are EXPECT and not ASSERT because a fatal assertion can't return from a function with
// a result. After a failure the caller gets whatever could be parsed, possibly an empty Zip.
Zip readZip(const QString &path)
{
    // Contents travel as base64, since JSON can't carry arbitrary bytes. With -c, the path given
    // after the script is sys.argv[1].
    QProcess python;
    python.start(u"/usr/bin/python3"_s,
                 {u"-c"_s, uR"(import base64, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    print(json.dumps({"bad": bad, "entries": [[i.filename, base64.b64encode(z.read(i)).decode()] for i in z.infolist()]}))
)"_s,
                  path});
    EXPECT_TRUE(python.waitForFinished(60'000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject result = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    // testzip() gives the name of the first entry with a bad checksum, or None, which JSON prints
    // as null. Output that isn't the expected JSON fails here too, because a missing value is
    // undefined and not null.
    EXPECT_TRUE(result.value(u"bad"_s).isNull());
    Zip zip;
    for (const QJsonValue &entry : result.value(u"entries"_s).toArray()) {
        const QString name = entry.toArray().at(0).toString();
        zip.names.append(name);
        // The folder entries are stored as well, under names that end in a slash and with empty
        // content.
        zip.files.insert(name, QByteArray::fromBase64(entry.toArray().at(1).toString().toLatin1()));
    }
    return zip;
}

// Qt looks up TMPDIR on each call, so the result depends on whether SetUp has already pointed it
// at the private folder. The listing is sorted by name, which lets two results be compared
// directly.
QStringList leftovers()
{
    return QDir::temp().entryList({u"pellox-feedback-*"_s}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

class FeedbackBundleTest : public test::SessionStoreFixture {
protected:
    void SetUp() override
    {
        // A temporary folder of this test's own: bundles of tests running
        // side by side come and go in the shared one.
        ASSERT_TRUE(m_privateTemp.isValid());
        // The variable has to change before the leftovers() call below, or the two listings
        // compared in TearDown would come from different folders.
        m_tmpdir.emplace("TMPDIR", QFile::encodeName(m_privateTemp.path()));
        // The destination may be a folder of archives or a plain file, which one test puts there
        // on purpose. Each of the two calls clears one case and does nothing for the other.
        QDir(FeedbackBundle::destinationFolder()).removeRecursively();
        QFile::remove(FeedbackBundle::destinationFolder());
        m_tempBefore = leftovers();
    }
    void TearDown() override
    {
        // The same pair as in SetUp, so the next test starts with neither archives nor a blocking
        // file.
        QDir(FeedbackBundle::destinationFolder()).removeRecursively();
        QFile::remove(FeedbackBundle::destinationFolder());
        EXPECT_EQ(leftovers(), m_tempBefore); // no work folder stays behind
    }

    // The top folder in the archive carries the archive's own name without ".zip":
    // pellox-feedback-20260304-050607.zip holds pellox-feedback-20260304-050607/.
    QString topOf(const QString &archive) const { return QFileInfo(archive).completeBaseName(); }

    QStringList m_tempBefore;
    QTemporaryDir m_privateTemp;
    // An optional, so that the variable is set in SetUp and not at construction. Being declared
    // after m_privateTemp, it is destroyed first, while the folder it names still exists.
    std::optional<test::ScopedEnv> m_tmpdir;
};

// Sets up a store and a transcript with known contents, then checks each report line by line.
// Positions are fixed numbers, so a line added to a report shifts the checks after it.
TEST_F(FeedbackBundleTest, ANormalBundleHoldsTheFiveReports)
{
    // Two more stored sessions: one archived, one without a folder and tags.
    PersistedSession other{.id = QUuid::createUuid(), .title = u"Other work"_s, .createdAt = QDateTime::currentDateTimeUtc(),
                           .updatedAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC),
                           .model = u"auto"_s};
    other.history = {ChatMessage{ChatMessage::Role::user, u"hi"_s}};
    m_files.save(other);
    // The copy keeps the update time and the history. It needs an id of its own, or it would stand
    // for the same session as the first.
    PersistedSession shelved = other;
    shelved.id = QUuid::createUuid();
    shelved.title = u"Shelved"_s;
    shelved.archived = true;
    shelved.workingDirectory = u"/srv/projects/shelf"_s;
    shelved.tags = QStringList{u"data"_s, u"ml"_s};
    m_files.save(shelved);

    const auto model = make(m_folder.root());
    model->setSessionTitle(u"Parser work"_s);
    model->setSessionTags({u"backend"_s, u"api"_s});
    // Empties the transcript first, so the report counts exactly the four rows appended below.
    model->transcript()->reset({});
    model->append(transcriptRow(Kind::user, u"Speed up the parser"_s));
    model->append(transcriptRow(Kind::assistant, u"Done: e\u0301\r\n"_s));
    model->append(transcriptRow(Kind::system, u"a"_s));
    model->append(transcriptRow(Kind::system, u"b"_s));
    runTask(model->persist(true));
    // One event with a session and one without: the first must show the session's tag in the
    // trace, the second none. They are the last two recorded before the bundle, which the checks
    // on trace.log depend on.
    SessionTrace::event(u"hydrate"_s, u"loaded 4 rows"_s, model->sessionID());
    SessionTrace::event(u"prune-worktrees"_s, u"none"_s);

    const QString archive = runTask(model->writeDiagnosticBundle(false), std::chrono::seconds(60));
    EXPECT_EQ(QFileInfo(archive).absolutePath(), QDir(Paths::userDataDir()).filePath(u"feedback"_s));
    EXPECT_TRUE(QFileInfo(archive).fileName().contains(QRegularExpression(u"^pellox-feedback-\\d{8}-\\d{6}\\.zip$"_s)));
    const QString top = topOf(archive);
    const Zip zip = readZip(archive);
    // Folders come first, then files in plain character order, where the capital R of README sorts
    // before the lower-case names.
    EXPECT_EQ(zip.names, (QStringList{top + u"/"_s, top + u"/README.txt"_s, top + u"/current-session.txt"_s,
                                      top + u"/environment.txt"_s, top + u"/sessions.txt"_s, top + u"/trace.log"_s}));
    // Nothing beside the archive in its folder: its temporary file was renamed.
    EXPECT_EQ(QDir(QFileInfo(archive).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QFileInfo(archive).fileName()});

    const QString id = Ids::uuidText(model->sessionID());
    const QStringList readme = zip.lines(top + u"/README.txt"_s);
    EXPECT_EQ(readme.at(0), u"pellox diagnostic bundle"_s);
    // The underline is as long as the title: "pellox diagnostic bundle" has 24 characters.
    EXPECT_EQ(readme.at(1), QString(24, u'='));
    EXPECT_TRUE(readme.at(2).contains(QRegularExpression(u"^Generated \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"_s)));
    EXPECT_EQ(readme.at(3), u"For session: \"Parser work\" ("_s + id + u")"_s);
    EXPECT_EQ(readme.mid(4, 3), (QStringList{QString(), u"Contents"_s,
                                             u"  • environment.txt      app version, OS, hardware, current model + "
                                             u"runtime availability"_s}));
    // Unlike the other reports, the README has no line feed at its end, so last() is its closing
    // sentence and not an empty string.
    EXPECT_EQ(readme.size(), 14);
    EXPECT_EQ(readme.at(11), u"Privacy"_s);
    EXPECT_EQ(readme.last(), u"  rendering diagnostics. Safe to attach when reporting an issue with pellox."_s);

    const QStringList current = zip.lines(top + u"/current-session.txt"_s);
    ASSERT_EQ(current.size(), 23); // 22 lines, each ended by a line feed
    EXPECT_EQ(current.last(), QString());
    EXPECT_EQ(current.mid(0, 9),
              (QStringList{u"pellox diagnostic — current session structure"_s, u"id:       "_s + id,
                           u"title:    \"Parser work\""_s, u"model:    "_s + model->model(),
                           u"tags:     backend, api"_s, u"home:     "_s + m_folder.root(),
                           u"working:  "_s + m_folder.root(), u"isolated: false"_s, QString()}));
    // The 29 is 19 for "Speed up the parser", 8 for "Done: " with the accented e and the line
    // break, and 1 each for "a" and "b". Counting UTF-16 units would give 31. The history stays at
    // 0 because rows were appended to the transcript alone.
    EXPECT_EQ(current.mid(9, 13),
              (QStringList{u"transcript:      4 items — system=2, user=1, assistant=1"_s,
                           // the accented e and the CR LF count as one character each
                           u"transcript body: 29 chars"_s, u"history:         0 messages"_s,
                           u"notebook cells:  "_s + QString::number(model->notebook().cells.size()), QString(),
                           u"view state:"_s, u"  isRunning:        false"_s, u"  showFiles:        false"_s,
                           u"  showArtifacts:    false"_s, u"  pendingApproval:  false"_s,
                           u"  pendingQuestions: 0"_s, u"  activity:         idle"_s, u"  artifactCount:    0"_s}));

    const QStringList sessions = zip.lines(top + u"/sessions.txt"_s);
    EXPECT_EQ(sessions.at(0), u"pellox diagnostic — sessions (2 active, 1 archived)"_s);
    EXPECT_EQ(sessions.at(2), u"ACTIVE:"_s);
    // This session's update time isn't known in advance, so the line is found by its id. The
    // expression has to match the whole line, hence the ".*" at its end. The assertion below stops
    // the test before a -1 is used as an index.
    const qsizetype mine = sessions.indexOf(QRegularExpression(u"^- "_s + id + u"  .*"_s));
    ASSERT_GE(mine, 0);
    // The list shows the folder's last path component and joins the tags with a bare comma, where
    // current-session.txt has the full path and a comma with a space.
    EXPECT_TRUE(sessions.at(mine).endsWith(u"  📁 "_s + QFileInfo(m_folder.root()).fileName()
                                          + u" [backend,api]  ◀ CURRENT"_s));
    EXPECT_EQ(sessions.at(mine + 1), u"    \"Parser work\""_s);
    // A session without folder and tags gets a dash and no brackets. Its fixed update time makes
    // the whole line predictable.
    EXPECT_TRUE(sessions.contains(u"- "_s + Ids::uuidText(other.id) + u"  2026-03-04T05:06:07.000Z  📁 —"_s));
    const qsizetype archivedAt = sessions.indexOf(u"ARCHIVED:"_s);
    // Starting one line early takes in the blank line that separates the two groups.
    EXPECT_EQ(sessions.mid(archivedAt - 1, 4),
              (QStringList{QString(), u"ARCHIVED:"_s,
                           u"- "_s + Ids::uuidText(shelved.id) + u"  2026-03-04T05:06:07.000Z  📁 shelf [data,ml]"_s,
                           u"    \"Shelved\""_s}));

    const QStringList trace = zip.lines(top + u"/trace.log"_s);
    // The count is left open, and the events are read from the end, because the trace may hold
    // events recorded before this test's two.
    EXPECT_TRUE(trace.at(0).contains(QRegularExpression(u"^pellox diagnostic — frontend render trace \\(\\d+ recent events\\)$"_s)));
    EXPECT_EQ(trace.at(1), u"current session tag: ["_s + id.left(8) + u"]"_s);
    EXPECT_EQ(trace.at(3), QString());
    // The last element is the empty one after the final line feed, so the two events sit at size -
    // 3 and size - 2. mid(12) cuts off the time, which is 12 characters long, as in 05:06:07.000.
    EXPECT_EQ(trace.at(trace.size() - 3).mid(12), u"  ["_s + id.left(8) + u"] hydrate: loaded 4 rows"_s);
    EXPECT_TRUE(trace.at(trace.size() - 2).contains(QRegularExpression(u"^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  prune-worktrees: none$"_s)));

    const QStringList environment = zip.lines(top + u"/environment.txt"_s);
    ASSERT_EQ(environment.size(), 28); // 20 lines, seven runtimes, the last line feed
    EXPECT_EQ(environment.at(0), u"pellox diagnostic — environment"_s);
    EXPECT_TRUE(environment.at(3).contains(QRegularExpression(u"^app version:   \\S+ \\(build [0-9a-f?]+\\)$"_s)));
    EXPECT_EQ(environment.at(4), u"app id:        co.brennwick.pellox"_s);
    EXPECT_TRUE(environment.at(5).startsWith(u"OS:            "_s));
    EXPECT_TRUE(environment.at(8).contains(QRegularExpression(u"^cpu:           .+ \\(\\d+ cores\\)$"_s)));
    EXPECT_TRUE(environment.at(9).contains(QRegularExpression(u"^memory:        [\\d.]+ [KMGT]iB$"_s)));
    EXPECT_EQ(environment.at(12), u"current model: "_s + model->model());
    EXPECT_EQ(environment.at(17), u"working dir:   "_s + m_folder.root());
    EXPECT_EQ(environment.at(19), u"runtimes (common locations):"_s);
    QStringList tools;
    for (const QString &line : environment.mid(20, 7))
        tools.append(line.mid(2, 8).trimmed());
    EXPECT_EQ(tools, (QStringList{u"node"_s, u"npx"_s, u"uvx"_s, u"python3"_s, u"git"_s, u"rg"_s, u"bwrap"_s}));
    // This needs bubblewrap installed on the machine that runs the test, as the line must end in a
    // found path and not just name the tool.
    EXPECT_TRUE(environment.at(26).endsWith(u"/bwrap"_s)) << environment.at(26).toStdString();
}

// A full bundle with a back-end key in the keyring and a stored credential's
// secret, both written into the conversation and the activity log.
class FullBundleTest : public FeedbackBundleTest {
protected:
    void SetUp() override
    {
        // The base goes first: it moves TMPDIR and empties the destination before anything is
        // stored.
        FeedbackBundleTest::SetUp();
        ASSERT_TRUE(Keychain::set(backendKey, keychainAccount(Backend::gemini)));
        Credential credential;
        credential.name = credentialName;
        // The credential and its secret are both filed under credentialName, the one name TearDown
        // needs to remove.
        credentials.upsert(credential);
        ASSERT_TRUE(credentials.setSecret(credentialSecret, credentialName));
    }
    void TearDown() override
    {
        credentials.remove(credentialName);
        Keychain::remove(keychainAccount(Backend::gemini));
        QFile::remove(logPath);
        // The base goes last, as it compares the temporary folder with its state at the start.
        FeedbackBundleTest::TearDown();
    }

    // Held from before SetUp until after TearDown, since it lives as long as the fixture object.
    // The keyring entry is therefore stored, used and removed under one lock.
    const pellox::test::KeyringLock m_keyringLock; // other suites store the Gemini item too
    const QString backendKey = u"AIzaFAKE-bundle-key-7d1e9c2b"_s;
    // The random part keeps runs that share a credential store from overwriting or removing each
    // other's entry.
    const QString credentialName = u"bundle-crm-"_s + Ids::uuidText(QUuid::createUuid()).left(8);
    // The slash, plus and equals sign matter: they make the percent-encoded and the JSON-escaped
    // forms differ from the plain one, so a search for the plain text alone would miss those.
    const QString credentialSecret = u"crm/secret+token=9f8e7d6c5b"_s;
    const CredentialStore credentials;
    QString logPath;
};

// Plants the two stored secrets in the transcript, the history, the log and the trace, which are
// the sources of a full bundle's files, and then searches each file's bytes for them.
TEST_F(FullBundleTest, HoldsTheConversationAndItsLogWithoutASecret)
{
    const auto model = make(m_folder.root());
    const QString planted = u"key "_s + backendKey + u" and secret "_s + credentialSecret;
    model->setSessionTitle(u"Leaky session"_s);
    model->append(transcriptRow(Kind::user, u"Please call the API. "_s + planted));
    model->append(transcriptRow(Kind::assistant, u"Calling with "_s + credentialSecret));
    // The history is set separately from the transcript rows, so the saved record can carry the
    // secrets by both ways.
    model->setHistory({ChatMessage{ChatMessage::Role::user, planted},
                       ChatMessage{ChatMessage::Role::assistant, u"ok "_s + backendKey}});
    runTask(model->persist(true));
    const QString record = QDir(m_sessions.root()).filePath(Ids::uuidText(model->sessionID()) + u".json"_s);
    // Makes sure the record is on disk before the bundle is asked to copy it.
    ASSERT_TRUE(QFile(record).open(QIODevice::ReadOnly));

    // The activity log as an older version might have left it: the secrets as they stand.
    const QString logName = FileSessionLog::sessionLogName(model->sessionID()) + u".jsonl"_s;
    QDir().mkpath(FileSessionLog::logsDirectory());
    logPath = QDir(FileSessionLog::logsDirectory()).filePath(logName);
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    // Compact output keeps the object on one line, as a JSON-lines file requires.
    log.write(QJsonDocument(QJsonObject{{u"kind"_s, u"prompt"_s}, {u"text"_s, planted}})
                  .toJson(QJsonDocument::Compact)
              + "\n");
    // These two values are not put in the keyring or the credential store by the test, so only
    // their surroundings, a query parameter and an Authorization header, can mark them as secrets.
    log.write("{\"kind\":\"http\",\"text\":\"GET https://api.example.com/v1?api_key=QUERYSECRET123 Authorization: "
              "Bearer HEADERSECRET456\"}\n");
    // Closing flushes the buffered lines to disk, where the bundle reads them.
    log.close();
    SessionTrace::event(u"hydrate"_s, u"pasted "_s + backendKey, model->sessionID());

    const QString archive = runTask(model->writeDiagnosticBundle(true), std::chrono::seconds(60));
    const QString top = topOf(archive);
    const Zip zip = readZip(archive);
    // "logs/" joins the folders at the front, while the log itself is sorted among the files.
    // session.json precedes sessions.txt because a dot sorts before an "s".
    EXPECT_EQ(zip.names, (QStringList{top + u"/"_s, top + u"/logs/"_s, top + u"/README.txt"_s,
                                      top + u"/current-session.txt"_s, top + u"/environment.txt"_s,
                                      top + u"/logs/"_s + logName, top + u"/session.json"_s, top + u"/sessions.txt"_s,
                                      top + u"/trace.log"_s}));
    EXPECT_EQ(zip.lines(top + u"/README.txt"_s).at(0), u"pellox diagnostic bundle (full)"_s);

    // The last two are other spellings of the credential's secret: percent-encoded it reads
    // crm%2Fsecret%2Btoken%3D9f8e7d6c5b, and JSON may write its slash as \/.
    for (const QByteArray &secret : {backendKey.toUtf8(), credentialSecret.toUtf8(), QByteArray("QUERYSECRET123"),
                                    QByteArray("HEADERSECRET456"), QUrl::toPercentEncoding(credentialSecret),
                                    QByteArray("crm\\/secret+token=9f8e7d6c5b")}) {
        for (auto file = zip.files.cbegin(); file != zip.files.cend(); ++file)
            EXPECT_FALSE(file.value().contains(secret)) << file.key().toStdString() << " holds " << secret.constData();
    }
    // The record is the conversation still, with the secrets' places marked.
    const QJsonObject session = QJsonDocument::fromJson(zip.files.value(top + u"/session.json"_s)).object();
    // Reading the title back also shows that the file still parses after redaction, since broken
    // JSON would give an empty object.
    EXPECT_EQ(session.value(u"title"_s).toString(), u"Leaky session"_s);
    // Only the secret is replaced; the words around it stay readable.
    EXPECT_TRUE(QString::fromUtf8(zip.files.value(top + u"/session.json"_s)).contains(u"Please call the API. key ‹redacted›"_s));
    // The marker follows the header's name directly, so the word Bearer has gone along with the
    // token.
    EXPECT_TRUE(QString::fromUtf8(zip.files.value(top + u"/logs/"_s + logName)).contains(u"Authorization: ‹redacted›"_s));
    EXPECT_TRUE(zip.lines(top + u"/environment.txt"_s).contains(u"OpenRouter key configured: "_s
                                                                + (model->backend() == Backend::gemini ? u"yes"_s : u"no"_s)));
}

namespace {

// Every string of a JSON value, one a line.
void collectStrings(const QJsonValue &value, QStringList &into)
{
    // For an object only the values are visited, not the keys. Numbers, booleans and nulls add
    // nothing.
    if (value.isString())
        into << value.toString();
    else if (value.isArray())
        for (const QJsonValue &item : value.toArray())
            collectStrings(item, into);
    else if (value.isObject())
        for (const QJsonValue &item : value.toObject())
            collectStrings(item, into);
}

// A file's text as its reader gets it: the strings of a JSON file or of each
// line of a JSON-lines file, else the text.
QString readableText(const QString &name, const QByteArray &bytes)
{
    // JSON is decoded first because escapes in the raw bytes, such as a backslash before a quote,
    // would hide a secret from a plain search. Strings are joined with a line feed so that
    // neighbouring fields don't run together.
    QStringList strings;
    if (name.endsWith(u".json"_s)) {
        collectStrings(QJsonDocument::fromJson(bytes).object(), strings);
    } else if (name.endsWith(u".jsonl"_s)) {
        // The empty piece after the last line feed parses to an empty object and adds no strings.
        for (const QByteArray &line : bytes.split('\n'))
            collectStrings(QJsonDocument::fromJson(line).object(), strings);
    } else {
        return QString::fromUtf8(bytes);
    }
    return strings.join(u'\n');
}

} // namespace

// An MCP server's secret and a credential's, each written in the spellings
// programs print secrets in, into the conversation, the activity log and the
// trace: none of them reaches the bundle.
TEST_F(FullBundleTest, NoStoredSecretReachesTheBundleInAnySpelling)
{
    // Like the credential's secret, it contains characters that URL and JSON encodings write
    // differently.
    const QString mcpSecret = u"mcp-token/9f8e+7d6c=5b4a"_s;
    const QString mcpAccount = Keychain::mcpAccount(u"docs-server"_s, u"API_TOKEN"_s);
    ASSERT_TRUE(Keychain::set(mcpSecret, mcpAccount));
    const auto model = make(m_folder.root());
    QStringList planted;
    // Each secret is planted plain and once per spelling, with a label in front that tells which
    // spelling leaked when a check fails.
    for (const QString &secret : {mcpSecret, credentialSecret}) {
        planted << u"plain "_s + secret;
        for (const auto &[what, spelling] : pellox::test::secretSpellings(secret))
            planted << QString::fromLatin1(what) + u": "_s + spelling;
    }
    for (const QString &text : std::as_const(planted))
        model->append(transcriptRow(Kind::result, text));
    // The rows hold one spelling each, while this message holds them all, separated by line feeds,
    // so redaction also has to cope with many secrets in one text.
    model->setHistory({ChatMessage{ChatMessage::Role::user, planted.join(u'\n')}});
    runTask(model->persist(true));

    const QString logName = FileSessionLog::sessionLogName(model->sessionID()) + u".jsonl"_s;
    QDir().mkpath(FileSessionLog::logsDirectory());
    logPath = QDir(FileSessionLog::logsDirectory()).filePath(logName);
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    for (const QString &text : std::as_const(planted)) {
        // Writing through QJsonDocument escapes the text once more, so a spelling that already has
        // backslashes is stored with a second layer. readableText undoes that one layer.
        log.write(QJsonDocument(QJsonObject{{u"kind"_s, u"tool"_s}, {u"text"_s, text}}).toJson(QJsonDocument::Compact)
                  + "\n");
        SessionTrace::event(u"tool"_s, text, model->sessionID());
    }
    log.close();

    const QString archive = runTask(model->writeDiagnosticBundle(true), std::chrono::seconds(60));
    // The secret has to be in the keyring while the bundle is written, as it is a stored secret
    // only until then. It is removed ahead of the checks, so a fatal assertion below can't leave
    // it behind.
    Keychain::remove(mcpAccount);
    const Zip zip = readZip(archive);
    // Without this a bundle that left out the log would pass the search below.
    ASSERT_TRUE(zip.names.contains(topOf(archive) + u"/logs/"_s + logName));
    for (auto file = zip.files.cbegin(); file != zip.files.cend(); ++file) {
        const QString text = readableText(file.key(), file.value());
        for (const QString &secret : {mcpSecret, credentialSecret})
            EXPECT_FALSE(pellox::test::holdsSecret(text, secret)) << file.key().toStdString() << " holds "
                                                                   << secret.toStdString() << ":\n" << text.toStdString();
    }
}

// Asks for the full bundle on a session that was never saved: the two lists must still have their
// headings, and the files with no source must be left out without an error.
TEST_F(FeedbackBundleTest, WithoutAStoreTheListsAreEmptyAndNoRecordIsCopied)
{
    AgentViewModel model(QUrl::fromLocalFile(m_folder.root()), std::nullopt, std::nullopt, nullptr);
    model.append(transcriptRow(Kind::user, u"hello"_s));
    const QString archive = runTask(model.writeDiagnosticBundle(true), std::chrono::seconds(60));
    const QString top = topOf(archive);
    const Zip zip = readZip(archive);
    EXPECT_FALSE(zip.names.contains(top + u"/session.json"_s));
    EXPECT_FALSE(zip.names.contains(top + u"/logs/"_s));
    EXPECT_EQ(zip.lines(top + u"/sessions.txt"_s),
              (QStringList{u"pellox diagnostic — sessions (0 active, 0 archived)"_s, QString(), u"ACTIVE:"_s,
                           QString(), u"ARCHIVED:"_s, QString()}));
    // The README names the full bundle's files all the same.
    EXPECT_TRUE(zip.lines(top + u"/README.txt"_s).contains(u"  • logs/                the per-turn run trace (prompts, reasoning, usage)"_s));
}

TEST_F(FeedbackBundleTest, TheCommandRevealsTheArchiveAndSaysWhatItHolds)
{
    // It has to be registered before the command runs, or there would be nothing to record the
    // reveal request.
    test::FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.isRegistered());
    const auto model = make(m_folder.root());
    const qsizetype before = model->transcript()->items().size();
    model->makeFeedbackBundle(false);
    // The command returns before the bundle is done, so the test waits for two more rows: the
    // starting notice and the result.
    ASSERT_TRUE(waitFor([&] { return model->transcript()->items().size() == before + 2; }, std::chrono::seconds(60)));
    const TranscriptItem started = model->transcript()->items().at(before);
    EXPECT_EQ(started.title, u"feedback"_s);
    EXPECT_EQ(started.body, u"Collecting diagnostics…"_s);
    const TranscriptItem done = model->transcript()->items().at(before + 1);
    EXPECT_EQ(done.kind, Kind::system);
    EXPECT_FALSE(done.isError);
    const QString folder = FeedbackBundle::destinationFolder();
    const QStringList archives = QDir(folder).entryList({u"*.zip"_s});
    // SetUp emptied the destination, so the one archive here is this command's.
    ASSERT_EQ(archives.size(), 1);
    const QString archive = QDir(folder).filePath(archives.at(0));
    EXPECT_EQ(done.body, u"📦 Diagnostic bundle saved and revealed in the file manager:\n"_s + archive
                             + u"\n\nIt contains no API keys and no message content — just environment info, your "
                               u"session list, this session's structure, and the render trace. Attach it when "
                               u"reporting the issue."_s);
    // The request to the file manager is awaited by itself, as it may arrive after the result row
    // has appeared.
    ASSERT_TRUE(waitFor([&] { return !fileManager.showItemsCalls().isEmpty(); }));
    EXPECT_EQ(fileManager.showItemsCalls().at(0).uris, QStringList{QUrl::fromLocalFile(archive).toString()});
}

TEST_F(FeedbackBundleTest, AFeedbackFolderThatCannotBeMadeGivesAnErrorRow)
{
    ASSERT_TRUE(QDir().mkpath(Paths::userDataDir()));
    // A plain file sits where the folder should go, so creating the folder fails whatever the
    // user's permissions are. Its parent had to be made first, or the file couldn't be opened.
    QFile blocker(FeedbackBundle::destinationFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto model = make(m_folder.root());
    const qsizetype before = model->transcript()->items().size();
    model->makeFeedbackBundle(true);
    // Read without waiting: the starting row must be in the transcript by the time the call
    // returns.
    EXPECT_EQ(model->transcript()->items().at(before).body,
              u"Collecting diagnostics (full — includes conversation content)…"_s);
    ASSERT_TRUE(waitFor([&] { return model->transcript()->items().size() == before + 2; }, std::chrono::seconds(60)));
    const TranscriptItem failed = model->transcript()->items().at(before + 1);
    EXPECT_EQ(failed.title, u"feedback"_s);
    EXPECT_TRUE(failed.isError);
    EXPECT_TRUE(failed.body.startsWith(u"Couldn't create the diagnostic bundle: "_s)) << failed.body.toStdString();
    // The blocking file is still there, so the failed command did not replace it with a folder.
    EXPECT_TRUE(QFileInfo(FeedbackBundle::destinationFolder()).isFile());
}

TEST_F(FeedbackBundleTest, AnArchiveThatCannotBeWrittenLeavesNothingBehind)
{
    // A folder holds each archive name of the next minute, so the zip's rename fails.
    const QString folder = FeedbackBundle::destinationFolder();
    const QDateTime now = QDateTime::currentDateTime();
    // Archive names change each second and the bundle's second can't be known in advance, so 62
    // names are taken, from two seconds before now to 59 after. At 12:00:00 that is 115958 to
    // 120059.
    for (int second = -2; second < 60; ++second) {
        const QString name = u"pellox-feedback-"_s + QLocale::c().toString(now.addSecs(second), u"yyyyMMdd-HHmmss"_s);
        // A file can't be renamed over a folder, and the inner folder keeps this one from being
        // empty, so a plain rmdir wouldn't clear the way either.
        ASSERT_TRUE(QDir(folder).mkpath(name + u".zip/inside"_s));
    }
    const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const auto model = make(m_folder.root());
    // The task's exception comes out of runTask. One of another type passes this handler and fails
    // the test.
    try {
        runTask(model->writeDiagnosticBundle(false), std::chrono::seconds(60));
        ADD_FAILURE() << "the bundle was written";
    } catch (const IoError &error) {
        EXPECT_TRUE(error.description().startsWith(u"Couldn't write the archive: "_s)) << error.description().toStdString();
    }
    // An unchanged listing, hidden entries included, shows that the archive's temporary file is
    // gone. TearDown checks the work folder in the same way.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

} // namespace
