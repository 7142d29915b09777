#pragma once

#include <QHashFunctions>
#include <QString>

namespace pellox {

// What the agent is doing, as rows and the sidebar show it. Equal when the
// case is; `Activity::reading` converts to an Activity.
struct Activity {
    enum Case {
        planning,
        reading,
        writingCode,
        runningCode,
        testing,
        researching,
        creatingMedia,
        waitingForUser,
        idle,
    };

    Case value = idle;

    constexpr Activity() = default;
    constexpr Activity(Case value) : value(value) {}
    // The activity of one tool call, from the tool's name and its arguments
    // as JSON text: by name, and for "bash" by whether the text, in any case,
    // names a test runner.
    Activity(const QString &tool, const QString &args);

    QString label() const;
    QString emoji() const;

    friend constexpr bool operator==(Activity, Activity) = default;
};

inline size_t qHash(Activity activity, size_t seed = 0) noexcept
{
    return ::qHash(int(activity.value), seed);
}

} // namespace pellox
