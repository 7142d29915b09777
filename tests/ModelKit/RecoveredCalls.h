#pragma once

#include "ModelKit/ToolCallRequest.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

// Calls recovered from model text compared by what they do: name and compact
// arguments. Their ids are fresh each time and checked separately.

namespace pellox::recovered {

struct Call {
    QString name;
    QString arguments;

    friend bool operator==(const Call &, const Call &) = default;
};

// External linkage: GoogleTest's printer templates find a static one by
// argument-dependent lookup only with some compilers.
inline void PrintTo(const Call &call, std::ostream *os)
{
    *os << call.name.toStdString() << ' ' << call.arguments.toStdString();
}

inline std::vector<Call> callsOf(const QList<ToolCallRequest> &requests)
{
    std::vector<Call> calls;
    for (const ToolCallRequest &request : requests)
        calls.push_back({request.name, request.argumentsJSON});
    return calls;
}

// Every id is a distinct UUID in upper-case text form without braces.
inline void expectFreshIds(const QList<ToolCallRequest> &requests)
{
    QStringList seen;
    for (const ToolCallRequest &request : requests) {
        EXPECT_FALSE(QUuid::fromString(request.id).isNull()) << request.id.toStdString();
        EXPECT_EQ(request.id, request.id.toUpper());
        EXPECT_FALSE(request.id.startsWith(u'{'));
        EXPECT_FALSE(seen.contains(request.id));
        seen.append(request.id);
    }
}

} // namespace pellox::recovered
