// The proxy's request reader and response writer, byte for byte.
#include "CredentialKit/HTTPWire.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using HTTPWire::Progress;

namespace {

// Feeds every piece to one reader, which keeps the bytes between calls, and returns only the
// progress after the last piece. A case that should be refused must therefore still be refused at
// its final piece.
Progress fed(const QList<QByteArray> &pieces, HTTPWire::Limits limits = {})
{
    HTTPWire::RequestReader reader(limits);
    Progress progress;
    for (const QByteArray &piece : pieces)
        progress = reader.feed(piece);
    return progress;
}

} // namespace

TEST(HTTPWire, ParsesMethodTargetHeadersAndBody)
{
    // Header names are stored in lower case and values lose the spaces and tabs around them, so "
    // tok \t" reads as "tok". Of two headers with the same name the later wins, which makes
    // "accept" read "b", and a line without a colon is skipped rather than refused.
    const auto request = HTTPWire::parse("POST /svc/api/x?a=1 HTTP/1.1\r\n"
                                         "X-Pellox-Proxy:  tok \t\r\n"
                                         "no colon here\r\n"
                                         "Accept: a\r\nACCEPT: b\r\n"
                                         "Content-Length: 5\r\n\r\nhello-and-more");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, u"POST"_s);
    EXPECT_EQ(request->path, u"/svc/api/x?a=1"_s);
    EXPECT_EQ(request->headers.value(u"x-pellox-proxy"_s), u"tok"_s);
    EXPECT_EQ(request->headers.value(u"accept"_s), u"b"_s);
    EXPECT_FALSE(request->headers.contains(u"no colon here"_s));
    // Bytes past the declared length are not part of the request.
    EXPECT_EQ(request->body, "hello");
}

TEST(HTTPWire, ARequestIsCompleteOnlyWithItsWholeBody)
{
    // An absent body means the request must still be incomplete. An empty one means it is complete
    // and has no bytes, so the two must not be mixed up when adding rows.
    struct Case {
        const char *name;
        QList<QByteArray> pieces;
        std::optional<QByteArray> body; // none: not complete
    };
    // A length that is negative or no number counts as zero, while "+2" reads as two. In the
    // chunked row "hel" and "lo" fill the chunk of 5, " world" the chunk of 6 with its extension
    // ignored, and the "0" line alone does not finish the request: the empty line after it, or
    // after the trailers, does.
    const QList<Case> cases = {
        {"no blank line yet", {"GET /a/b HTTP/1.1\r\nHost: x\r\n"}, std::nullopt},
        {"body short of its length", {"POST /a/b HTTP/1.1\r\nContent-Length: 4\r\n\r\nab"}, std::nullopt},
        {"body arrives later", {"POST /a/b HTTP/1.1\r\nContent-Length: 4\r\n\r\nab", "cd"}, "abcd"},
        {"terminator split across reads", {"GET /a/b HTTP/1.1\r\n\r", "\n"}, ""},
        {"no length means no body", {"POST /a/b HTTP/1.1\r\n\r\nstray"}, ""},
        {"a length that is no number", {"POST /a/b HTTP/1.1\r\nContent-Length: ten\r\n\r\n"}, ""},
        {"a negative length counts as none", {"POST /a/b HTTP/1.1\r\nContent-Length: -5\r\n\r\n"}, ""},
        {"a signed length", {"POST /a/b HTTP/1.1\r\nContent-Length: +2\r\n\r\nok"}, "ok"},
        {"chunked, in pieces",
         {"POST /a/b HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", "lo\r\n6;ext=1\r\n world\r\n0\r\n",
          "\r\n"},
         "hello world"},
        {"chunked with trailers", {"POST /a/b HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n2\r\nok\r\n0\r\nX-T: 1\r\n\r\n"},
         "ok"},
        {"chunked without its last chunk", {"POST /a/b HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n"},
         std::nullopt},
    };
    for (const Case &c : cases) {
        const Progress progress = fed(c.pieces);
        if (c.body) {
            // Must be an assertion, because the next line reads the request, which is there only
            // when the state is complete.
            ASSERT_EQ(progress.state, Progress::State::complete) << c.name;
            EXPECT_EQ(progress.request->body, *c.body) << c.name;
        } else {
            EXPECT_EQ(progress.state, Progress::State::incomplete) << c.name;
        }
    }
}

