/*
 * Sorts Qt's network error codes into a few kinds and words each as an exception message.
 * fromReply ties the steps together: kindOf picks the kind, and the constructor has describe build
 * the text while the raw code is kept beside it.
 */
#include "ModelKit/TransportError.h"

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

QString describe(TransportError::Kind kind, const QUrl &url, int code)
{
    QString text;
    switch (kind) {
    case TransportError::Kind::connectionLost: text = u"network connection lost"_s; break;
    case TransportError::Kind::timedOut: text = u"request timed out"_s; break;
    case TransportError::Kind::cannotConnect: text = u"cannot connect to host"_s; break;
    case TransportError::Kind::hostNotFound: text = u"host not found"_s; break;
    case TransportError::Kind::tlsFailed: text = u"secure connection failed"_s; break;
    case TransportError::Kind::cancelled: text = u"request cancelled"_s; break;
    case TransportError::Kind::other: text = u"network error (%1)"_s.arg(code); break;
    }
    // Only the host is shown, never the path or query; a URL without a host adds nothing, not even
    // empty brackets.
    if (!url.host().isEmpty())
        text += u" ("_s + url.host() + u')';
    return text;
}

} // namespace

// The base class is initialised first, so describe still reads the URL before std::move hands it
// to the member.
TransportError::TransportError(Kind kind, QUrl failingUrl, int code)
    : Error(describe(kind, failingUrl, code)), m_kind(kind), m_failingUrl(std::move(failingUrl)), m_code(code)
{
}

TransportError::Kind TransportError::kindOf(QNetworkReply::NetworkError error, Abort abort)
{
    switch (error) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return Kind::connectionLost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return Kind::timedOut;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return Kind::cannotConnect;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return Kind::hostNotFound;
    case QNetworkReply::SslHandshakeFailedError:
        return Kind::tlsFailed;
    case QNetworkReply::OperationCanceledError:
        // `abort` matters for this code alone; with the default, Abort::ours, the result is
        // `cancelled`.
        return abort == Abort::transferTimeout ? Kind::timedOut : Kind::cancelled;
    // NoError and the errors Qt derives from HTTP statuses land here too, so the kind alone does
    // not tell a failure from a success.
    default:
        return Kind::other;
    }
}

TransportError TransportError::fromReply(QNetworkReply::NetworkError error, const QUrl &failingUrl, Abort abort)
{
    return TransportError(kindOf(error, abort), failingUrl, int(error));
}

} // namespace pellox
