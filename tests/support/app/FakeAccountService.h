#pragma once

#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnv.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace pellox::test {

// The product's account service played on loopback: each call's path answers
// from its route, and PELLOX_BACKEND_URL points the application at it for as
// long as the service lives. The default replies make a signed-in account
// with a managed key, $12.50 granted, $3.25 left and three ledger entries.
class FakeAccountService {
public:
    FakeAccountService() : m_env("PELLOX_BACKEND_URL", server.url(QStringLiteral("/")).toString().toUtf8())
    {
        setMe(me());
        setCredits(ledger(3));
    }

    // A profile reply.
    static QByteArray me(bool hasKey = true, const QByteArray &email = "\"ada@example.com\"",
                         const QByteArray &provider = "null", const QByteArray &subscription = "null",
                         const QByteArray &key = R"({"hash": "h1", "usage": 1.25, "limit": 10})",
                         const QByteArray &remaining = "3.25")
    {
        return R"({"user": {"id": "6F9619FF-8B86-D011-B42D-00CF4FC964FF", "email": )" + email +
               R"(, "grantedCreditUSD": 12.5, "hasOpenRouterKey": )" + (hasKey ? "true" : "false") +
               R"(, "keyProvider": )" + provider + R"(, "subscription": )" + subscription + R"(}, "key": )" + key +
               R"(, "remainingCreditUSD": )" + remaining + "}";
    }

    // A credits reply of `entries` entries: +$10.00, $-5.00, +$0.00, +$3.00, …
    static QByteArray ledger(int entries)
    {
        static const char *const reasons[] = {"subscription_grant", "refund", "manual", "one_time_purchase"};
        QByteArray list;
        for (int i = 0; i < entries; ++i) {
            const double delta = i == 0 ? 10 : i == 1 ? -5 : i == 2 ? 0 : i;
            if (i > 0)
                list += ", ";
            list += R"({"deltaUSD": )" + QByteArray::number(delta) + R"(, "reason": ")" + reasons[i % 4] + "\"}";
        }
        return R"({"grantedUSD": 12.5, "ledger": [)" + list + "]}";
    }

    // A key reply.
    static QByteArray key(const QByteArray &secret, const QByteArray &provider)
    {
        return R"({"secret": )" + secret + R"(, "hash": "h2", "usage": 0.5, "limit": 20, "provider": )" + provider + "}";
    }

    void setMe(const QByteArray &body, int status = 200) { server.route("/v1/me", ScriptedResponse::json(status, body)); }
    void setCredits(const QByteArray &body) { server.route("/v1/credits", ScriptedResponse::json(200, body)); }
    void setProvision(const QByteArray &body, int status = 200)
    {
        server.route("/v1/openrouter/key", ScriptedResponse::json(status, body));
    }
    void setRotate(const QByteArray &body) { server.route("/v1/openrouter/key/rotate", ScriptedResponse::json(200, body)); }
    void setCheckout(const QByteArray &path, const QByteArray &url)
    {
        server.route(path, ScriptedResponse::json(200, R"({"url": ")" + url + "\"}"));
    }

    // The paths asked for, in order.
    QList<QByteArray> paths() const
    {
        QList<QByteArray> asked;
        for (const RecordedRequest &request : server.requests())
            asked.append(request.path);
        return asked;
    }

    LoopbackHttpServer server;

private:
    ScopedEnv m_env;
};

} // namespace pellox::test
