/*
 * Pins down the rating of a task text: certain substrings in any letter case make it complex, and
 * otherwise the word count decides, up to 12 trivial, up to 40 simple and more than that complex.
 */
#include "ModelKit/HeuristicClassifier.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

QString words(int count)
{
    return QStringList(count, u"lorem"_s).join(u' ');
}

} // namespace

TEST(HeuristicClassifier, RatesByComplexSignalsThenByWordCount)
{
    struct Case {
        QString task;
        TaskComplexity expected;
    };
    // The mixed white space case has 3 + 10 = 13 words and so is simple; cutting at spaces alone
    // would find 11 and make it trivial.
    const Case cases[] = {
        {u""_s, TaskComplexity::trivial},
        {u"hi"_s, TaskComplexity::trivial},
        {words(12), TaskComplexity::trivial},
        {words(13), TaskComplexity::simple},
        {words(40), TaskComplexity::simple},
        {words(41), TaskComplexity::complex},
        // Words are cut at any white space, runs of it counting once.
        {u"lorem\tlorem\n\nlorem  "_s + words(10), TaskComplexity::simple},
        {u"optimise this"_s, TaskComplexity::complex},
        {u"Please REFACTOR it"_s, TaskComplexity::complex},
        {u"look at the Dataframes"_s, TaskComplexity::complex},
        {u"profiler output?"_s, TaskComplexity::complex}, // a substring, no word boundary
        {u"fix the typo"_s, TaskComplexity::trivial},
    };
    const HeuristicClassifier classifier;
    for (const Case &c : cases)
        EXPECT_EQ(classifier.classify(c.task), c.expected) << c.task.toStdString();
}
