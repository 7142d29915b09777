#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELLOX_TEST_HEAP_FROM_SANITIZER 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace pellox::test {

// The bytes this process holds allocated on its heap now, from the allocator
// that serves it: AddressSanitizer's in the sanitizer build (glibc's counters
// see none of its blocks there), glibc's otherwise. glibc's figure is exact
// only with its per-thread cache off: a freed block waiting in that cache (up
// to seven of each size up to 1 KB) still counts as in use, so a figure taken
// after work that freed many small blocks counts them too. Run such a test
// through exactHeapCountsOrRerun().
inline qint64 heapBytesInUse()
{
#ifdef PELLOX_TEST_HEAP_FROM_SANITIZER
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

// True when heapBytesInUse() counts exactly in this process. Otherwise runs
// the current test again in a child with glibc's thread cache off, checks
// that it passed and gives false: the caller returns, the child measured.
inline bool exactHeapCountsOrRerun()
{
#ifdef PELLOX_TEST_HEAP_FROM_SANITIZER
    return true;
#else
    static const QString cacheOff = QStringLiteral("glibc.malloc.tcache_count=0");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString tunables = environment.value(QStringLiteral("GLIBC_TUNABLES"));
    if (tunables.split(u':').contains(cacheOff))
        return true;
    environment.insert(QStringLiteral("GLIBC_TUNABLES"), tunables.isEmpty() ? cacheOff : tunables + u':' + cacheOff);
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()))});
    EXPECT_TRUE(child.waitForFinished(120'000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return false;
#endif
}

} // namespace pellox::test
