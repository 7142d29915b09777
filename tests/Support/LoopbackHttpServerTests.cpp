/*
 * Drives the scripted loopback server with a real Qt network client and checks both ends: what the
 * client received and what the server recorded. Each test scripts its replies by path or in a
 * queue before the first request, then runs the fetch coroutine to completion through runTask, so
 * requests go out one at a time and are recorded in a known order. The cases cover plain replies,
 * streams cut into pieces, byte ranges and dropped connections.
 */
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <gtest/gtest.h>

using namespace pellox::test;

namespace {

struct Received {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // The Content-Length the reply announced, -1 without one.
    qint64 announced = -1;
    // Kept apart because the streaming test looks at where one read ends and the next begins;
    // all() gives the joined body.
    QList<QByteArray> reads; // each readyRead's bytes, in order
    QByteArray all() const { return reads.join(); }
};

// One manager for the whole binary: QCoro 0.8 must not see it die mid-reply.
QNetworkAccessManager &manager()
{
    // Held by pointer and not deleted, so no static destructor runs for it at exit.
    static auto *nam = new QNetworkAccessManager;
    return *nam;
}

// An empty body sends a GET, anything else a POST. Parameters are taken by value so that the
// coroutine owns them across its suspensions.
QCoro::Task<Received> fetch(QUrl url, QByteArray body, QByteArray range = {})
{
    QNetworkRequest request(url);
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    request.setRawHeader("Authorization", "Bearer test-key");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = body.isEmpty() ? manager().get(request) : manager().post(request, body);
    Received received;
    // The wait also ends when the reply finishes or after 5 seconds, so waking does not prove
    // there is data: empty reads are dropped and isFinished() alone ends the loop.
    while (!reply->isFinished()) {
        co_await qCoro(reply).waitForReadyRead(5000);
        const QByteArray bytes = reply->readAll();
        if (!bytes.isEmpty())
            received.reads.append(bytes);
    }
    // Bytes that came in together with the finish, or before the loop was first tested, are still
    // buffered here.
    const QByteArray rest = reply->readAll();
    if (!rest.isEmpty())
        received.reads.append(rest);
    // Without a status line the attribute is invalid and toInt() gives 0.
    received.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    received.error = reply->error();
    bool hasLength = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&hasLength);
    received.announced = hasLength ? length : -1;
    reply->deleteLater();
    co_return received;
}

} // namespace

TEST(LoopbackHttpServer, AnswersScriptedRepliesAndRecordsRequests)
{
    LoopbackHttpServer server;
    server.route("/v1/status", ScriptedResponse::json(200, R"({"ok":true})"));
    server.enqueue(ScriptedResponse::json(429, R"({"error":"slow down"})").header("Retry-After", "2"));

    // This path has no route, so the queued 429 answers it. The queue is then empty, and the next
    // two requests get the route and the 404.
    const auto first = runTask(fetch(server.url(QStringLiteral("/v1/chat?x=1")), R"({"model":"m"})"));
    EXPECT_EQ(first.status, 429);
    EXPECT_EQ(first.all(), QByteArray(R"({"error":"slow down"})"));
    const auto second = runTask(fetch(server.url(QStringLiteral("/v1/status")), {}));
    EXPECT_EQ(second.status, 200);
    const auto third = runTask(fetch(server.url(QStringLiteral("/unscripted")), {}));
    EXPECT_EQ(third.status, 404);

    // Must stop the test on failure, since first() and at(1) below need these entries.
    ASSERT_EQ(server.requests().size(), 3);
    const auto &request = server.requests().first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, QByteArray("/v1/chat?x=1"));
    // Looked up in lower case although fetch sends "Authorization".
    EXPECT_EQ(request.headers.value("authorization"), QByteArray("Bearer test-key"));
    EXPECT_EQ(request.body, QByteArray(R"({"model":"m"})"));
    EXPECT_EQ(server.requests().at(1).method, QByteArray("GET"));
}

