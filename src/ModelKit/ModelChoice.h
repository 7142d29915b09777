#pragma once

#include "Support/RecordFields.h"
#include "Support/Text.h"

#include <QString>
#include <optional>

namespace pellox {

// The outcome of routing a turn that may carry images (ModelCatalog::resolve).
struct ModelChoice {
    QString id;                    // the model to use
    bool switched = false;         // id differs from the requested model because of an image
    std::optional<QString> reason; // told to the user when switched, or when the image cannot be read

    // Texts compare as Unicode text: canonically equivalent ids and reasons are equal.
    friend bool operator==(const ModelChoice &a, const ModelChoice &b)
    {
        return Text::canonicallyEqual(a.id, b.id) && a.switched == b.switched
            && RecordFields::sameText(a.reason, b.reason);
    }
};

} // namespace pellox
