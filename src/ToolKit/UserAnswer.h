#pragma once

#include <QStringList>

namespace pellox {

// The user's answer to one UserQuestion.
struct UserAnswer {
    QStringList values; // the chosen options and/or the typed answer
    bool cancelled = false;

    // Stands for every question that was skipped, dismissed or never answered.
    static UserAnswer cancelledAnswer() { return UserAnswer{{}, true}; }

    friend bool operator==(const UserAnswer &, const UserAnswer &) = default;
};

} // namespace pellox
