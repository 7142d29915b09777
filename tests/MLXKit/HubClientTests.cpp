/*
 * Runs the hub client against a local HTTP server that plays the hub, and checks what ends up on
 * disk, what was requested and what progress was reported. A test fills a fake hub with files,
 * publishes the listing, points a client at the server and a temporary download folder, and runs a
 * snapshot to its end. Listed sizes and digests can be made to disagree with the served bytes, and
 * a connection can be cut partway. Files must be added before the listing is published, since
 * publishing takes the entries as they are then.
 */
#include "MLXKit/HubClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// The name shows up in the server's routes and again in the download folder, as models/org/model.
const QString kRepo = u"org/model"_s;
const QString kCommit = u"50d427756c6b1b2fe0c0a10f67fbda1fc8e82c1b"_s;

// Bytes that differ from position to position, so a piece in the wrong place shows.
QByteArray pattern(qint64 size, int seed = 0)
{
    // The bytes start out uninitialized, so the loop has to write each one.
    QByteArray bytes(size, Qt::Uninitialized);
    // i * 131 alone would repeat every 256 bytes. The i / 251 term shifts it: position 0 holds 0
    // and position 256 holds 1. The seed sets files apart from one another.
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 251 + seed) & 0xff);
    return bytes;
}

// A fake hub serving the files of a folder: the revision listing and each
// file under /<repo>/resolve/<revision>/<path>.
struct FakeHub {
    // Declared before the server, so the folder is still there while the server is being
    // destroyed.
    TempWorkspace files;
    QJsonArray siblings;
    LoopbackHttpServer server;
    // Goes into each route at the moment it is registered, so a change would have to come before
    // the first add, serve or publish.
    QString revision = kCommit;

    // Adds a file to the listing; `listedSize` and `sha` as the hub reports them.
    void add(const QString &path, const QByteArray &contents, std::optional<qint64> listedSize = std::nullopt,
             bool lfs = false, std::optional<QByteArray> sha = std::nullopt)
    {
        // The server always sends the real contents; only the listing below can claim something
        // else.
        serve(path, files.write(path, contents));
        const qint64 size = listedSize.value_or(contents.size());
        QJsonObject sibling{{u"rfilename"_s, path}, {u"size"_s, size}};
        if (lfs) {
            // Without a given `sha` the true digest is listed, so a test has to ask for a
            // mismatch.
            const QByteArray digest = sha.value_or(QCryptographicHash::hash(contents, QCryptographicHash::Sha256).toHex());
            sibling.insert(u"lfs"_s, QJsonObject{{u"sha256"_s, QString::fromLatin1(digest)}, {u"size"_s, size}});
        }
        siblings.append(sibling);
    }
    // A negative `dropAfterBytes` sends the whole file. A later call for the same path takes the
    // place of the earlier route, which is how a test breaks a download and then mends it.
    void serve(const QString &path, const QString &localFile, qint64 dropAfterBytes = -1)
    {
        auto response = ScriptedResponse::file(localFile);
        response.dropAfterBytes = dropAfterBytes;
        server.route(("/" + kRepo + "/resolve/" + revision + "/" + path).toUtf8(), response);
    }
    // Snapshots `siblings` into the response, so entries appended later are not listed.
    // `listedSha` lets the listing name a commit other than the one requested.
    void publish(QString listedSha = {})
    {
        const QJsonObject listing{{u"id"_s, kRepo}, {u"sha"_s, listedSha.isEmpty() ? revision : listedSha},
                                  {u"siblings"_s, siblings}};
        server.route(("/api/models/" + kRepo + "/revision/" + revision).toUtf8(),
                     ScriptedResponse::json(200, QJsonDocument(listing).toJson()));
    }
    QUrl endpoint() const { return server.url(u""_s); }
};

// The parameters are taken by value so that they live in the coroutine's frame across suspensions;
// references to a caller's temporaries could dangle. The shared list lets the test read the
// fractions after the task has ended.
QCoro::Task<QString> snapshotOf(HubClient client, QString revision, std::shared_ptr<QList<double>> fractions)
{
    // Built in a statement of its own: g++ 12 destroys a lambda made inside a co_await twice.
    HubClient::Progress progress = [fractions](double f) { fractions->append(f); };
    co_return co_await client.snapshot(kRepo, revision, {}, progress);
}

