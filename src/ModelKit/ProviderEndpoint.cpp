#include "ModelKit/ProviderEndpoint.h"

#include "Support/Error.h"
#include "Support/RecordFields.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace pellox {

namespace RF = RecordFields;

ProviderEndpoint::Pricing ProviderEndpoint::Pricing::fromJson(const QJsonObject &object)
{
    constexpr auto record = "ProviderEndpoint.Pricing";
    return Pricing{.prompt = RF::optionalString(object, "prompt", record),
                   .completion = RF::optionalString(object, "completion", record),
                   .input_cache_read = RF::optionalString(object, "input_cache_read", record)};
}

ProviderEndpoint ProviderEndpoint::fromJson(const QJsonObject &object)
{
    constexpr auto record = "ProviderEndpoint";
    return ProviderEndpoint{
        .provider_name = RF::optionalString(object, "provider_name", record),
        .tag = RF::optionalString(object, "tag", record),
        .quantization = RF::optionalString(object, "quantization", record),
        .status = RF::optionalInteger(object, "status", record),
        .uptime_last_1d = RF::optionalDouble(object, "uptime_last_1d", record),
        .uptime_last_30m = RF::optionalDouble(object, "uptime_last_30m", record),
        .pricing = Pricing::fromJson(RF::requiredObject(object, "pricing", record)),
    };
}

QString ProviderEndpoint::slug() const
{
    const QString name = tag ? *tag : provider_name ? provider_name->toLower() : QString();
    const QStringList pieces = name.split(u'/', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? name : pieces.first();
}

EndpointsResponse EndpointsResponse::fromJson(const QByteArray &bytes)
{
    constexpr auto record = "EndpointsResponse";
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(u"%1: not JSON: %2 at offset %3"_s.arg(QLatin1StringView(record), error.errorString())
                              .arg(error.offset));
    if (!document.isObject())
        throw DecodeError(u"%1: expected an object"_s.arg(QLatin1StringView(record)));
    const QJsonObject top = document.object();
    const QJsonObject payload = RF::requiredObject(top, "data", record);
    const QJsonArray endpoints = RF::requiredArray(payload, "endpoints", "EndpointsResponse.Payload");
    EndpointsResponse response;
    response.data.endpoints.reserve(endpoints.size());
    for (qsizetype i = 0; i < endpoints.size(); ++i)
        response.data.endpoints.append(
            ProviderEndpoint::fromJson(RF::objectElement(endpoints.at(i), "endpoints", i, "EndpointsResponse.Payload")));
    return response;
}

} // namespace pellox
