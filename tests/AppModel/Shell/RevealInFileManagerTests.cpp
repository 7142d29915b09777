// Revealing a file: the file manager on the session bus shows it, and without
// one the containing folder is opened.
#include "AppModel/Shell/RevealInFileManager.h"

#include "support/Deadlines.h"
#include "support/Printers.h"
#include "support/TempWorkspace.h"
#include "support/app/FakeFileManager.h"

#include <QDBusConnection>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::DesktopServicesLock;
using pellox::test::FakeFileManager;
using pellox::test::TempWorkspace;

namespace {

// An upper limit for the polling below, not a fixed delay: a wait ends as soon as its condition
// holds.
constexpr std::chrono::seconds kDeadline(10);

// A folder opener that writes its arguments, one a line, to `record`.
QString recordingOpener(const TempWorkspace &dir, const QString &record)
{
    // The arguments go to a temporary file that is then renamed, so the record appears complete.
    // The waiting test looks only for its existence and could otherwise read it half written.
    const QString script = dir.write(u"opener.sh"_s, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" '"
                                                         + record.toUtf8() + "'\n");
    // The script is started as a program, so its owner needs the right to execute it.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

} // namespace

TEST(RevealInFileManager, TheFileManagerShowsTheItem)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "run inside scripts/test-env.sh for a session bus";
    const TempWorkspace dir;
    // The space and the # need escaping in a file URI: the end becomes my%20notes/plot%20%231.png.
    // An unescaped # would start a fragment and cut the path short.
    const QString item = dir.write(u"my notes/plot #1.png"_s, "png");
    const QString record = dir.path(u"opened"_s);
    FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.isRegistered());

    RevealInFileManager::reveal(item, recordingOpener(dir, record));
    ASSERT_TRUE(test::eventually([&] { return !fileManager.showItemsCalls().isEmpty(); }, kDeadline));
    ASSERT_EQ(fileManager.showItemsCalls().size(), 1);
    const auto &call = fileManager.showItemsCalls().first();
    // The slash is exempt from the encoding, so that the path keeps its separators.
    EXPECT_EQ(call.uris, QStringList{u"file://"_s + QString::fromUtf8(QUrl::toPercentEncoding(item, "/"))});
    EXPECT_EQ(call.startupId, u""_s);
    // The opener would have left this record, so its absence shows that the fallback wasn't used
    // as well.
    EXPECT_FALSE(QFile::exists(record));
}

TEST(RevealInFileManager, WithoutAFileManagerTheContainingFolderIsOpened)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "run inside scripts/test-env.sh for a session bus";
    const DesktopServicesLock noFileManagerMeanwhile;
    ASSERT_TRUE(noFileManagerMeanwhile.isHeld());
    const TempWorkspace dir;
    const QString folder = dir.mkdir(u"my notes"_s);
    const QString record = dir.path(u"opened"_s);

    // The file itself isn't created, only its folder.
    RevealInFileManager::reveal(folder + u"/plot; rm -rf x.png"_s, recordingOpener(dir, record));
    ASSERT_TRUE(test::eventually([&] { return QFile::exists(record); }, kDeadline));
    // One line means one argument: the folder's path arrives whole despite its space, and nothing
    // of the item's name is passed along.
    EXPECT_EQ(dir.read(u"opened"_s), folder.toUtf8() + "\n");
}
