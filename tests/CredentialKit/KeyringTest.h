#pragma once

#include <QString>
#include <QUuid>
#include <gtest/gtest.h>

namespace pellox::test {

// Cases that use the real Secret Service which scripts/test-env.sh starts.
class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("PELLOX_TEST_ENV"))
            GTEST_SKIP() << "run inside scripts/test-env.sh for a private keyring";
    }

    // A name no other case uses, so that cases never share keychain items.
    static QString freshName(const QString &what)
    {
        return what + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    }
};

} // namespace pellox::test
