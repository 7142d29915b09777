// What copying gives from a text a row shows only the start of.
#include "AppModel/Transcript/ElidedCopy.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

TEST(ElidedCopy, ASelectionThatReachesTheCutTakesWhatWasLeftOut)
{
    // The row shows the first 6 of 10 characters, so the cut is at index 6. A non-empty selection
    // touching it also takes "ghij": from 6 back to 3 selects "def" and copies "defghij".
    const QString whole = u"abcdefghij"_s;
    const QString shown = u"abcdef"_s;
    struct Case {
        const char *name;
        QString shown;
        qsizetype from;
        qsizetype to;
        QString copied;
    };
    // The hidden rest is added only if the shown text really begins the whole. "abcdeX" does not,
    // so only the selection is copied.
    const Case cases[] = {
        {"everything shown", shown, 0, 6, whole},
        {"from inside to the cut", shown, 2, 6, u"cdefghij"_s},
        {"backwards to the cut", shown, 6, 3, u"defghij"_s},
        {"past the end, clamped", shown, 4, 60, u"efghij"_s},
        {"short of the cut", shown, 1, 4, u"bcd"_s},
        {"nothing selected before the cut", shown, 3, 3, QString()},
        {"a caret at the cut", shown, 6, 6, QString()},
        {"all shown, nothing cut", whole, 0, 10, whole},
        {"shown text that is not the start", u"abcdeX"_s, 0, 6, u"abcdeX"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ElidedCopy::selected(c.shown, whole, c.from, c.to), c.copied);
    }
}

} // namespace
