/*
 * Checks how Qt's network error codes are sorted into the kinds a TransportError reports, and what
 * an error built from a reply still carries. One table covers the plain mapping, and a separate
 * check adds the abort reason that the code alone cannot give.
 */
#include "ModelKit/TransportError.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using Kind = TransportError::Kind;

namespace {

TEST(TransportError, KindsOfNetworkErrors)
{
    const QList<std::pair<QNetworkReply::NetworkError, Kind>> cases{
        {QNetworkReply::RemoteHostClosedError, Kind::connectionLost},
        {QNetworkReply::TemporaryNetworkFailureError, Kind::connectionLost},
        {QNetworkReply::TimeoutError, Kind::timedOut},
        {QNetworkReply::ConnectionRefusedError, Kind::cannotConnect},
        {QNetworkReply::HostNotFoundError, Kind::hostNotFound},
        {QNetworkReply::SslHandshakeFailedError, Kind::tlsFailed},
        {QNetworkReply::OperationCanceledError, Kind::cancelled},
        {QNetworkReply::ContentNotFoundError, Kind::other},
        {QNetworkReply::ProtocolFailure, Kind::other},
    };
    // The numeric code is printed on a mismatch, so the failing row can be found without a name
    // for each.
    for (const auto &[error, kind] : cases)
        EXPECT_EQ(TransportError::kindOf(error), kind) << int(error);
    // Qt reports a transfer time-out as an abort; the transport knows which it was.
    EXPECT_EQ(TransportError::kindOf(QNetworkReply::OperationCanceledError, TransportError::Abort::transferTimeout),
              Kind::timedOut);
}

TEST(TransportError, KeepsTheAddressAndCode)
{
    const TransportError error = TransportError::fromReply(QNetworkReply::ProtocolFailure,
                                                           QUrl(u"https://api.example.com/v1/chat"_s));
    // The kind falls into the catch-all here, so the stored code is what still tells a protocol
    // failure from a missing page.
    EXPECT_EQ(error.kind(), Kind::other);
    EXPECT_EQ(error.code(), int(QNetworkReply::ProtocolFailure));
    EXPECT_EQ(error.failingUrl().host(), u"api.example.com"_s);
    EXPECT_TRUE(error.description().contains(u"api.example.com"_s));
}

} // namespace
