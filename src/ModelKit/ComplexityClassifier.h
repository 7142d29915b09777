#pragma once

#include "Support/RawValue.h"

#include <QString>

namespace pellox {

// How demanding a request looks, from a greeting to multi-step work.
enum class TaskComplexity {
    trivial,
    simple,
    complex,
};

// The case names, which routing reasons show.
constexpr CaseTexts<TaskComplexity, 3> rawValues(TaskComplexity)
{
    return {{
        {TaskComplexity::trivial, u"trivial"},
        {TaskComplexity::simple, u"simple"},
        {TaskComplexity::complex, u"complex"},
    }};
}

// Rates a request text; implementations are stateless and callable from any thread.
class ComplexityClassifier {
public:
    virtual ~ComplexityClassifier() = default;
    virtual TaskComplexity classify(const QString &task) const = 0;
};

} // namespace pellox
