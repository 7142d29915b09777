/*
 * Checks how a Qt log message turns into a system log entry. The first test calls the mapping
 * directly, from message type and category to an optional priority and text. The second installs
 * the handler, logs through Qt's own macros and compares what reaches a sink that replaces the
 * log. Sink, filter rules, message handler and standard error belong to the whole process, so that
 * test puts them all back before it compares the results.
 */
#include "AppModel/Shell/SystemLog.h"

#include <QLoggingCategory>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

namespace pellox {
namespace {

// One category carries the "pellox." prefix and the other does not, so the same debug level can be
// seen to pass for one and stop for the other.
Q_LOGGING_CATEGORY(lcLogTest, "pellox.log-test")
Q_LOGGING_CATEGORY(lcForeign, "qt.log-test")

struct Routing {
    QtMsgType type;
    const char *category;
    // An empty value means that the message is dropped.
    std::optional<SystemLog::Entry> expected;
};

TEST(SystemLog, OurCategoriesAtEveryLevelOthersFromWarningsUp)
{
    const Routing cases[] = {
        {QtDebugMsg, "pellox.session", SystemLog::Entry{LOG_DEBUG, "pellox.session: text"}},
        {QtInfoMsg, "pellox.session", SystemLog::Entry{LOG_INFO, "pellox.session: text"}},
        {QtWarningMsg, "pellox.instance", SystemLog::Entry{LOG_WARNING, "pellox.instance: text"}},
        {QtCriticalMsg, "pellox.boards", SystemLog::Entry{LOG_ERR, "pellox.boards: text"}},
        {QtFatalMsg, "pellox.boards", SystemLog::Entry{LOG_CRIT, "pellox.boards: text"}},
        {QtDebugMsg, "qt.qpa.xcb", std::nullopt},
        {QtInfoMsg, "default", std::nullopt},
        {QtWarningMsg, "default", SystemLog::Entry{LOG_WARNING, "default: text"}},
        {QtCriticalMsg, "qt.network.ssl", SystemLog::Entry{LOG_ERR, "qt.network.ssl: text"}},
        {QtWarningMsg, nullptr, SystemLog::Entry{LOG_WARNING, "default: text"}},
        // Only the "pellox." prefix is ours.
        {QtInfoMsg, "pelloxish", std::nullopt},
    };
    for (const Routing &c : cases) {
        // Building a std::string from a null pointer is undefined, so the row without a category
        // gets a written name.
        SCOPED_TRACE(std::string(c.category ? c.category : "(none)") + " type " + std::to_string(int(c.type)));
        const auto entry = SystemLog::entryFor(c.type, c.category, QStringLiteral("text"));
        // This must stop the test on a mismatch, because the lines below dereference c.expected
        // whenever entry has a value.
        ASSERT_EQ(entry.has_value(), c.expected.has_value());
        if (entry) {
            EXPECT_EQ(entry->priority, c.expected->priority);
            EXPECT_EQ(entry->text.toStdString(), c.expected->text.toStdString());
        }
    }
}

// Standard error goes to a file while it lives.
class CapturedStandardError {
public:
    CapturedStandardError()
    {
        EXPECT_TRUE(m_file.open());
        // Text still buffered belongs to the real standard error and has to leave before the
        // descriptor is switched.
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    // Covers a scope left without restoreAndRead(); after it, restore() has nothing more to do.
    ~CapturedStandardError() { restore(); }
    QByteArray restoreAndRead()
    {
        restore();
        // The duplicated descriptor shares its offset with the file, so after any output the
        // position is at the end.
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        // -1 means nothing is saved, either because it was already restored or because dup failed.
        if (m_saved < 0)
            return;
        // Flushed while the descriptor still points at the file; later, captured text would land
        // on the real standard error.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

TEST(SystemLog, InstalledHandlerSendsMessagesToTheLogAndPrintsNothing)
{
    QList<SystemLog::Entry> entries;
    // The sink holds a reference to the local list, so it has to be replaced before the list goes
    // out of scope.
    SystemLog::setSink([&entries](const SystemLog::Entry &entry) { entries.append(entry); });
    // Debug is switched on for both categories, so if the foreign message is missing, the handler
    // dropped it and not Qt's filter.
    QLoggingCategory::setFilterRules(QStringLiteral("pellox.log-test.debug=true\nqt.log-test.debug=true"));

    CapturedStandardError standardError;
    const QtMessageHandler previous = SystemLog::install();
    qCDebug(lcLogTest) << "seeded" << 2 << "agents";
    qCWarning(lcLogTest, "lock %s is busy", "instance.lock");
    qCDebug(lcForeign) << "chatter";
    qWarning("a warning of Qt's own");
    qInstallMessageHandler(previous);
    const QByteArray printed = standardError.restoreAndRead();

    QLoggingCategory::setFilterRules(QString());
    SystemLog::setSink({});

    EXPECT_EQ(printed.toStdString(), "");
    // Four messages were logged and the foreign debug one is dropped, which leaves three. The
    // assertion also guards the indexing below.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0], (SystemLog::Entry{LOG_DEBUG, "pellox.log-test: seeded 2 agents"}));
    EXPECT_EQ(entries[1], (SystemLog::Entry{LOG_WARNING, "pellox.log-test: lock instance.lock is busy"}));
    EXPECT_EQ(entries[2], (SystemLog::Entry{LOG_WARNING, "default: a warning of Qt's own"}));
}

} // namespace
} // namespace pellox
