// Which addresses the browse tools may reach: resolved addresses against the
// private and local ranges, decided before anything connects.
#include "BrowserKit/URLPolicy.h"

#include "support/Printers.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::runTask;

namespace {

struct AddressCase {
    const char *address;
    bool isPrivate;
};

const AddressCase addressCases[] = {
    {"10.0.0.1", true},
    {"10.255.255.255", true},
    {"172.16.0.1", true},
    {"172.31.255.254", true},
    {"172.32.0.1", false},
    {"172.15.255.255", false},
    {"192.168.1.1", true},
    {"192.169.0.1", false},
    {"169.254.169.254", true}, // cloud metadata service
    {"127.0.0.1", true},
    {"127.8.9.10", true},
    {"0.0.0.0", true},
    {"100.64.0.1", true},
    {"224.0.0.251", true},
    {"255.255.255.255", true},
    {"::1", true},
    {"::", true},
    {"fe80::1", true},
    {"febf::1", true},
    {"fc00::1", true},
    {"fd12:3456::1", true},
    {"::ffff:10.0.0.1", true},
    {"::ffff:127.0.0.1", true},
    {"::ffff:192.168.0.1", true},
    {"::127.0.0.1", true},
    {"64:ff9b::a00:1", true},    // NAT64 of 10.0.0.1
    {"64:ff9b::808:808", false}, // NAT64 of 8.8.8.8
    {"::ffff:8.8.8.8", false},
    {"8.8.8.8", false},
    {"93.184.216.34", false},
    {"1.1.1.1", false},
    {"2606:4700:4700::1111", false},
    {"2001:4860:4860::8888", false},
    // 6to4 carries an IPv4 address in bits 16-47.
    {"2002:a00:1::1", true},       // 10.0.0.1
    {"2002:7f00:1::", true},       // 127.0.0.1
    {"2002:c0a8:101:1::1", true},  // 192.168.1.1
    {"2002:a9fe:a9fe::", true},    // 169.254.169.254
    {"2002:808:808::1", false},    // 8.8.8.8
    // Teredo: the server in bits 32-63, the client inverted in the last 32.
    {"2001:0:4136:e378:8000:63bf:80ff:fffe", true},  // client 127.0.0.1
    {"2001:0:4136:e378:8000:63bf:3f57:fefe", true},  // client 192.168.1.1
    {"2001:0:4136:e378:8000:63bf:f5ff:fffe", true},  // client 10.0.0.1
    {"2001:0:a00:1:8000:63bf:f7f7:f7f7", true},      // server 10.0.0.1
    {"2001:0:4136:e378:8000:63bf:f7f7:f7f7", false}, // client 8.8.8.8, public server
    {"2001:1::7f00:1", false},                       // outside 2001::/32
};

} // namespace

// Each row is checked three ways: the bare classification, a blocking policy that must agree with
// it, and a policy without the block that must let the address through.
TEST(URLPolicy, ClassifiesResolvedAddresses)
{
    for (const AddressCase &c : addressCases) {
        const QHostAddress address(QString::fromLatin1(c.address));
        // A mistyped literal parses to a null address; stopping here keeps it from being judged as
        // if it were a real one.
        ASSERT_FALSE(address.isNull()) << c.address;
        EXPECT_EQ(URLPolicy::isPrivate(address), c.isPrivate) << c.address;
        // The result is an optional reason: a value means refused, and empty means allowed.
        const auto refusal = URLPolicy(true).checkAddresses(u"host.example"_s, {address});
        EXPECT_EQ(refusal.has_value(), c.isPrivate) << c.address;
        EXPECT_FALSE(URLPolicy(false).checkAddresses(u"host.example"_s, {address})) << c.address;
    }
}

TEST(URLPolicy, OnePrivateAddressAmongPublicOnesRefusesTheHost)
{
    // The private address stands second, so a check that looked only at the first one would let
    // this host through.
    const QList<QHostAddress> addresses{QHostAddress(u"93.184.216.34"_s), QHostAddress(u"10.1.2.3"_s)};
    const auto refusal = URLPolicy(true).checkAddresses(u"mixed.example"_s, addresses);
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->contains(u"mixed.example"_s)) << refusal->toStdString();
    // The reason names the host and the address that caused the refusal, not the public one beside
    // it.
    EXPECT_TRUE(refusal->contains(u"10.1.2.3"_s)) << refusal->toStdString();
    // A host with no addresses at all is refused too; an empty list must not pass merely because
    // nothing private was found in it.
    EXPECT_TRUE(URLPolicy(true).checkAddresses(u"nothing.example"_s, {}));
}

