#pragma once

// The inputs of the line diff benchmarks, generated here so that the
// in-process and the whole-process figures diff exactly the same texts.

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace pellox::bench {

struct DiffInputs {
    QString before;
    QString after;
};

// 10,000 lines of code-like text and 20 edits spread over the whole file (the
// first near the top, the last near the bottom, so the unmatched middle spans
// nearly all of it): 12 lines replaced, 4 inserted, 4 removed.
inline DiffInputs tenThousandLinesTwentyEdits()
{
    QStringList lines;
    for (int k = 0; k < 10000; ++k)
        lines.append(QStringLiteral("    let value%1 = compute(%2, \"%3\");").arg(k).arg(k * 7 % 101).arg(k % 13));
    const QString before = lines.join(u'\n') + u'\n';
    for (const int at : {5, 800, 1200, 2500, 3300, 4000, 5555, 6100, 7000, 8200, 9100, 9990})
        lines[at] = QStringLiteral("    // changed line %1").arg(at);
    // From the bottom up, so that each position still names the original line.
    for (const int at : {9500, 6500, 4500, 3000})
        lines.insert(at, QStringLiteral("    inserted(%1);").arg(at));
    for (const int at : {9000, 7500, 5000, 1500})
        lines.removeAt(at);
    return {before, lines.join(u'\n') + u'\n'};
}

// 4,000 against 4,000 lines with nothing in common: the worst case of the
// matching within the cached diff's limit.
inline DiffInputs disjointFourThousand()
{
    QStringList left;
    QStringList right;
    for (int k = 0; k < 4000; ++k) {
        left.append(QStringLiteral("left side line %1").arg(k));
        right.append(QStringLiteral("right side line %1").arg(k));
    }
    return {left.join(u'\n') + u'\n', right.join(u'\n') + u'\n'};
}

inline const std::vector<std::string> &diffCaseNames()
{
    static const std::vector<std::string> names = {"10k-20-edits", "4000x4000-disjoint"};
    return names;
}

inline DiffInputs diffInputs(const std::string &name)
{
    return name == "10k-20-edits" ? tenThousandLinesTwentyEdits() : disjointFourThousand();
}

} // namespace pellox::bench