// A file that cannot be opened reads as empty, so comparing it with expected contents fails
// without a separate existence check.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives paths relative to `folder`, such as tokenizer/tokenizer.json, sorted so they compare with
// a fixed list. Folders without files leave no trace in the result, and hidden entries are not
// listed because the filter does not ask for them.
QStringList filesUnder(const QString &folder)
{
    QStringList names;
    QDir dir(folder);
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (info.isDir())
            for (const QString &inner : filesUnder(info.filePath()))
                names.append(info.fileName() + u'/' + inner);
        else
            names.append(info.fileName());
    }
    names.sort();
    return names;
}

} // namespace

TEST(HubClient, DownloadsEveryFileAtTheRevisionWithProgressByBytes)
{
    FakeHub hub;
    const QByteArray config = R"({"model_type": "qwen3"})";
    // The extra 17 bytes keep the size off any round buffer boundary, so the last piece is a
    // partial one.
    const QByteArray weights = pattern(3 * 1024 * 1024 + 17);
    const QByteArray tokenizer = pattern(70000, 5);
    hub.add(u"config.json"_s, config);
    hub.add(u"model.safetensors"_s, weights, std::nullopt, true);
    hub.add(u"tokenizer/tokenizer.json"_s, tokenizer);
    hub.publish();

    TempWorkspace base;
    const HubClient client({.downloadBase = base.root(), .endpoint = hub.endpoint()});
    auto fractions = std::make_shared<QList<double>>();
    const QString folder = runTask(snapshotOf(client, kCommit, fractions));

    EXPECT_EQ(folder, base.path(u"models/org/model"_s));
    EXPECT_EQ(filesUnder(folder), (QStringList{u"config.json"_s, u"model.safetensors"_s, u"tokenizer/tokenizer.json"_s}));
    EXPECT_EQ(readAll(folder + u"/config.json"_s), config);
    EXPECT_EQ(readAll(folder + u"/model.safetensors"_s), weights);
    EXPECT_EQ(readAll(folder + u"/tokenizer/tokenizer.json"_s), tokenizer);

    ASSERT_FALSE(fractions->isEmpty());
    EXPECT_EQ(fractions->first(), 0.0);
    EXPECT_EQ(fractions->last(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions->begin(), fractions->end()));
    // A start value and one value for each of the three files would make 4, so more than 4 means
    // there were reports within a file.
    EXPECT_GT(fractions->size(), 4) << "progress comes as bytes arrive, not per file";
    // Both the listing and the file routes carry the commit, so this holds for all requests, not
    // just the downloads.
    for (const RecordedRequest &request : hub.server.requests())
        EXPECT_TRUE(request.path.contains(kCommit.toUtf8())) << request.path.toStdString();
    // config.json last, though listed first: a folder holding it is whole.
    EXPECT_TRUE(hub.server.requests().last().path.endsWith("/config.json"));

    // A second snapshot finds everything complete and fetches nothing but the list.
    const qsizetype before = hub.server.requests().size();
    runTask(snapshotOf(client, kCommit, std::make_shared<QList<double>>()));
    // The one extra request is the listing, which is needed to know what complete means.
    EXPECT_EQ(hub.server.requests().size(), before + 1);
}

