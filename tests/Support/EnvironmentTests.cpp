#include "Support/Environment.h"

#include <QProcessEnvironment>

#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

extern char **environ;

using namespace pellox;

namespace {

constexpr auto probeVariable = "PELLOX_ENVIRONMENT_PROBE";

TEST(Environment, SetsAndRemovesOneVariableAndLeavesTheOthers)
{
    QProcessEnvironment others = QProcessEnvironment::systemEnvironment();
    others.remove(QString::fromLatin1(probeVariable));
    const struct {
        const char *what;
        std::optional<QByteArray> value; // none: removed
    } steps[] = {
        {"a new name", QByteArray("first")},
        {"a new value", QByteArray("second = with spaces")},
        {"empty is still set", QByteArray("")},
        {"removed", std::nullopt},
        {"removed again", std::nullopt},
        {"set after removal", QByteArray("back")},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.value)
            Environment::set(probeVariable, *step.value);
        else
            Environment::unset(probeVariable);
        EXPECT_EQ(qEnvironmentVariableIsSet(probeVariable), step.value.has_value());
        const char *seen = std::getenv(probeVariable);
        EXPECT_EQ(seen != nullptr, step.value.has_value());
        if (seen && step.value) {
            EXPECT_EQ(QByteArray(seen), *step.value);
        }
        QProcessEnvironment now = QProcessEnvironment::systemEnvironment();
        now.remove(QString::fromLatin1(probeVariable));
        EXPECT_EQ(now, others);
    }
    Environment::unset(probeVariable);
}

// A reader on another thread walks the table as getenv does while names come
// and go: under the address sanitizer a table or string freed under it is
// reported, and a variable that stays set is never missed.
TEST(Environment, AReaderOnAnotherThreadNeverReadsFreedMemoryNorMissesAVariable)
{
    Environment::set("PELLOX_ENVIRONMENT_STAYS", "here");
    std::atomic<bool> stop = false;
    std::atomic<int> missed = 0;
    std::atomic<int> walks = 0;
    std::thread reader([&] {
        while (!stop.load()) {
            bool stays = false;
            for (char **entry = __atomic_load_n(&environ, __ATOMIC_ACQUIRE); entry && *entry; ++entry) {
                if (std::strlen(*entry) > 0 && std::strcmp(*entry, "PELLOX_ENVIRONMENT_STAYS=here") == 0)
                    stays = true;
            }
            if (!stays)
                ++missed;
            ++walks;
        }
    });
    // Each round adds names the table did not hold and removes them again,
    // until the reader has walked the table many times meanwhile.
    for (int round = 0; round < 400 || (walks.load() < 200 && round < 1000000); ++round) {
        const QByteArray name = "PELLOX_ENVIRONMENT_ROUND_" + QByteArray::number(round % 8);
        Environment::set(name.constData(), QByteArray::number(round));
        Environment::unset(name.constData());
    }
    stop = true;
    reader.join();
    EXPECT_EQ(missed.load(), 0);
    Environment::unset("PELLOX_ENVIRONMENT_STAYS");
}

} // namespace
