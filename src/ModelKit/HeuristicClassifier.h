#pragma once

#include "ModelKit/ComplexityClassifier.h"

#include <QStringList>

namespace pellox {

// Keyword and word-count rating: a complex signal anywhere, or more than 40
// words, is complex; 13 to 40 words simple; 12 or fewer trivial.
struct HeuristicClassifier final : ComplexityClassifier {
    // Matched as substrings of the lower-cased request.
    static const QStringList &complexSignals();

    TaskComplexity classify(const QString &task) const override;
};

} // namespace pellox
