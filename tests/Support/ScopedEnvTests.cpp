/*
 * Sets a variable for the length of a block and checks what is left behind afterwards, starting
 * from an unset, an empty and a filled variable.
 */
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

using pellox::test::ScopedEnv;

TEST(ScopedEnv, PutsBackTheOldValueOrNoVariableAtAll)
{
    const char *name = "PELLOX_SCOPED_ENV_PROBE";
    const struct {
        const char *what;
        std::optional<QByteArray> before;  // none: unset
    } cases[] = {
        {"unset stays unset, not empty", std::nullopt},
        {"empty stays empty", QByteArray("")},
        {"a value comes back", QByteArray("before")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before)
            qputenv(name, *c.before);
        else
            qunsetenv(name);
        {
            const ScopedEnv scoped(name, "inside");
            EXPECT_EQ(qgetenv(name), QByteArray("inside"));
        }
        // Asks for presence separately, because qgetenv() gives an empty array for both an unset
        // and an empty variable.
        EXPECT_EQ(qEnvironmentVariableIsSet(name), c.before.has_value());
        if (c.before) {
            EXPECT_EQ(qgetenv(name), *c.before);
        }
    }
    qunsetenv(name);
}
