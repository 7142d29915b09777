// OpenRouter's credit balance and key status, read from the loopback server:
// the recorded replies as their sidecars say, then the shapes they lack.

#include "ModelKit/OpenRouterProvider.h"
#include "ModelKit/ProviderError.h"
#include "ModelKit/TransportError.h"
#include "Support/Error.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"
#include "support/model/StreamRecordings.h"

#include <QTcpServer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

using Credits = OpenRouterProvider::Credits;
using KeyStatus = OpenRouterProvider::KeyStatus;

// The key given here is the one RequestsCarryOnlyTheKey expects back in the authorization header,
// so the two must change together. The host is a parameter because every test points the provider
// at a loopback address, one of them at a port where nobody listens.
OpenRouterProvider accountProvider(const QUrl &host)
{
    return OpenRouterProvider(u"sk-or-test"_s, u"deepseek/deepseek-v4-flash"_s,
                              Capabilities{.toolCalling = true, .vision = true, .contextWindow = 128'000},
                              OpenRouterProvider::Orders(), host);
}

// Runs one fetch against a server of its own, so no queued reply can leak from one case into the
// next. The provider is a temporary that lives until the end of the return statement, by which
// time runTask has already produced the result.
Credits creditsFrom(const QByteArray &body)
{
    LoopbackHttpServer server;
    server.enqueue(ScriptedResponse::json(200, body));
    return runTask(accountProvider(server.url()).fetchCredits());
}

KeyStatus keyStatusFrom(const QByteArray &body)
{
    LoopbackHttpServer server;
    server.enqueue(ScriptedResponse::json(200, body));
    return runTask(accountProvider(server.url()).fetchKeyStatus());
}

template<typename T>
std::optional<T> optionalMember(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    // The choice must be made at compile time: with a plain if, both returns would have to convert
    // to the same optional, and a QString does not convert to a double.
    if constexpr (std::is_same_v<T, QString>)
        return value.toString();
    else
        return value.toDouble();
}

} // namespace

TEST(OpenRouterAccount, RecordedRepliesReadAsTheirSidecarsSay)
{
    QList<Recording> recordings;
    for (const Recording &recording : loadRecordings({u"http/openrouter"_s}, u".body"_s)) {
        const QString file = recording.name.section(u'/', -1);
        if (file.startsWith(u"credits_"_s) || file.startsWith(u"key_"_s))
            recordings.append(recording);
    }
    // Without this floor, a folder that is empty or not found would let the loop below run zero
    // times and the test pass.
    ASSERT_GE(recordings.size(), 3);
    for (const Recording &recording : recordings) {
        SCOPED_TRACE(recording.name.toStdString());
        const QJsonObject &sidecar = recording.sidecar;
        // Checks that the stored body still has the recorded length, which a line-ending
        // conversion, for one, would change. As an ASSERT it leaves the whole test, so recordings
        // after a damaged one are not tried.
        ASSERT_EQ(recording.body.size(), sidecar["bytes"_L1].toInteger());
        LoopbackHttpServer server;
        ScriptedResponse reply = ScriptedResponse::json(sidecar["status"_L1].toInt(), recording.body);
        server.route(sidecar["path"_L1].toString().toUtf8(), reply);
        const OpenRouterProvider provider = accountProvider(server.url());
        const bool credits = sidecar["path"_L1].toString().endsWith(u"/credits"_s);

        // At most one of these three is filled. Holding the outcome here lets the request checks
        // below run for successes and failures alike.
        std::optional<Credits> gotCredits;
        std::optional<KeyStatus> gotKey;
        std::exception_ptr failure;
        try {
            if (credits)
                gotCredits = runTask(provider.fetchCredits());
            else
                gotKey = runTask(provider.fetchKeyStatus());
        } catch (...) {
            failure = std::current_exception();
        }
        // Exactly one request, so a silent retry after an error status would fail here.
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().first().method, sidecar["method"_L1].toString().toUtf8());

        const QJsonObject &expected = recording.expected;
        if (sidecar["status"_L1].toInt() != 200) {
            ASSERT_TRUE(failure);
            try {
                // Rethrown only to recover the type: the earlier catch-all had to accept anything,
                // and here anything but a ProviderError is reported as a failure.
                std::rethrow_exception(failure);
            } catch (const ProviderError &error) {
                EXPECT_EQ(error.kind(), ProviderError::Kind::http);
                EXPECT_EQ(error.status(), sidecar["status"_L1].toInt());
                EXPECT_EQ(error.body(), QString::fromUtf8(recording.body));
                EXPECT_EQ(error.retryAfter(), std::nullopt);
                EXPECT_EQ(ProviderError::concise(error.body()),
                          QJsonDocument::fromJson(recording.body).object()["error"_L1]["message"_L1].toString());
            } catch (...) {
                ADD_FAILURE() << "not a ProviderError: " << describeError(failure).toStdString();
            }
            // Neither optional holds a value after a failure, so the checks below must not be
            // reached.
            continue;
        }
        ASSERT_FALSE(failure) << describeError(failure).toStdString();
        if (credits) {
            EXPECT_DOUBLE_EQ(gotCredits->totalCredits, expected["total_credits"_L1].toDouble());
            EXPECT_DOUBLE_EQ(gotCredits->totalUsage, expected["total_usage"_L1].toDouble());
            EXPECT_DOUBLE_EQ(gotCredits->balance(), expected["remaining"_L1].toDouble());
        } else {
            EXPECT_EQ(gotKey->label, optionalMember<QString>(expected, "label"));
            EXPECT_EQ(gotKey->limit, optionalMember<double>(expected, "limit"));
            EXPECT_EQ(gotKey->limitRemaining, optionalMember<double>(expected, "limit_remaining"));
            EXPECT_DOUBLE_EQ(gotKey->usage, expected["usage"_L1].toDouble());
            EXPECT_EQ(gotKey->isFreeTier, expected["is_free_tier"_L1].toBool());
        }
    }
}

