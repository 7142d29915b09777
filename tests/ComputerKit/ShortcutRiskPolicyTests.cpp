/*
 * Checks how a shortcut's risk is settled: a sensitive keyword wins, then a verdict recorded in
 * the cache, and a name with neither is sensitive. The cache is also used from several threads at
 * once.
 */
#include "ComputerKit/ShortcutRiskPolicy.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QFuture>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

TEST(ShortcutRiskPolicy, KeywordsThenRecordedVerdictsThenSensitive)
{
    ShortcutRiskCache cache;
    EXPECT_EQ(ShortcutRiskPolicy::risk(u"Morning Music"_s, cache), ShortcutRisk::sensitive);
    // Names are compared without regard to case or outer blanks, both when recorded and when
    // looked up.
    cache.record(u"morning music "_s, ShortcutRisk::benign);
    EXPECT_EQ(ShortcutRiskPolicy::risk(u"Morning Music"_s, cache), ShortcutRisk::benign);
    EXPECT_EQ(ShortcutRiskPolicy::risk(u"  MORNING music\n"_s, cache), ShortcutRisk::benign);

    // No recorded verdict clears a keyword.
    cache.record(u"Unlock Car"_s, ShortcutRisk::benign);
    EXPECT_EQ(ShortcutRiskPolicy::risk(u"Unlock Car"_s, cache), ShortcutRisk::sensitive);

    // A later verdict replaces an earlier one.
    cache.record(u"Morning Music"_s, ShortcutRisk::sensitive);
    EXPECT_EQ(cache.risk(u"morning music"_s), ShortcutRisk::sensitive);

    EXPECT_EQ(ShortcutRiskPolicy::risk(QString(), cache), ShortcutRisk::sensitive);
    EXPECT_EQ(ShortcutRiskPolicy::risk(u"   "_s, cache), ShortcutRisk::sensitive);
    // The cache itself reports an unseen name as nullopt; it is the policy that turns this into
    // sensitive.
    EXPECT_EQ(cache.risk(u"Never Seen"_s), std::nullopt);
}

TEST(ShortcutRiskCache, RecordsAndReadsFromManyThreads)
{
    auto cache = std::make_shared<ShortcutRiskCache>();
    QList<QFuture<void>> writers;
    for (int thread = 0; thread < 4; ++thread) {
        // The four tasks write the same 500 names and read at an offset, so they meet on the same
        // entries: thread 3 at i = 499 reads 502 % 500 = 2. Each task holds its own reference to
        // the cache.
        writers.append(QtConcurrent::run([cache, thread] {
            for (int i = 0; i < 500; ++i) {
                cache->record(u"Shortcut %1"_s.arg(i), ShortcutRisk::benign);
                (void)cache->risk(u"shortcut %1"_s.arg((i + thread) % 500));
            }
        }));
    }
    // The final check needs all writers finished, or it could look for a name not yet recorded.
    for (QFuture<void> &writer : writers)
        writer.waitForFinished();
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(cache->risk(u" SHORTCUT %1 "_s.arg(i)), ShortcutRisk::benign);
}
