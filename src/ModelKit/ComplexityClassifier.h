#pragma once

#include <QString>

namespace pellox {

// How demanding a request looks, from a greeting to multi-step work.
enum class TaskComplexity {
    trivial,
    simple,
    complex,
};

// Rates a request text; implementations are stateless and callable from any thread.
class ComplexityClassifier {
public:
    virtual ~ComplexityClassifier() = default;
    virtual TaskComplexity classify(const QString &task) const = 0;
};

} // namespace pellox