TEST(LoopbackHttpServer, StreamsPiecesSplitInsideAUtf8Character)
{
    LoopbackHttpServer server;
    // In pieces of 3 bytes the euro sign, bytes 19 to 21, is cut: one piece holds bytes 18 to 20,
    // the next starts at 21. The two bytes of é, 13 and 14, stay together in the piece 12 to 14.
    const QByteArray events = QStringLiteral("data: {\"t\":\"h\u00e9llo \u20AC\"}\n\ndata: [DONE]\n\n").toUtf8();
    server.enqueue(ScriptedResponse::eventStream(events, 3, 15));

    const auto received = runTask(fetch(server.url(QStringLiteral("/stream")), "{}"));
    EXPECT_EQ(received.error, QNetworkReply::NoError);
    EXPECT_EQ(received.all(), events);
    EXPECT_GT(received.reads.size(), 3) << "the delays must reach the client as separate reads";
    bool splitInsideCharacter = false;
    // Each read is decoded alone, so a cut character turns into U+FFFD, which the full text does
    // not contain.
    for (const QByteArray &read : received.reads)
        splitInsideCharacter |= QString::fromUtf8(read).contains(QChar::ReplacementCharacter);
    EXPECT_TRUE(splitInsideCharacter);
}

TEST(LoopbackHttpServer, DroppedConnectionIsAnErrorForTheClient)
{
    LoopbackHttpServer server;
    auto response = ScriptedResponse::eventStream("data: one\n\ndata: two\n\n", 11, 5);
    // Counts pieces: the first 11 bytes are exactly "data: one" and its two newlines, so the
    // second event is never sent.
    response.dropAfter = 1;
    server.enqueue(response);

    const auto received = runTask(fetch(server.url(QStringLiteral("/stream")), "{}"));
    EXPECT_NE(received.error, QNetworkReply::NoError);
    EXPECT_EQ(received.all(), QByteArray("data: one\n\n"));
}

TEST(LoopbackHttpServer, ServesAFileWithRanges)
{
    TempWorkspace workspace;
    QByteArray contents;
    for (int i = 0; i < 200000; ++i)
        contents += char('a' + i % 26);
    LoopbackHttpServer server;
    server.route("/file", ScriptedResponse::file(workspace.write(QStringLiteral("f.bin"), contents)));
    struct Case {
        QByteArray range;
        int status;
        QByteArray body;
    };
    // Range ends are inclusive, so 10-19 is 10 bytes. The last valid offset is 199999, which puts
    // a range starting at 200000 past the end: 416.
    const QList<Case> cases{
        {{}, 200, contents},
        {"bytes=150000-", 206, contents.mid(150000)},
        {"bytes=10-19", 206, contents.mid(10, 10)},
        {"bytes=200000-", 416, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range.toStdString());
        const auto received = runTask(fetch(server.url(QStringLiteral("/file")), {}, c.range));
        EXPECT_EQ(received.status, c.status);
        if (c.status != 416) {
            EXPECT_EQ(received.all(), c.body);
        }
    }
    // Requests are recorded in case order, and entry 0 was the one without a range.
    EXPECT_EQ(server.requests().at(1).headers.value("range"), QByteArray("bytes=150000-"));

    // A connection dropped part-way through the file.
    auto dropped = ScriptedResponse::file(workspace.path(QStringLiteral("f.bin")));
    dropped.dropAfterBytes = 70000;
    server.route("/dropped", dropped);
    const auto received = runTask(fetch(server.url(QStringLiteral("/dropped")), {}));
    // Qt reports the drop as an error or, depending on timing, ends the
    // reply without one but short of the length it announced.
    EXPECT_TRUE(received.error != QNetworkReply::NoError || received.all().size() < received.announced)
        << received.all().size() << " of " << received.announced << " bytes, no error";
    // Only an upper bound, as the client may see fewer bytes than were sent; those it has must be
    // the start of the file.
    EXPECT_LE(received.all().size(), 70000);
    EXPECT_TRUE(contents.startsWith(received.all()));
}
