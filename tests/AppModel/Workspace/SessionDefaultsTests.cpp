// The session settings read from the environment, the settings file and the built-in defaults.
#include "AppModel/Workspace/SessionDefaults.h"

#include "support/Printers.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::ScopedEnv;

TEST(SessionDefaults, TheBackendAddressComesFromTheEnvironmentTheSettingOrTheDefault)
{
    if (qEnvironmentVariableIsEmpty("PELLOX_TEST_ENV"))
        GTEST_SKIP() << "run inside scripts/test-env.sh for a private home folder";
    const ScopedEnv noOverride(SessionDefaults::backendBaseURLEnv, "");
    SessionDefaults::setBackendBaseURL(u""_s);
    EXPECT_EQ(SessionDefaults::backendBaseURL(), QString::fromLatin1(SessionDefaults::defaultBackendBaseURL));
    SessionDefaults::setBackendBaseURL(u"https://stored.example"_s);
    EXPECT_EQ(SessionDefaults::backendBaseURL(), u"https://stored.example"_s);
    {
        const ScopedEnv overridden(SessionDefaults::backendBaseURLEnv, "http://127.0.0.1:9999");
        EXPECT_EQ(SessionDefaults::backendBaseURL(), u"http://127.0.0.1:9999"_s);
    }
    SessionDefaults::setBackendBaseURL(u""_s);
}

TEST(SessionDefaults, TheBrowserProfileFolderIsPerSessionUnderTheUserDataFolder)
{
    if (qEnvironmentVariableIsEmpty("PELLOX_TEST_ENV"))
        GTEST_SKIP() << "run inside scripts/test-env.sh for a private home folder";
    const QUuid session(u"{1b4e28ba-2fa1-11d2-883f-0016d3cca427}"_s);
    const QString folder = SessionDefaults::browserProfileDir(session);
    EXPECT_TRUE(folder.endsWith(u"/pellox/browser-profile/1B4E28BA-2FA1-11D2-883F-0016D3CCA427"_s)) << folder.toStdString();
    EXPECT_NE(folder, SessionDefaults::browserProfileDir(QUuid::createUuid()));
}
