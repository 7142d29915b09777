#pragma once

#include "Support/FieldValue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace pellox {

// One upstream endpoint of a model in OpenRouter's public listing. Members
// carry the listing's own names; unknown keys are ignored, an absent or null
// optional member is absent, a member of another JSON type fails the decode.
struct ProviderEndpoint {
    // Prices per token, as the decimal texts the listing writes.
    struct Pricing {
        std::optional<QString> prompt{};
        std::optional<QString> completion{};
        std::optional<QString> input_cache_read{};

        static Pricing fromJson(const FieldValue &object);
    };

    std::optional<QString> provider_name{};
    std::optional<QString> tag{};
    std::optional<QString> quantization{};
    std::optional<qint64> status{};
    std::optional<double> uptime_last_1d{};
    std::optional<double> uptime_last_30m{};
    Pricing pricing{};

    // The upstream provider's name in orders: the tag (case kept) or else the
    // lower-cased provider name, up to its first "/"; an empty tag stays empty.
    QString slug() const;

    // Throws DecodeError.
    static ProviderEndpoint fromJson(const FieldValue &object);
};

// The listing reply: "data" / "endpoints", in the reply's order.
struct EndpointsResponse {
    struct Payload {
        QList<ProviderEndpoint> endpoints{};
    };
    Payload data{};

    // Throws DecodeError when the bytes are not JSON, or "data", "endpoints"
    // or an endpoint's "pricing" is missing, or any member has another type.
    static EndpointsResponse fromJson(const QByteArray &bytes);
};

} // namespace pellox
