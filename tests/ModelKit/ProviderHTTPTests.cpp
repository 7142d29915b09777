/*
 * Checks the whole-body HTTP calls against loopback servers: redirects, the headers carried along
 * them, refused requests and the size cap. Scripted routes decide what comes back, and the
 * recorded requests show what was sent.
 */
#include "ModelKit/ProviderError.h"
#include "ModelKit/ProviderHTTP.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::LoopbackHttpServer;
using pellox::test::ScriptedResponse;

namespace {

const ProviderHTTP::Headers keyHeader{{u"x-goog-api-key"_s, u"secret-key"_s}};

TEST(ProviderHTTPWhole, GetFollowsRedirectsAndKeepsKeysOnTheirOrigin)
{
    LoopbackHttpServer service;
    LoopbackHttpServer storage;
    // A path alone as Location is resolved against the address that was asked, so this hop stays
    // on service.
    service.route("/a", ScriptedResponse::text(302, "").header("Location", "/b"));
    // The second server listens on another port, and a different port makes a different origin, so
    // the key header must not travel with this hop.
    service.route("/b", ScriptedResponse::text(307, "").header("Location", storage.url(u"/file"_s).toEncoded()));
    storage.route("/file", ScriptedResponse::text(200, "the bytes"));

    const QByteArray body = test::runTask(ProviderHTTP::get(service.url(u"/a"_s), keyHeader));

    EXPECT_EQ(body, "the bytes");
    ASSERT_EQ(service.requests().size(), 2);
    EXPECT_EQ(service.requests().at(1).headers.value("x-goog-api-key"), "secret-key"); // same origin: kept
    ASSERT_EQ(storage.requests().size(), 1);
    EXPECT_FALSE(storage.requests().first().headers.contains("x-goog-api-key")); // elsewhere: dropped
}

TEST(ProviderHTTPWhole, FailuresAreProviderErrorsAndBodiesAreCapped)
{
    LoopbackHttpServer server;
    server.route("/refused", ScriptedResponse::json(403, R"({"error":{"message":"no access"}})"));
    server.route("/loop", ScriptedResponse::text(302, "").header("Location", "/loop"));
    server.route("/big", ScriptedResponse::json(200, QByteArray(5000, 'x')));
    server.route("/ok", ScriptedResponse::json(200, R"({"ok":true})"));

    try {
        test::runTask(ProviderHTTP::postJSON(server.url(u"/refused"_s), keyHeader, "{}"));
        FAIL() << "a 403 must fail";
    } catch (const ProviderError &error) {
        EXPECT_EQ(error.status(), 403);
        EXPECT_EQ(error.description(), u"HTTP 403: no access"_s);
    }
    try {
        test::runTask(ProviderHTTP::get(server.url(u"/loop"_s), {}));
        FAIL() << "an endless redirect must fail";
    } catch (const ProviderError &error) {
        // The error carries the status of the redirect that was one too many.
        EXPECT_EQ(error.status(), 302);
    }
    // One request for /refused, one for the first call of /loop, and one for each of the
    // maxRedirects redirects followed.
    EXPECT_EQ(server.requests().size(), 2 + ProviderHTTP::maxRedirects);
    // The body is 5,000 bytes against a cap of 4,000.
    EXPECT_THROW(test::runTask(ProviderHTTP::get(server.url(u"/big"_s), {}, std::nullopt, 4000)), Error);
    EXPECT_EQ(test::runTask(ProviderHTTP::postJSON(server.url(u"/ok"_s), keyHeader, R"({"a":1})")), R"({"ok":true})");
    EXPECT_EQ(server.requests().last().method, "POST");
    EXPECT_EQ(server.requests().last().body, R"({"a":1})");
}

} // namespace
