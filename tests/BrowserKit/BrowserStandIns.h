#pragma once

// What the browser tests share: the time Chromium gets, the pages under
// tests/data/BrowserKit, and a browser kept the way the application keeps it.
#include "BrowserKit/BrowseEngine.h"
#include "BrowserKit/BrowserSession.h"
#include "support/TempWorkspace.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFile>
#include <QString>
#include <QStringList>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <utility>

namespace pellox::test {

// Chromium starts slowly on a loaded machine.
constexpr std::chrono::seconds browserTimeout{180};

// The bytes of tests/data/BrowserKit/<name>.
inline QByteArray fixture(const QString &name)
{
    QFile file(testData(QStringLiteral("BrowserKit/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// The session's browser as the application keeps it: made on first use in
// `home`, replaced after a close. The visible window is headless here: the
// tests have no display to spare.
struct StandInBrowser {
    static inline QString home;
    static inline std::shared_ptr<BrowserSession> current;
    static inline int made = 0;
    static inline int escalations = 0;

    static QCoro::Task<ResolvedBrowser> resolve()
    {
        if (!current) {
            current = std::make_shared<BrowserSession>(QStringLiteral("/usr/bin/python3"), QStringList(), home, true);
            ++made;
        }
        co_return ResolvedBrowser{current};
    }
    // Stands for the user approving the visible window.
    static QCoro::Task<std::optional<ResolvedBrowser>> escalate()
    {
        ++escalations;
        auto resolving = resolve();
        ResolvedBrowser resolved = co_await std::move(resolving);
        co_return resolved;
    }
    // Stands for the user declining it.
    static QCoro::Task<std::optional<ResolvedBrowser>> decline() { co_return std::nullopt; }
    static QCoro::Task<bool> close()
    {
        const std::shared_ptr<BrowserSession> closing = std::exchange(current, nullptr);
        if (!closing)
            co_return false;
        auto stopping = closing->shutdown();
        co_await std::move(stopping);
        co_return true;
    }
};

} // namespace pellox::test
