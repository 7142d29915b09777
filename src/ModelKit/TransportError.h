#pragma once

#include "Support/Error.h"

#include <QNetworkReply>
#include <QString>
#include <QUrl>

namespace pellox {

// A model request that failed below HTTP: no usable response came back. The
// cloud clients raise it; the turn loop retries the transient kinds and shows
// the user a network text instead of a bare code.
class TransportError : public Error {
public:
    enum class Kind {
        connectionLost,  // the connection dropped mid-request or mid-response
        timedOut,
        cannotConnect,   // refused, or no route to the host
        hostNotFound,
        tlsFailed,
        cancelled,       // our own abort
        other,
    };

    // Which abort an OperationCanceledError was: Qt 6.4 reports a transfer
    // time-out the same way as an abort of our own, so the transport says.
    enum class Abort { ours, transferTimeout };

    TransportError(Kind kind, QUrl failingUrl, int code = 0);

    // The kind of a reply's error; `abort` tells OperationCanceledError apart.
    static Kind kindOf(QNetworkReply::NetworkError error, Abort abort = Abort::ours);
    // A reply's failure, with its code kept for "Network error (N)".
    static TransportError fromReply(QNetworkReply::NetworkError error, const QUrl &failingUrl,
                                    Abort abort = Abort::ours);

    Kind kind() const { return m_kind; }
    // The address of the failed request; may be empty.
    const QUrl &failingUrl() const { return m_failingUrl; }
    // The transport's own error code (QNetworkReply::NetworkError), 0 when none.
    int code() const { return m_code; }

private:
    Kind m_kind;
    QUrl m_failingUrl;
    int m_code = 0;
};

} // namespace pellox
