/*
 * Checks that repeated cancel() calls run a callback a single time, and that a removed callback
 * stays silent.
 */
#include "Support/CancelToken.h"
#include "Support/Error.h"

#include <gtest/gtest.h>

using namespace pellox;

TEST(CancelToken, RunsCallbacksOnceAndAtOnceWhenAlreadyCancelled)
{
    CancelToken token;
    int calls = 0;
    const int id = token.onCancel([&] { ++calls; });
    int removedCalls = 0;
    token.removeCallback(token.onCancel([&] { ++removedCalls; }));
    EXPECT_GT(id, 0);
    token.cancel();
    token.cancel();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(removedCalls, 0);
    EXPECT_THROW(token.throwIfCancelled(), CancelledError);
    bool late = false;
    // An id of 0 means nothing was registered, as the callback already ran.
    EXPECT_EQ(token.onCancel([&] { late = true; }), 0);
    EXPECT_TRUE(late);
}