TEST(HubClient, ResumesAnInterruptedDownloadWithARange)
{
    FakeHub hub;
    const QByteArray weights = pattern(2 * 1024 * 1024 + 3);
    hub.add(u"model.safetensors"_s, weights, std::nullopt, true);
    // Must follow add, which registers the same path without a cut. The listing still gives the
    // full 2097155 bytes, so the client can tell that 700000 are not all.
    hub.serve(u"model.safetensors"_s, hub.files.path(u"model.safetensors"_s), 700000);
    hub.publish();

    TempWorkspace base;
    const HubClient client({.downloadBase = base.root(), .endpoint = hub.endpoint()});
    try {
        runTask(snapshotOf(client, kCommit, std::make_shared<QList<double>>()));
        ADD_FAILURE() << "a dropped connection went unnoticed";
    } catch (const HubError &error) {
        EXPECT_EQ(error.kind(), HubError::Kind::network);
    }
    const QString destination = base.path(u"models/org/model/model.safetensors"_s);
    // The final name must not appear before the file is whole; the partial bytes sit beside it
    // under the .incomplete suffix.
    EXPECT_FALSE(QFileInfo::exists(destination));
    // Read now because the second snapshot removes the partial file, and its size is the offset
    // the next request must start at.
    const qint64 kept = QFileInfo(destination + u".incomplete"_s).size();
    // Whatever reached the file before the drop is kept (at most what was sent).
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, 700000);

    hub.serve(u"model.safetensors"_s, hub.files.path(u"model.safetensors"_s));
    auto fractions = std::make_shared<QList<double>>();
    runTask(snapshotOf(client, kCommit, fractions));
    EXPECT_EQ(readAll(destination), weights);
    EXPECT_FALSE(QFileInfo::exists(destination + u".incomplete"_s));
    // The range is open-ended: it asks for everything from the first byte not yet on disk.
    EXPECT_EQ(hub.server.requests().last().headers.value("range"), "bytes=" + QByteArray::number(kept) + "-");
    // The kept part counts as done from the start.
    ASSERT_GE(fractions->size(), 2);
    // The first value is the opening 0. With 700000 bytes kept, the next would be 700000 /
    // 2097155, about 0.334.
    EXPECT_NEAR(fractions->at(1), double(kept) / double(weights.size()), 1e-9);
}

// Offsets past 4 GiB, without writing gigabytes: the hub's file and our
// partial copy are both sparse, and only the tail travels.
TEST(HubClient, ResumesALargeSparseFile)
{
    // The download resumes at 5368709243 - 300000 = 5368409243, which does not fit in 32 bits, so
    // an offset cut short anywhere would show.
    constexpr qint64 kSize = 5LL * 1024 * 1024 * 1024 + 123;
    const QByteArray tail = pattern(300000, 9);
    FakeHub hub;
    {
        // Written directly rather than through add, which would need all 5 GiB in memory. The
        // block closes the file, and so flushes the tail, before it is served.
        QFile large(hub.files.path(u"model-00001.safetensors"_s));
        ASSERT_TRUE(large.open(QIODevice::WriteOnly));
        ASSERT_TRUE(large.resize(kSize - tail.size()));
        ASSERT_TRUE(large.seek(kSize - tail.size()));
        ASSERT_EQ(large.write(tail), tail.size());
    }
    hub.serve(u"model-00001.safetensors"_s, hub.files.path(u"model-00001.safetensors"_s));
    // A double holds integers exactly up to 2^53, so the size survives JSON unchanged. There is no
    // lfs entry, so the listing gives no digest.
    hub.siblings.append(QJsonObject{{u"rfilename"_s, u"model-00001.safetensors"_s}, {u"size"_s, double(kSize)}});
    hub.publish();

    TempWorkspace base;
    const QString destination = base.path(u"models/org/model/model-00001.safetensors"_s);
    // Opening a file for writing does not create its parent folders, so they have to be there
    // first.
    QDir().mkpath(QFileInfo(destination).absolutePath());
    {
        // Growing an empty file leaves it reading as zeros, the same as the hub's file up to the
        // tail, so the joined file is a true copy.
        QFile partial(destination + u".incomplete"_s);
        ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
        ASSERT_TRUE(partial.resize(kSize - tail.size()));
    }
    const HubClient client({.downloadBase = base.root(), .endpoint = hub.endpoint()});
    runTask(snapshotOf(client, kCommit, std::make_shared<QList<double>>()));

    EXPECT_EQ(QFileInfo(destination).size(), kSize);
    EXPECT_EQ(hub.server.requests().last().headers.value("range"),
              "bytes=" + QByteArray::number(kSize - tail.size()) + "-");
    QFile done(destination);
    ASSERT_TRUE(done.open(QIODevice::ReadOnly));
    // Only the tail is read back; reading the whole file would bring 5 GiB into memory.
    ASSERT_TRUE(done.seek(kSize - tail.size()));
    EXPECT_EQ(done.readAll(), tail);
}

