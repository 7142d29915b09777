#pragma once

#include <QString>
#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

// The samples of one figure, in milliseconds, and how a benchmark prints them.
struct Figures {
    std::vector<double> ms;

    void add(double milliseconds) { ms.push_back(milliseconds); }
    void add(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end)
    {
        add(std::chrono::duration<double, std::milli>(end - start).count());
    }
    // The sample below which `share` of them lie (0.5: the median, 1: the largest).
    double at(double share) const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * share))];
    }
    double median() const { return at(0.5); }
    // "12.3 ms (11.0-14.2)": the median, then the range.
    QString text(int decimals = 3) const
    {
        return QStringLiteral("%1 ms (%2-%3)")
            .arg(median(), 0, 'f', decimals)
            .arg(at(0.0), 0, 'f', decimals)
            .arg(at(1.0), 0, 'f', decimals);
    }
    // "median 1 ms, p95 2 ms, max 3 ms".
    QString percentiles(int decimals = 4) const
    {
        return QStringLiteral("median %1 ms, p95 %2 ms, max %3 ms")
            .arg(at(0.5), 0, 'f', decimals)
            .arg(at(0.95), 0, 'f', decimals)
            .arg(at(1.0), 0, 'f', decimals);
    }
};

} // namespace bench
