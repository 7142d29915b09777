// The board operations' timing log: names, durations and the appended file.
#include "AppModel/Boards/BoardOpTiming.h"

#include "support/Deadlines.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace std::chrono_literals;

namespace {
// A file that is missing or can't be opened reads as empty, so the polling below takes a log that
// is not there yet as one without a line.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

TEST(BoardOpTiming, NamesAndDurations)
{
    const QDateTime at(QDate(2025, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
    // One row for each operation name in the log. Durations are cut to whole milliseconds, not
    // rounded: 999us becomes work=0ms, and 1500ms stays wait=1500ms. The .890 of the time is
    // dropped from the stamp in the same way.
    const struct {
        BoardOp op;
        QString name;
    } cases[] = {
        {{BoardOp::List{}}, u"board_list"_s},
        {{BoardOp::Get{}}, u"board_get"_s},
        {{BoardOp::CardGet{}}, u"card_get"_s},
        {{BoardOp::BoardCreate{}}, u"board_create"_s},
        {{BoardOp::CardCreate{}}, u"card_create"_s},
        {{BoardOp::CardComment{}}, u"card_comment"_s},
        {{BoardOp::CardUpdate{}}, u"card_update"_s},
        {{BoardOp::CardMove{}}, u"card_move"_s},
        {{BoardOp::CardReorder{}}, u"card_reorder"_s},
        {{BoardOp::CardDelete{}}, u"card_delete"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BoardOpTiming::line(c.op, at, 1500ms, 999us),
                  u"2025-03-04T05:06:07Z "_s + c.name + u" wait=1500ms work=0ms"_s);
}

TEST(BoardOpTiming, FirstLineRecreatesTheFolderAndLaterLinesAppend)
{
    test::TempWorkspace home;
    // Has to be set before logFile() is asked, so that the path lies in the temporary home.
    const test::ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(home.root()));
    const QString path = BoardOpTiming::logFile();
    // The folder goes after the path was taken, so log() itself has to make it again.
    QDir(home.path(u"pellox/logs"_s)).removeRecursively();

    const auto now = BoardOpTiming::Clock::now();
    // A wait from two seconds ago until now gives exactly 2000ms. The work time runs on while the
    // call is made, so the pattern accepts any number there.
    BoardOpTiming::log({BoardOp::CardComment{}}, now - 2s, now);
    // The line arrives after log() returns. Waiting for its line break keeps a half-written line
    // from being matched.
    ASSERT_TRUE(test::eventually([&] { return readAll(path).endsWith('\n'); }, 10s));
    const QRegularExpression first(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ card_comment wait=2000ms work=\\d+ms\\n$"_s);
    EXPECT_TRUE(first.match(QString::fromUtf8(readAll(path))).hasMatch()) << readAll(path).toStdString();

    BoardOpTiming::log({BoardOp::CardDelete{}}, now, now);
    ASSERT_TRUE(test::eventually([&] { return readAll(path).count('\n') == 2; }, 10s));
    EXPECT_TRUE(readAll(path).split('\n')[1].contains(" card_delete wait=0ms"));
}
