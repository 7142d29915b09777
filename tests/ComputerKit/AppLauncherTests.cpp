/*
 * Covers how an application name becomes a program to start: desktop entries are collected from
 * data folders, matched by name, id or command, and their Exec line is split into arguments. The
 * folders are temporary, so the applications installed on the machine play no part. The last test
 * goes through DesktopSession to show that a name without a desktop entry starts nothing.
 */
#include "ComputerKit/AppLauncher.h"
#include "ComputerKit/DesktopSession.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// The German name and the second group are decoys: a reader that mixes up localized keys or groups
// would pick up Anders, Other or /bin/false. The extra lines go before that group, so they belong
// to the main entry.
QByteArray entry(const QByteArray &name, const QByteArray &exec, const QByteArray &extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nName[de]=Anders\nExec=" + exec + "\n" + extra
         + "\n[Desktop Action other]\nName=Other\nExec=/bin/false\n";
}

TEST(AppLauncher, FindsAnEntryByNameIdOrCommand)
{
    TempWorkspace ws;
    ws.write(u"user/applications/org.example.Writer.desktop"_s,
             entry("Example Writer", "\"/opt/example writer/bin/writer\" --new-window %U", "StartupWMClass=ExWriter"));
    // It has the same id as the user's entry. The user folder is passed first to entries(), so
    // that one wins.
    ws.write(u"system/applications/org.example.Writer.desktop"_s, entry("Shadowed", "/bin/true"));
    // A subfolder becomes part of the id, with a dash for the slash: kde/viewer.desktop is
    // kde-viewer.
    ws.write(u"system/applications/kde/viewer.desktop"_s, entry("Viewer", "viewer-bin %f"));
    ws.write(u"system/applications/hidden.desktop"_s, entry("Hidden App", "/bin/true", "Hidden=true"));
    ws.write(u"system/applications/link.desktop"_s, "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n");
    const QList<AppLauncher::DesktopEntry> all = AppLauncher::entries({ws.path(u"user"_s), ws.path(u"system"_s)});

    // Five files leave two entries: the shadowed, the hidden and the link entry drop out.
    ASSERT_EQ(all.size(), 2);
    const std::vector<std::pair<QString, QString>> found = {
        {u"example writer"_s, u"org.example.Writer"_s},
        {u"org.example.writer"_s, u"org.example.Writer"_s},
        {u"Writer"_s, u"org.example.Writer"_s},     // the last part of a reverse-domain id
        {u"viewer-bin"_s, u"kde-viewer"_s},         // the program the entry runs
        {u"kde-viewer"_s, u"kde-viewer"_s},
    };
    for (const auto &[name, id] : found) {
        SCOPED_TRACE(name.toStdString());
        const auto match = AppLauncher::find(name, all);
        ASSERT_TRUE(match);
        EXPECT_EQ(match->id, id);
    }
    const auto writer = AppLauncher::find(u"Example Writer"_s, all);
    EXPECT_EQ(writer->windowClass, u"ExWriter"_s);
    // The quoted path keeps its space and stays one argument, and %U disappears since no URL is
    // passed.
    EXPECT_EQ(AppLauncher::commandLine(writer->exec),
              (QStringList{u"/opt/example writer/bin/writer"_s, u"--new-window"_s}));
    // The empty name must match nothing, although it is contained in every name.
    for (const QString &missing : {u"Hidden App"_s, u"Shadowed"_s, u"Link"_s, u""_s, u"Anders"_s})
        EXPECT_FALSE(AppLauncher::find(missing, all)) << missing.toStdString();
}

TEST(AppLauncher, CommandLinesDropFieldCodes)
{
    // The field codes %F and %i vanish without leaving empty arguments, %% turns into one percent
    // sign, and an escaped quote inside quotes stays as text.
    EXPECT_EQ(AppLauncher::commandLine(u"app %F --title \"a \\\"b\\\" c\" 100%% %i"_s),
              (QStringList{u"app"_s, u"--title"_s, u"a \"b\" c"_s, u"100%"_s}));
    // An unclosed quote or a blank line gives no command at all, not a partial one.
    EXPECT_EQ(AppLauncher::commandLine(u"app \"unterminated"_s), std::nullopt);
    EXPECT_EQ(AppLauncher::commandLine(u"  "_s), std::nullopt);
}

// A name that only a program on the search path carries is not an application:
// nothing is run.
TEST(AppLauncher, OpenAppNeverRunsAProgramFromTheSearchPath)
{
    TempWorkspace ws;
    const QString marker = ws.path(u"ran"_s);
    const QString program = ws.write(u"bin/pellox-probe-app"_s, "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n");
    // Without the execute bit the program could not be started in any case, and the missing marker
    // would prove nothing.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ws.mkdir(u"data/applications"_s);
    // The folder is put in front of the old PATH and does not replace it, so the script would
    // still find touch if it ran.
    const ScopedEnv path("PATH", QFile::encodeName(ws.path(u"bin"_s)) + ":" + qgetenv("PATH"));
    const ScopedEnv dataHome("XDG_DATA_HOME", QFile::encodeName(ws.path(u"data"_s)));
    const ScopedEnv dataDirs("XDG_DATA_DIRS", QFile::encodeName(ws.path(u"data"_s)));

    DesktopSession session;
    const ActionResult result = runTask(session.openApp(u"pellox-probe-app"_s));
    EXPECT_EQ(result.error, u"no application called “pellox-probe-app” is installed (no desktop entry has that name, "
                            "id or command)"_s);
    // The message alone does not show that nothing ran; the absent marker file does.
    EXPECT_FALSE(QFileInfo::exists(marker));
}

} // namespace
