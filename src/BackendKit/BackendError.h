#pragma once

#include "Support/Error.h"

#include <QString>

namespace pellox {

struct BackendResponse;

// The failure of an account-service call: the HTTP status of the exchange
// (0 when none took place) and a text for the user.
class BackendError : public Error {
public:
    BackendError(int status, QString reason);

    int status() const { return m_status; }
    const QString &reason() const { return m_reason; }
    bool isUnauthorized() const { return m_status == 401; }

    // The error of a reply outside 200–299: its JSON "reason" text, else the
    // body text, else "request failed".
    static BackendError from(const BackendResponse &response);

    friend bool operator==(const BackendError &a, const BackendError &b)
    {
        return a.m_status == b.m_status && a.m_reason == b.m_reason;
    }

private:
    int m_status;
    QString m_reason;
};

} // namespace pellox
