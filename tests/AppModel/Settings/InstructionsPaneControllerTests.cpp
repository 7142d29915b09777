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

// The file changes while the pane is open (the Preferences pane's apply
// tells the pane; another program's write reaches it through the folder's
// watch): the editor follows it unless it holds an unsaved edit, and then the
// user's answer decides what the next Save writes.
TEST(InstructionsPane, TheEditorFollowsTheFileAndAnUnsavedEditIsAskedAbout)
{
    enum class Writer { apply, otherProgram };
    enum class Answer { none, keepEdit, takeFile };
    struct Case {
        const char *name;
        Writer writer;
        bool edited;
        Answer answer;
        QString editorAfter;   // what the editor shows once answered
        QByteArray savedAfter; // what Save then writes
    };
    const QString applied = u"<!-- block -->\n\nmine\n"_s;
    const QList<Case> cases = {
        {"apply, nothing edited: the editor follows", Writer::apply, false, Answer::none, applied,
         "<!-- block -->\n\nmine\n"},
        {"another program, nothing edited: the editor follows", Writer::otherProgram, false, Answer::none, applied,
         "<!-- block -->\n\nmine\n"},
        {"apply over an edit, the edit kept", Writer::apply, true, Answer::keepEdit, u"mine, edited\n"_s,
         "mine, edited\n"},
        {"apply over an edit, the file's text taken", Writer::apply, true, Answer::takeFile, applied,
         "<!-- block -->\n\nmine\n"},
        {"another program over an edit, the file's text taken", Writer::otherProgram, true, Answer::takeFile, applied,
         "<!-- block -->\n\nmine\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempWorkspace data;
        const QString path = data.write(u"pellox/AGENTS.md"_s, "mine\n");
        InstructionsPaneController pane(path);
        QSignalSpy replaced(&pane, &InstructionsPaneController::textReplaced);
        if (c.edited)
            pane.setGlobalInstructions(u"mine, edited\n"_s);
        EXPECT_EQ(pane.hasUnsavedEdit(), c.edited);

        data.write(u"pellox/AGENTS.md"_s, applied.toUtf8());
        if (c.writer == Writer::apply)
            pane.showWrittenText(applied);
        // Another program's write may be seen half done first: wait for the whole text.
        const auto reached = [&] {
            return c.edited ? pane.changedUnderEdit() == applied : pane.globalInstructions() == applied;
        };
        ASSERT_TRUE(QTest::qWaitFor(reached, 10000)) << "the change never reached the pane";
        if (c.edited) {
            EXPECT_EQ(pane.changedUnderEdit(), applied);
            EXPECT_EQ(pane.globalInstructions(), u"mine, edited\n"_s) << "an edit is never replaced unasked";
            EXPECT_TRUE(replaced.isEmpty());
            if (c.answer == Answer::keepEdit)
                pane.keepEdit();
            else
                pane.takeFileText();
            EXPECT_FALSE(pane.changedUnderEdit());
        }
        EXPECT_EQ(pane.globalInstructions(), c.editorAfter);
        EXPECT_EQ(pane.hasUnsavedEdit(), c.answer == Answer::keepEdit);
        pane.save();
        EXPECT_EQ(bytesOf(path), c.savedAfter);
        EXPECT_FALSE(pane.hasUnsavedEdit());
    }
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
