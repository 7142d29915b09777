// The session settings read from the environment, the settings file and the built-in defaults.
#include "Support/SessionDefaults.h"

#include "support/Printers.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::ScopedEnv;

TEST(SessionDefaults, TheBackendAddressComesFromTheEnvironmentTheSettingOrTheDefault)
{
    // The test writes to the stored settings, so it runs only where the script has set up a
    // private home folder.
    if (qEnvironmentVariableIsEmpty("PELLOX_TEST_ENV"))
        GTEST_SKIP() << "run inside scripts/test-env.sh for a private home folder";
    // An empty variable counts as no override. Without this line, an address set in the caller's
    // shell would win over the steps below.
    const ScopedEnv noOverride(SessionDefaults::backendBaseURLEnv, "");
    // An empty setting falls through to the built-in default.
    SessionDefaults::setBackendBaseURL(u""_s);
    EXPECT_EQ(SessionDefaults::backendBaseURL(), QString::fromLatin1(SessionDefaults::defaultBackendBaseURL));
    SessionDefaults::setBackendBaseURL(u"https://stored.example"_s);
    EXPECT_EQ(SessionDefaults::backendBaseURL(), u"https://stored.example"_s);
    {
        // The stored address is still set here, so this shows that the environment comes first.
        const ScopedEnv overridden(SessionDefaults::backendBaseURLEnv, "http://127.0.0.1:9999");
        EXPECT_EQ(SessionDefaults::backendBaseURL(), u"http://127.0.0.1:9999"_s);
    }
    SessionDefaults::setBackendBaseURL(u""_s);
}
