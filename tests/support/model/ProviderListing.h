#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace pellox::test {

// A model's endpoint listing as OpenRouter publishes it, in which `slugs`
// qualify under the standard policy and rank in the order given (the same
// input price, the cache reads dearer down the list).
inline QByteArray providerListing(const QStringList &slugs)
{
    QJsonArray endpoints;
    for (qsizetype i = 0; i < slugs.size(); ++i) {
        endpoints.append(QJsonObject{
            {QStringLiteral("tag"), slugs.at(i)},
            {QStringLiteral("quantization"), QStringLiteral("fp8")},
            {QStringLiteral("uptime_last_1d"), 100},
            {QStringLiteral("pricing"),
             QJsonObject{{QStringLiteral("prompt"), QStringLiteral("0.000001")},
                         {QStringLiteral("input_cache_read"), QString::number(0.0000001 * double(i + 1))}}},
        });
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("endpoints"), endpoints}}}})
        .toJson();
}

} // namespace pellox::test
