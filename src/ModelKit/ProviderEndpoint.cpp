/*
 * Decodes OpenRouter's endpoint listing into plain records and derives the slug by which orders
 * name an upstream provider. Reading goes down from the root through "data" to "endpoints", where
 * each element becomes a ProviderEndpoint that reads its own "pricing" in turn. The record and
 * member names are passed along with each read.
 */
#include "ModelKit/ProviderEndpoint.h"

#include "Support/FieldDocument.h"
#include "Support/RecordFields.h"

namespace pellox {

namespace RF = RecordFields;

ProviderEndpoint::Pricing ProviderEndpoint::Pricing::fromJson(const FieldValue &object)
{
    constexpr auto record = "ProviderEndpoint.Pricing";
    return Pricing{.prompt = RF::optionalString(object, "prompt", record),
                   .completion = RF::optionalString(object, "completion", record),
                   .input_cache_read = RF::optionalString(object, "input_cache_read", record)};
}

ProviderEndpoint ProviderEndpoint::fromJson(const FieldValue &object)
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
    // A tag that is present wins even when empty; the provider name is used only without one.
    const QString name = tag ? *tag : provider_name ? provider_name->toLower() : QString();
    const QStringList pieces = name.split(u'/', Qt::SkipEmptyParts);
    // The tag "deepinfra/fp8" gives "deepinfra". Empty pieces are skipped, so "/novita" gives
    // "novita"; an empty name or one of slashes alone leaves no piece and is returned unchanged,
    // as first() needs a non-empty list.
    return pieces.isEmpty() ? name : pieces.first();
}

EndpointsResponse EndpointsResponse::fromJson(const QByteArray &bytes)
{
    constexpr auto payloadRecord = "EndpointsResponse.Payload";
    const FieldDocument document = FieldDocument::parse(bytes);
    const FieldValue top = RF::object(document.root(), "EndpointsResponse");
    const FieldValue payload = RF::requiredObject(top, "data", "EndpointsResponse");
    EndpointsResponse response;
    response.data.endpoints = RF::recordList(RF::requiredArray(payload, "endpoints", payloadRecord), "endpoints",
                                             payloadRecord, ProviderEndpoint::fromJson);
    return response;
}

} // namespace pellox
