// The global instructions pane over a real file in a temporary folder.
#include "AppModel/Settings/InstructionsPaneController.h"
#include "support/Deadlines.h"
#include "support/TempWorkspace.h"
#include "support/app/FakeFileManager.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(InstructionsPane, SaveIsByteExactBlankDeletesAndReloadDropsEdits)
{
    test::TempWorkspace data;
    const QString path = data.path(u"pellox/AGENTS.md"_s);
    InstructionsPaneController pane(path);
    EXPECT_EQ(pane.globalInstructions(), u""_s) << "no file yet";
    EXPECT_FALSE(pane.isNotUTF8());

    const QString text = u"\n\n  Prefer tabs — ünïcode.\n\n"_s;
    pane.setGlobalInstructions(text);
    pane.save();
    EXPECT_EQ(pane.instructionsStatus(), u"saved"_s);
    EXPECT_EQ(bytesOf(path), text.toUtf8()) << "the folder is created and nothing is trimmed";

    pane.setGlobalInstructions(u"unsaved edit"_s);
    EXPECT_EQ(pane.instructionsStatus(), u"saved"_s) << "typing leaves the status";
    pane.reload();
    EXPECT_EQ(pane.globalInstructions(), text);
    EXPECT_EQ(pane.instructionsStatus(), u""_s);

    for (const QString &blank : {u""_s, u" \n\t\n"_s}) {
        pane.setGlobalInstructions(blank);
        pane.save();
        EXPECT_EQ(pane.instructionsStatus(), u"cleared"_s);
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

TEST(InstructionsPane, AFileThatIsNotUTF8IsNeverReplacedOrDeletedUnseen)
{
    test::TempWorkspace data;
    const QByteArray latin1("Caf\xe9 notes\n");
    const QString path = data.write(u"pellox/AGENTS.md"_s, latin1);
    InstructionsPaneController pane(path);
    EXPECT_TRUE(pane.isNotUTF8());
    EXPECT_FALSE(pane.canSave());
    for (const QString &attempt : {u""_s, u"replacement"_s}) {
        pane.setGlobalInstructions(attempt);
        pane.save();
        EXPECT_EQ(pane.instructionsStatus(),
                  u"couldn't save: the global AGENTS.md is not valid UTF-8 — fix or remove it first"_s);
        EXPECT_EQ(bytesOf(path), latin1);
    }
    // Fixed outside: Reload reads it and Save works again.
    data.write(u"pellox/AGENTS.md"_s, "Café notes\n");
    pane.reload();
    EXPECT_FALSE(pane.isNotUTF8());
    EXPECT_EQ(pane.globalInstructions(), u"Café notes\n"_s);
    // Broken again after reading: Save still refuses.
    data.write(u"pellox/AGENTS.md"_s, latin1);
    pane.save();
    EXPECT_TRUE(pane.isNotUTF8());
    EXPECT_EQ(bytesOf(path), latin1);
}

TEST(InstructionsPane, AnUnwritableFolderReportsCouldNotSave)
{
    test::TempWorkspace data;
    // A file stands where the folder should be (permission bits do not bind root).
    data.write(u"pellox"_s, "not a folder");
    InstructionsPaneController pane(data.path(u"pellox/AGENTS.md"_s));
    pane.setGlobalInstructions(u"rules"_s);
    pane.save();
    EXPECT_TRUE(pane.instructionsStatus().startsWith(u"couldn’t save: "_s)) << pane.instructionsStatus().toStdString();
    EXPECT_EQ(bytesOf(data.path(u"pellox"_s)), QByteArray("not a folder"));
}

TEST(InstructionsPane, TextWrittenElsewhereReplacesTheEditorAndKeepsTheStatus)
{
    test::TempWorkspace data;
    const QString path = data.write(u"pellox/AGENTS.md"_s, "Caf\xe9\n");
    InstructionsPaneController pane(path);
    pane.save();
    const QString status = pane.instructionsStatus();
    ASSERT_TRUE(pane.isNotUTF8());
    QSignalSpy changed(&pane, &InstructionsPaneController::changed);
    for (const QString &text : {u"block\n"_s, u""_s}) {
        pane.showWrittenText(text);
        EXPECT_EQ(pane.globalInstructions(), text);
        EXPECT_FALSE(pane.isNotUTF8()) << "the file was just written as UTF-8, or deleted";
        EXPECT_EQ(pane.instructionsStatus(), status);
    }
    EXPECT_EQ(changed.size(), 2);
}

TEST(InstructionsPane, RevealCreatesTheFolderWhileTheFileIsMissing)
{
    test::TempWorkspace data;
    const QString path = data.path(u"pellox/AGENTS.md"_s);
    // The file manager answers, so no reveal is left waiting on the bus when the test ends.
    test::FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.isRegistered());
    InstructionsPaneController pane(path);
    pane.revealGlobalInstructions(u"true"_s);
    EXPECT_TRUE(QFileInfo(data.path(u"pellox"_s)).isDir());
    ASSERT_TRUE(test::eventually([&] { return !fileManager.showItemsCalls().isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(fileManager.showItemsCalls().first().uris, QStringList{QUrl::fromLocalFile(data.path(u"pellox"_s)).toString()});
}

} // namespace
