#pragma once

#include "support/model/FakeProvider.h"

#include <QString>
#include <gtest/gtest.h>

namespace pellox::test {

// The prompt of the one request a helper-model side task sent (commit texts,
// preference wording, skill merges), after checking the request's shape: the
// given model, one user message, no tools, no temperature, no token limit.
// "" (and a test failure) when the provider got anything else.
inline QString helperPrompt(const FakeProvider &provider, const QString &model)
{
    const QList<ModelRequest> requests = provider.requests();
    EXPECT_EQ(requests.size(), 1);
    if (requests.size() != 1)
        return {};
    const ModelRequest &request = requests[0];
    EXPECT_EQ(request.model, model);
    EXPECT_TRUE(request.tools.isEmpty());
    EXPECT_FALSE(request.temperature.has_value());
    EXPECT_FALSE(request.maxTokens.has_value());
    EXPECT_EQ(request.messages.size(), 1);
    if (request.messages.size() != 1)
        return {};
    EXPECT_EQ(request.messages[0].role, ChatMessage::Role::user);
    return request.messages[0].content;
}

} // namespace pellox::test
