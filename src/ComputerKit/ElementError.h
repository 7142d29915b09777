#pragma once

#include <QString>

namespace pellox {

// Why the element finder could not give a result; `message` is shown unchanged.
struct ElementError {
    QString message{};

    friend bool operator==(const ElementError &, const ElementError &) = default;
};

} // namespace pellox
