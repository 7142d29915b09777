#pragma once

#include "Support/FieldValue.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace pellox {

// Token counts and cost of one model call, as the back-end reported them.
struct Usage {
    qint64 promptTokens = 0;
    qint64 completionTokens = 0;
    std::optional<double> costUSD{};
    // A share of promptTokens read from the prompt cache, not added to it.
    std::optional<qint64> cachedTokens{};
    std::optional<qint64> reasoningTokens{};
    // The upstream provider that served the call, where the back-end routes.
    std::optional<QString> servingProvider{};

    QJsonObject toJson() const;
    // Throws DecodeError when a token count is missing or a member has the wrong type.
    static Usage fromJson(const QJsonObject &object);
    // The decoder, over Qt's JSON or a parsed document alike.
    static Usage fromJson(const FieldValue &object);

    friend bool operator==(const Usage &a, const Usage &b);
};

} // namespace pellox