TEST(HTTPWire, WhatAClientMayMakeUsHoldIsBounded)
{
    // Small limits keep the cases short: a declared length of 17 is already one byte over the body
    // limit of 16.
    const HTTPWire::Limits small{.maxRequestLine = 64, .maxHeaderBytes = 128, .maxBodyBytes = 16};
    struct Case {
        const char *name;
        QList<QByteArray> pieces;
        int status;
    };
    // A limit applies as soon as it is passed, without waiting for the end: "GET /" plus 100 bytes
    // is 105, over 64, and gives 414 though no line end has come. Chunk sizes are added up before
    // their data arrives, so 8 and then 9 make 17 and give 413. Broken syntax gives 400, and a
    // transfer coding other than chunked gives 501.
    const QList<Case> cases = {
        {"request line without end", {"GET /" + QByteArray(100, 'a')}, 414},
        {"long request line", {"GET /" + QByteArray(100, 'a') + " HTTP/1.1\r\n\r\n"}, 414},
        {"headers without end", {"GET /a/b HTTP/1.1\r\n", "X: " + QByteArray(200, 'v')}, 431},
        {"declared body too large", {"POST /a/b HTTP/1.1\r\nContent-Length: 17\r\n\r\n"}, 413},
        {"chunked body grows too large", {"POST /a/b HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n12345678\r\n9\r\n"},
         413},
        {"bad chunk size", {"POST /a/b HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}, 400},
        {"chunk without its line end", {"POST /a/b HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokXX"}, 400},
        {"another transfer coding", {"POST /a/b HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n"}, 501},
        {"request line of one word", {"GARBAGE\r\n\r\n"}, 400},
        {"head that is not UTF-8", {"GET /\xff\xfe HTTP/1.1\r\n\r\n"}, 400},
    };
    for (const Case &c : cases) {
        const Progress progress = fed(c.pieces, small);
        EXPECT_EQ(progress.state, Progress::State::refused) << c.name;
        EXPECT_EQ(progress.status, c.status) << c.name;
    }
    // At the limits exactly, the request is served.
    const Progress atLimit = fed({"POST /a/b HTTP/1.1\r\nContent-Length: 16\r\n\r\n" + QByteArray(16, 'b')}, small);
    // The body limit is inclusive: 16 declared and received bytes against a maximum of 16 still
    // complete.
    EXPECT_EQ(atLimit.state, Progress::State::complete);
    // The one-shot parser reads what it cannot serve as no request.
    EXPECT_FALSE(HTTPWire::parse("GARBAGE\r\n\r\n"));
}

TEST(HTTPWire, AClientThatExpectsContinueIsToldSoOnceTheHeadIsIn)
{
    // One reader is kept through all three feeds, since the answer depends on what has arrived so
    // far.
    HTTPWire::RequestReader reader;
    // The Expect line is already in, but the head has not ended, so the client is not told to go
    // on yet.
    EXPECT_FALSE(reader.feed("POST /a/b HTTP/1.1\r\nExpect: 100-Continue\r\n").expectsContinue);
    // The empty line ends the head while three body bytes are still due, which is the moment a
    // waiting client needs its answer. The header's value is matched without regard to case.
    EXPECT_TRUE(reader.feed("Content-Length: 3\r\n\r\n").expectsContinue);
    const Progress done = reader.feed("abc");
    ASSERT_EQ(done.state, Progress::State::complete);
    EXPECT_EQ(done.request->body, "abc");
    EXPECT_FALSE(fed({"POST /a/b HTTP/1.1\r\nContent-Length: 3\r\n\r\n"}).expectsContinue);
}

TEST(HTTPWire, QueriesDecodeAsWritten)
{
    // A repeated name keeps its last value, and a name without "=" gets an empty one; "=x" reads
    // as the name "x". Only the first "=" after a name divides, so "%6B=v=w" gives "k" with "v=w".
    // A "+" stays a plus, and escapes that are broken ("%zz", "%4") or do not form UTF-8 ("%ff")
    // are left as written.
    const QList<std::pair<QString, QMap<QString, QString>>> cases = {
        {u""_s, {}},
        {u"a=1&b=&=x&d&a=2"_s, {{u"a"_s, u"2"_s}, {u"b"_s, u""_s}, {u"x"_s, u""_s}, {u"d"_s, u""_s}}},
        {u"q=a%20b"_s, {{u"q"_s, u"a b"_s}}},
        {u"q=a+b"_s, {{u"q"_s, u"a+b"_s}}},
        {u"q=%zz"_s, {{u"q"_s, u"%zz"_s}}},
        {u"q=%4"_s, {{u"q"_s, u"%4"_s}}},
        {u"q=%C3%A9&%6B=v=w"_s, {{u"q"_s, u"é"_s}, {u"k"_s, u"v=w"_s}}},
        {u"q=%ff"_s, {{u"q"_s, u"%ff"_s}}},
        {u"&&"_s, {}},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(HTTPWire::parseQuery(text), expected) << text.toStdString();
}

TEST(HTTPWire, ResponsesCarryTheirByteCountAndClose)
{
    // The 30 is the byte length of the message. In the next check "é" takes two bytes and "€"
    // three, which makes 5 where counting characters would give 2.
    EXPECT_EQ(HTTPWire::response(401, u"missing or invalid proxy token"_s),
              "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json; charset=utf-8\r\n"
              "Content-Length: 30\r\nConnection: close\r\n\r\nmissing or invalid proxy token");
    // UTF-8 bytes, not characters.
    EXPECT_TRUE(HTTPWire::response(200, u"é€"_s).contains("Content-Length: 5\r\n"));
    // Statuses without a phrase of their own share a general one: 201 and 302 read "OK", 418 and
    // 500 read "Error".
    const QList<std::pair<int, QString>> phrases = {
        {200, u"OK"_s},        {201, u"OK"_s},          {302, u"OK"_s},        {400, u"Bad Request"_s},
        {403, u"Forbidden"_s}, {404, u"Not Found"_s},   {500, u"Error"_s},     {502, u"Bad Gateway"_s},
        {418, u"Error"_s},     {413, u"Content Too Large"_s},
    };
    for (const auto &[status, phrase] : phrases)
        EXPECT_EQ(HTTPWire::reasonPhrase(status), phrase) << status;
}

TEST(HTTPWire, ALineBreakInsideAHeadLineIsABadRequest)
{
    struct Case {
        const char *name;
        QByteArray head;
        int status; // 0: read as a request
    };
    // Only a carriage return and line feed together end a line. A lone one inside a line could be
    // taken as a break by another reader, making "X-A: b\nTransfer-Encoding: chunked" one header
    // here and two there, so the head is refused instead of interpreted. Lines that continue a
    // value with a leading space or tab are refused too. The last row shows that inner spaces, and
    // a tab after the colon, are still fine.
    const QList<Case> cases = {
        {"bare line feed in a value", "GET /a/b HTTP/1.1\r\nX-A: b\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"bare carriage return in a value", "GET /a/b HTTP/1.1\r\nX-A: b\rContent-Length: 5\r\n\r\n", 400},
        {"line feed in the request line", "GET /a/b\nHost: x HTTP/1.1\r\n\r\n", 400},
        {"line feed in a name", "GET /a/b HTTP/1.1\r\nX\nA: b\r\n\r\n", 400},
        {"folded value (space)", "GET /a/b HTTP/1.1\r\nX-A: b\r\n c\r\n\r\n", 400},
        {"folded value (tab)", "GET /a/b HTTP/1.1\r\nX-A: b\r\n\tc\r\n\r\n", 400},
        {"a second request after a bare line feed", "GET /a/b HTTP/1.1\r\nX-A: b\n\nGET /c/d HTTP/1.1\r\n\r\n", 400},
        {"plain head", "GET /a/b HTTP/1.1\r\nX-A: b c\r\nX-B:\td\r\n\r\n", 0},
    };
    for (const Case &c : cases) {
        const Progress progress = fed({c.head});
        if (c.status == 0) {
            ASSERT_EQ(progress.state, Progress::State::complete) << c.name;
            // The space inside the value is kept; trimming touches only the ends.
            EXPECT_EQ(progress.request->headers.value(u"x-a"_s), u"b c"_s) << c.name;
            continue;
        }
        EXPECT_EQ(progress.state, Progress::State::refused) << c.name;
        EXPECT_EQ(progress.status, c.status) << c.name;
    }
}

TEST(HTTPWire, PathSegmentsStayBelowWhereTheyStart)
{
    // No value means the path is refused. An empty list is a valid answer, the starting point
    // itself, as for "a" followed by "..".
    const std::optional<QStringList> refused;
    // A plain "." is dropped and a plain ".." removes the segment before it; with none left to
    // remove, the path is refused at once. So "a", "..", "..", "admin" fails at the second "..",
    // even though "admin" would lead down again. Escapes are decoded, but an escaped dot is
    // refused wherever it stands, even in "v1%2Ejson", and so is a slash or backslash inside a
    // segment, since it could split the segment later.
    const QList<std::pair<QStringList, std::optional<QStringList>>> cases = {
        {{u"a"_s, u"b"_s}, QStringList{u"a"_s, u"b"_s}},
        {{}, QStringList{}},
        {{u"a%20b"_s, u"%C3%A9"_s}, QStringList{u"a b"_s, u"é"_s}},
        {{u"a%zz"_s}, QStringList{u"a%zz"_s}},
        {{u"."_s, u"a"_s, u"."_s}, QStringList{u"a"_s}},
        {{u"a"_s, u".."_s, u"b"_s}, QStringList{u"b"_s}},
        {{u"a"_s, u".."_s}, QStringList{}},
        {{u".."_s}, refused},
        {{u"a"_s, u".."_s, u".."_s, u"admin"_s}, refused},
        {{u"%2e%2e"_s, u"admin"_s}, refused},
        {{u"%2E%2E%2Fadmin"_s}, refused},
        {{u"..%2fadmin"_s}, refused},
        {{u"a%2Fb"_s}, refused},
        {{u"a%5cb"_s}, refused},
        {{u"..\\admin"_s}, refused},
        {{u"%2e"_s}, refused},
        {{u"v1%2Ejson"_s}, refused},
    };
    for (const auto &[segments, expected] : cases)
        EXPECT_EQ(HTTPWire::segmentsBelow(segments), expected) << segments.join(u'/').toStdString();
}