TEST(OpenRouterAccount, CreditsTakeZeroForWhatIsMissingOrMistyped)
{
    struct Case {
        QByteArray body;
        Credits expected;
        double balance;
    };
    // Numbers count only as JSON numbers inside the data object. The string "10" reads as 0, a
    // top-level array is not searched, and total_credits beside data is ignored, which leaves 0 -
    // 1 = -1. The balance is not clamped: 10 - 12 gives -2.
    const QList<Case> cases{
        {R"({"data":{"total_credits":10,"total_usage":2.5}})", {10, 2.5}, 7.5},
        {R"({"data":{"total_credits":10,"total_usage":12}})", {10, 12}, -2},
        {R"({})", {0, 0}, 0},
        {R"({"data":null})", {0, 0}, 0},
        {R"({"data":[1,2]})", {0, 0}, 0},
        {R"([{"data":{"total_credits":10}}])", {0, 0}, 0},
        {R"({"data":{"total_credits":"10","total_usage":null}})", {0, 0}, 0},
        {R"({"total_credits":10,"data":{"total_usage":1}})", {0, 1}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const Credits got = creditsFrom(c.body);
        EXPECT_EQ(got, c.expected);
        EXPECT_DOUBLE_EQ(got.balance(), c.balance);
    }
}

TEST(OpenRouterAccount, KeyStatusDefaultsAndNearExhaustion)
{
    struct Case {
        QByteArray body;
        KeyStatus expected;
        bool nearlyExhausted;
    };
    // The expected members run label, limit, usage, limitRemaining, isFreeTier. A missing or null
    // limit_remaining is derived when there is a limit: 10 - 4 = 6. A mistyped limit counts as no
    // limit, not as 0. For near exhaustion neither a fixed amount nor a fixed share fits the rows:
    // 0.9 of 100 is near but 0.25 of 10 is not, while 0.2 of 10 is near but 1.0 of 100 is not. A
    // limit of zero, or none, is never near, even with -3 or 0.01 remaining.
    const QList<Case> cases{
        {R"({"data":{"limit":20,"usage":19.9}})", {{}, 20, 19.9, 20 - 19.9, false}, true},
        {R"({"data":{"limit":100,"limit_remaining":0.9,"usage":99.1}})", {{}, 100, 99.1, 0.9, false}, true},
        {R"({"data":{"limit":100,"limit_remaining":1.0,"usage":99}})", {{}, 100, 99, 1.0, false}, false},
        {R"({"data":{"limit":10,"limit_remaining":0.2}})", {{}, 10, 0, 0.2, false}, true},
        {R"({"data":{"limit":10,"limit_remaining":0.25}})", {{}, 10, 0, 0.25, false}, false},
        {R"({"data":{"limit":null,"usage":3}})", {{}, {}, 3, {}, false}, false},
        {R"({"data":{"limit":0,"usage":3}})", {{}, 0, 3, -3, false}, false},
        {R"({"data":{"limit":10,"limit_remaining":null,"usage":4}})", {{}, 10, 4, 6, false}, false},
        {R"({"data":{"limit_remaining":0.01,"usage":4}})", {{}, {}, 4, 0.01, false}, false},
        {R"({"data":{"label":null,"is_free_tier":true}})", {{}, {}, 0, {}, true}, false},
        {R"({"data":{"label":"sk-or-v1-abc...123","is_free_tier":"true"}})",
         {u"sk-or-v1-abc...123"_s, {}, 0, {}, false}, false},
        {R"({"data":{"label":7,"limit":"5","usage":"1"}})", {{}, {}, 0, {}, false}, false},
        {R"({})", {{}, {}, 0, {}, false}, false},
        {R"([{"data":{"usage":4}}])", {{}, {}, 0, {}, false}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const KeyStatus got = keyStatusFrom(c.body);
        EXPECT_EQ(got.label, c.expected.label);
        EXPECT_EQ(got.limit, c.expected.limit);
        EXPECT_DOUBLE_EQ(got.usage, c.expected.usage);
        // Presence is settled first because the dereference below needs both sides filled. The
        // values are then compared with tolerance, since a difference such as 20 - 19.9 is not
        // exactly 0.1 in binary.
        ASSERT_EQ(got.limitRemaining.has_value(), c.expected.limitRemaining.has_value());
        if (got.limitRemaining) {
            EXPECT_DOUBLE_EQ(*got.limitRemaining, *c.expected.limitRemaining);
        }
        EXPECT_EQ(got.isFreeTier, c.expected.isFreeTier);
        EXPECT_EQ(got.isNearlyExhausted(), c.nearlyExhausted);
    }
}

TEST(OpenRouterAccount, RequestsCarryOnlyTheKey)
{
    LoopbackHttpServer server;
    // An empty object is enough of a reply, as both fetches fall back to defaults for missing
    // members.
    server.route("/api/v1/credits", ScriptedResponse::json(200, "{}"));
    server.route("/api/v1/key", ScriptedResponse::json(200, "{}"));
    const OpenRouterProvider provider = accountProvider(server.url());
    runTask(provider.fetchCredits());
    runTask(provider.fetchKeyStatus());
    // Guards the at(1) below. The order is fixed because the first runTask finishes before the
    // second fetch starts.
    ASSERT_EQ(server.requests().size(), 2);
    for (const RecordedRequest &sent : server.requests()) {
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(sent.headers.value("authorization"), "Bearer sk-or-test");
        EXPECT_FALSE(sent.headers.contains("content-type"));
        EXPECT_FALSE(sent.headers.contains("x-title"));
        EXPECT_TRUE(sent.body.isEmpty());
    }
    EXPECT_EQ(server.requests().at(0).path, "/api/v1/credits");
    EXPECT_EQ(server.requests().at(1).path, "/api/v1/key");
}

TEST(OpenRouterAccount, FailuresOfTheService)
{
    LoopbackHttpServer server;
    const OpenRouterProvider provider = accountProvider(server.url());
    struct Case {
        ScriptedResponse reply;
        int status;
        std::optional<double> retryAfter;
        QString body;
    };
    const QList<Case> cases{
        {ScriptedResponse::json(402, R"({"error":{"message":"Insufficient credits"}})"), 402, std::nullopt,
         uR"({"error":{"message":"Insufficient credits"}})"_s},
        {ScriptedResponse::json(402, "{}").header("Retry-After", "30"), 402, 30.0, u"{}"_s},
        // Invalid UTF-8 in an error body is replaced, not lost.
        {ScriptedResponse::text(401, "bad key \xff"), 401, std::nullopt, u"bad key \uFFFD"_s},
    };
    // Server and provider are shared by all cases. Each round queues one reply and makes one
    // request, so a reply left unused would be served to the next case.
    for (const Case &c : cases) {
        server.enqueue(c.reply);
        try {
            runTask(provider.fetchKeyStatus());
            // A fetch that returns normally would otherwise skip the handler and pass unchecked.
            ADD_FAILURE() << "status " << c.status << " succeeded";
        } catch (const ProviderError &error) {
            EXPECT_EQ(error.kind(), ProviderError::Kind::http);
            EXPECT_EQ(error.status(), c.status);
            EXPECT_EQ(error.retryAfter(), c.retryAfter);
            EXPECT_EQ(error.body(), c.body);
            // The description joins the status and the shortened body, while body() keeps the full
            // text. The first case reads "HTTP 402: Insufficient credits".
            EXPECT_EQ(error.description(), u"HTTP %1: "_s.arg(c.status) + ProviderError::concise(c.body));
        }
    }

    // Text that is not complete JSON throws even with status 200, unlike well-formed JSON of the
    // wrong shape, which reads as zeros.
    server.enqueue(ScriptedResponse::json(200, "{\"data\": "));
    EXPECT_THROW(runTask(provider.fetchCredits()), DecodeError);

    // Listening without a port number lets the system pick a free one. The port has to be read
    // before close(), because a closed QTcpServer reports 0. Afterwards nothing listens there and
    // the connection is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QUrl closed(u"http://127.0.0.1:%1"_s.arg(probe.serverPort()));
    probe.close();
    EXPECT_THROW(runTask(accountProvider(closed).fetchCredits()), TransportError);
}

TEST(OpenRouterAccount, ProviderMayGoBeforeTheReplyComes)
{
    LoopbackHttpServer server;
    ScriptedResponse slow = ScriptedResponse::json(200, R"({"data":{"total_credits":3}})");
    // The delay keeps the reply from arriving before the provider is gone.
    slow.chunks.first().delayMs = 200;
    server.enqueue(slow);
    // The provider is destroyed when this lambda returns, with the fetch still waiting. The task
    // must therefore not touch the provider once it resumes; whatever it needs by then has to live
    // in the task itself.
    QCoro::Task<Credits> pending = [&] {
        const OpenRouterProvider provider = accountProvider(server.url());
        return provider.fetchCredits();
    }();
    // The reply has no total_usage, so it reads as 0.
    EXPECT_EQ(runTask(std::move(pending)), (Credits{3, 0}));
}
