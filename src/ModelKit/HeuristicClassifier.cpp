/*
 * Rates a task without any model call: signal words are tried first, then the word count from
 * ModelRouter decides.
 */
#include "ModelKit/HeuristicClassifier.h"

#include "ModelKit/ModelRouter.h"

using namespace Qt::StringLiterals;

namespace pellox {

const QStringList &HeuristicClassifier::complexSignals()
{
    static const QStringList signals_{
        u"refactor"_s, u"debug"_s,    u"analyze"_s,    u"analyse"_s,    u"implement"_s, u"optimize"_s,
        u"optimise"_s, u"migrate"_s,  u"architecture"_s, u"across"_s,   u"repository"_s, u"codebase"_s,
        u"regression"_s, u"benchmark"_s, u"profile"_s, u"dataframe"_s, u"pipeline"_s,
    };
    return signals_;
}

TaskComplexity HeuristicClassifier::classify(const QString &task) const
{
    const QString lower = task.toLower();
    for (const QString &signal : complexSignals()) {
        // A signal outranks length, so the two-word "debug this" is complex; being a substring
        // test, "profile" also matches inside "profiles".
        if (lower.contains(signal))
            return TaskComplexity::complex;
    }
    const qsizetype words = ModelRouter::wordCount(task);
    if (words > 40)
        return TaskComplexity::complex;
    // Reached with 40 words or fewer, so only the lower bound needs testing.
    if (words >= 13)
        return TaskComplexity::simple;
    return TaskComplexity::trivial;
}

} // namespace pellox