TEST(URLPolicy, AllowedAddressesAreExceptionsAndOnlyThose)
{
    const URLPolicy policy = URLPolicy(true).allowing({QHostAddress(u"127.0.0.1"_s)});
    EXPECT_FALSE(policy.checkAddresses(u"a"_s, {QHostAddress(u"127.0.0.1"_s)}));
    EXPECT_FALSE(policy.checkAddresses(u"a"_s, {QHostAddress(u"::ffff:127.0.0.1"_s)}));
    EXPECT_TRUE(policy.checkAddresses(u"a"_s, {QHostAddress(u"127.0.0.2"_s)}));
    EXPECT_TRUE(policy.checkAddresses(u"a"_s, {QHostAddress(u"::1"_s)}));
    // The original is a value: the copy's exception does not reach it.
    const URLPolicy original(true);
    const URLPolicy widened = original.allowing({QHostAddress(u"10.0.0.1"_s)});
    EXPECT_TRUE(original.checkAddresses(u"a"_s, {QHostAddress(u"10.0.0.1"_s)}));
    EXPECT_FALSE(widened.checkAddresses(u"a"_s, {QHostAddress(u"10.0.0.1"_s)}));
}

TEST(URLPolicy, RefusesLocalTargetsBeforeAnyConnection)
{
    // A listening socket on the loopback address: the policy must refuse
    // every spelling of it without ever connecting.
    QTcpServer listener;
    // Port 0 lets the system pick a free port. The listener has to be live, or a stray connection
    // would fail without leaving a trace.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(listener.serverPort());
    const URLPolicy policy(true);
    for (const QString &url : {u"http://127.0.0.1:%1/"_s, u"https://localhost:%1/x"_s, u"http://LOCALHOST.:%1/"_s,
                               u"http://2130706433:%1/"_s, u"http://0x7f.0.0.1:%1/"_s, u"http://[::1]:%1/"_s,
                               u"http://[::ffff:127.0.0.1]:%1/"_s, u"http://0.0.0.0:%1/"_s}) {
        const QUrl target(url.arg(port));
        const auto refusal = runTask(policy.check(target));
        EXPECT_TRUE(refusal) << target.toString().toStdString();
    }
    // QTcpServer takes in new connections from the event loop, so without this pass the check
    // below could hold even after a connection was made.
    QCoreApplication::processEvents();
    EXPECT_FALSE(listener.hasPendingConnections());
}

TEST(URLPolicy, PrivateLiteralsAreRefusedWithoutResolution)
{
    const URLPolicy policy(true);
    // Besides the plain IPv4 ranges, the list has bracketed IPv6 hosts, a port and paths, none of
    // which may hide the address from the check.
    for (const char *url : {"http://10.0.0.1/", "http://172.20.1.1:8080/", "https://192.168.0.10/admin",
                            "http://169.254.169.254/latest/meta-data/", "http://[fe80::1]/", "http://[fd00::5]/",
                            "http://[::ffff:10.0.0.1]/"}) {
        const auto refusal = runTask(policy.check(QUrl(QString::fromLatin1(url))));
        ASSERT_TRUE(refusal) << url;
        // The wording matters: it shows the refusal came from the range check and not from a
        // failed name lookup.
        EXPECT_TRUE(refusal->contains(u"private or local"_s)) << refusal->toStdString();
    }
    // Public literals pass the same check, so the refusals above are due to the ranges and not to
    // the host being a bare address.
    EXPECT_FALSE(runTask(policy.check(QUrl(u"http://93.184.216.34/page"_s))));
    EXPECT_FALSE(runTask(policy.check(QUrl(u"https://[2606:4700:4700::1111]/"_s))));
}

TEST(URLPolicy, OnlyHttpAndHttpsWhateverTheHost)
{
    // The scheme and host rules hold with the block off as well. The last two URLs fail for want
    // of parts: one has no scheme, the other is http with an empty host.
    for (const bool block : {true, false}) {
        const URLPolicy policy(block);
        for (const char *url : {"file:///etc/passwd", "ftp://93.184.216.34/", "javascript:alert(1)",
                                "data:text/html,hi", "chrome://settings", "/relative/path", "http:///nohost"}) {
            const auto refusal = runTask(policy.check(QUrl(QString::fromLatin1(url))));
            EXPECT_TRUE(refusal) << url << " block=" << block;
        }
    }
    // Without the block a loopback page is allowed: what the tests' own servers need.
    EXPECT_FALSE(runTask(URLPolicy(false).check(QUrl(u"http://127.0.0.1:9/"_s))));
}

TEST(URLPolicy, UnresolvableNamesAreRefused)
{
    // The .invalid domain is reserved and never resolves, so the lookup has to fail. It gets a
    // minute because a resolver may be slow to give up.
    const auto refusal = runTask(URLPolicy(true).check(QUrl(u"http://no-such-host.invalid/"_s)),
                                 std::chrono::seconds(60));
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->contains(u"no-such-host.invalid"_s));
}
