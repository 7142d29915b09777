#pragma once

#include <QString>
#include <optional>

namespace pellox {

// The outcome of routing a turn that may carry images (ModelCatalog::resolve).
struct ModelChoice {
    QString id;                    // the model to use
    bool switched = false;         // id differs from the requested model because of an image
    std::optional<QString> reason; // told to the user when switched, or when the image cannot be read

    bool operator==(const ModelChoice &other) const = default;
};

} // namespace pellox