// A file that does not arrive as listed never takes its name; what was in
// place before stays.
TEST(HubClient, RefusesAFileWhoseSizeOrDigestChanged)
{
    struct Case {
        const char *name;
        std::optional<qint64> listedSize;
        bool lfs;
        std::optional<QByteArray> sha;
        HubError::Kind kind;
    };
    const QByteArray contents = pattern(200000);
    // 200000 bytes are served each time, against a listing of 50000 more, 50000 fewer, or the
    // right size with a digest of the proper 64 hex digits that does not match.
    const QList<Case> cases{
        {"larger than served", 250000, false, std::nullopt, HubError::Kind::sizeMismatch},
        {"smaller than served", 150000, false, std::nullopt, HubError::Kind::sizeMismatch},
        {"another digest", std::nullopt, true, QByteArray(64, 'a'), HubError::Kind::checksumMismatch},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeHub hub;
        hub.add(u"model.safetensors"_s, contents, c.listedSize, c.lfs, c.sha);
        hub.publish();
        TempWorkspace base;
        // These 17 bytes match none of the listed sizes, so the file cannot pass for a finished
        // download and the client has to fetch.
        const QString destination = base.write(u"models/org/model/model.safetensors"_s, "the older weights");
        const HubClient client({.downloadBase = base.root(), .endpoint = hub.endpoint()});
        try {
            runTask(snapshotOf(client, kCommit, std::make_shared<QList<double>>()));
            ADD_FAILURE() << "accepted";
        } catch (const HubError &error) {
            EXPECT_EQ(error.kind(), c.kind) << error.description().toStdString();
        }
        EXPECT_EQ(readAll(destination), QByteArray("the older weights"));
        // Unlike after a dropped connection, nothing is kept to resume from: more bytes added to a
        // wrong start could not make it right.
        EXPECT_FALSE(QFileInfo::exists(destination + u".incomplete"_s));
    }
}

TEST(HubClient, RefusesAListingForAnotherCommitOrWithUnsafePaths)
{
    TempWorkspace base;
    {
        FakeHub hub;
        hub.add(u"config.json"_s, "{}");
        hub.publish(u"0000000000000000000000000000000000000000"_s);
        const HubClient client({.downloadBase = base.root(), .endpoint = hub.endpoint()});
        // Only the error type is checked here, while the path cases below also check the kind.
        EXPECT_THROW(runTask(snapshotOf(client, kCommit, std::make_shared<QList<double>>())), HubError);
    }
    // One path climbs out of the folder, one is absolute and one has an empty segment.
    for (const QString &path : {u"../escape.json"_s, u"/etc/passwd"_s, u"a//b"_s}) {
        SCOPED_TRACE(path.toStdString());
        FakeHub hub;
        // Appended by hand because add would also write the file, and so would itself use the bad
        // path on disk.
        hub.siblings.append(QJsonObject{{u"rfilename"_s, path}, {u"size"_s, 2}});
        hub.publish();
        const HubClient client({.downloadBase = base.root(), .endpoint = hub.endpoint()});
        try {
            runTask(snapshotOf(client, kCommit, std::make_shared<QList<double>>()));
            ADD_FAILURE() << "accepted";
        } catch (const HubError &error) {
            EXPECT_EQ(error.kind(), HubError::Kind::badListing);
        }
    }
    // All the cases share this download folder, so one check at the end covers them together.
    EXPECT_EQ(filesUnder(base.root()), QStringList{});
}

TEST(HubClient, TakesItsEndpointFromTheEnvironment)
{
    {
        // Nothing is requested from this address; the test only builds the client and compares the
        // endpoint, whose path must be kept as well.
        const ScopedEnv endpoint("HF_ENDPOINT", "http://127.0.0.1:9/mirror");
        EXPECT_EQ(HubClient({.downloadBase = u"/x"_s}).endpoint(), QUrl(u"http://127.0.0.1:9/mirror"_s));
    }
    const ScopedEnv unset("HF_ENDPOINT", "");
    EXPECT_EQ(HubClient({.downloadBase = u"/x"_s}).endpoint(), QUrl(u"https://huggingface.co"_s));
}
