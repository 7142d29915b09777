// Each pane over a stored file that cannot be read shows it as unreadable
// with the reason, and the boards panel over a folder that a plain file has
// replaced says so, in both schemes; saved for a person to look at under
// build/dev/screenshots/unreadable-stores/.
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Connections/MCPCoordinator.h"
#include "AppUI/Boards/BoardsSidebarList.h"
#include "AppUI/Connections/CredentialsView.h"
#include "AppUI/Connections/IntegrationsView.h"
#include "AppUI/Connections/MCPServersView.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Sidebar/Banners.h"
#include "BoardKit/BoardStore.h"
#include "MCPKit/MCPPaths.h"
#include "support/Deadlines.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"
#include "support/app/BoardsFixture.h"
#include "support/app/Screenshots.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

const QList<std::pair<ColorScheme, QString>> kSchemes{{ColorScheme::light, u"light"_s}, {ColorScheme::dark, u"dark"_s}};

// Shows `widget` in `scheme`, waits until `ready` holds, and saves it.
void shoot(QWidget &widget, ColorScheme scheme, const QString &name, const std::function<bool()> &ready)
{
    Kit::applyScheme(&widget, scheme);
    widget.resize(460, 760);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget, scaledMs(5000)));
    ASSERT_TRUE(eventually(ready)) << name.toStdString();
    EXPECT_FALSE(saveScreenshot(widget, u"unreadable-stores/"_s + name).isEmpty());
}

// The texts of the unreadable row named `name` under `root`: its file's name,
// its state and its reason.
QStringList rowTexts(const QWidget &root, const QString &name)
{
    QStringList texts;
    for (const QString &part : {u".name"_s, u".state"_s, u".reason"_s}) {
        const auto *label = root.findChild<QLabel *>(name + part);
        texts << (label ? label->text() : QString());
    }
    return texts;
}

// Whether the child named `name` is on screen (a row added to a shown
// layout appears one event-loop turn later).
bool shown(const QWidget &root, const QString &name)
{
    const auto *child = root.findChild<QWidget *>(name);
    return child && child->isVisible();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(UnreadableStores, TheCredentialsAndIntegrationsPanesShowATruncatedFileAsUnreadable)
{
    TempWorkspace home;
    ScopedEnv dataHome("XDG_DATA_HOME", home.root().toUtf8());
    const QString path = home.path(u"pellox/credentials/credentials.json"_s);
    const QByteArray truncated = R"({"credentials":[{"name":"api","inj)";
    writeFile(path, truncated);
    for (const auto &[scheme, schemeName] : kSchemes) {
        CredentialsView credentials;
        shoot(credentials, scheme, u"credentials-"_s + schemeName,
              [&] { return shown(credentials, u"credentials.unreadable"_s); });
        const QStringList texts = rowTexts(credentials, u"credentials.unreadable"_s);
        EXPECT_EQ(texts.at(0), u"credentials.json"_s);
        EXPECT_EQ(texts.at(1), u"⚠︎ Can't be read"_s);
        EXPECT_TRUE(texts.at(2).contains(path)) << texts.at(2).toStdString();
        EXPECT_EQ(credentials.findChild<QWidget *>(u"credentials.none"_s), nullptr) << "shown as having none";

        IntegrationsView integrations;
        shoot(integrations, scheme, u"integrations-"_s + schemeName,
              [&] { return shown(integrations, u"integrations.unreadable"_s); });
        EXPECT_EQ(rowTexts(integrations, u"integrations.unreadable"_s).at(1), u"⚠︎ Can't be read"_s);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), truncated);
}

TEST(UnreadableStores, TheMCPPaneShowsATruncatedServersFileAsUnreadable)
{
    TempWorkspace home;
    ScopedEnv dataHome("XDG_DATA_HOME", home.root().toUtf8());
    const QString path = home.path(u"pellox/mcp/servers.json"_s);
    writeFile(path, R"([{"id":"files","name":"Files","comm)");
    MCPCoordinator coordinator(path, MCPPaths::extensionsRoot());
    for (const auto &[scheme, schemeName] : kSchemes) {
        MCPServersView pane(coordinator);
        shoot(pane, scheme, u"mcp-"_s + schemeName,
              [&] { return shown(pane, u"mcp.unreadable"_s); });
        const QStringList texts = rowTexts(pane, u"mcp.unreadable"_s);
        EXPECT_EQ(texts.at(0), u"servers.json"_s);
        EXPECT_EQ(texts.at(1), u"⚠︎ Can't be read"_s);
        EXPECT_TRUE(texts.at(2).contains(path)) << texts.at(2).toStdString();
        const auto *none = pane.findChild<QWidget *>(u"mcp.none"_s);
        ASSERT_NE(none, nullptr);
        EXPECT_FALSE(none->isVisible()) << "\"No MCP servers yet.\" over an unreadable file";
    }
    runTask(coordinator.shutdown());
}

TEST(UnreadableStores, TheBoardsPanelListsAnUndecodableBoardAndSaysWhenItsFolderIsAPlainFile)
{
    for (const auto &[scheme, schemeName] : kSchemes) {
        BoardsFixture f;
        f.stored(boardWithColumns(u"Launch plan"_s, {u"Todo"_s}));
        const PersistedBoard broken = f.stored(boardWithColumns(u"Quarterly review"_s, {u"Todo"_s}));
        f.folder.write(broken.id.toString(QUuid::WithoutBraces).toUpper() + u".json"_s, "{ \"id\": ");
        BoardsViewModel &boards = f.start();
        {
            BoardsSidebarList panel(boards);
            auto *rows = panel.findChild<QListView *>(u"boardRows"_s);
            ASSERT_NE(rows, nullptr);
            shoot(panel, scheme, u"boards-"_s + schemeName, [&] { return rows->model()->rowCount() == 2; });
            const QModelIndex last = rows->model()->index(1, 0);
            EXPECT_EQ(last.data(Qt::DisplayRole).toString(), u"Quarterly review"_s);
            EXPECT_TRUE(last.data(Qt::ToolTipRole).toString().startsWith(u"Can't be read: "_s));
            // Clicking it opens nothing.
            bool opened = false;
            QObject::connect(&panel, &BoardsSidebarList::boardSelected, [&] { opened = true; });
            QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(last).center());
            EXPECT_FALSE(opened);
        }

        const QString folder = f.folder.root();
        ASSERT_TRUE(QDir(folder).removeRecursively());
        writeFile(folder, "not a folder");
        runTask(boards.load());
        {
            BoardsSidebarList panel(boards);
            auto *banner = panel.findChild<FolderProblemBanner *>(u"boardsFolderBanner"_s);
            ASSERT_NE(banner, nullptr);
            shoot(panel, scheme, u"boards-folder-"_s + schemeName, [&] { return banner->isVisible(); });
            EXPECT_EQ(banner->text(),
                      folder + u" is not a folder. Nothing will be saved there until it is a folder you can write to."_s);
        }
        ASSERT_TRUE(QFile::remove(folder));
        ASSERT_TRUE(QDir().mkpath(folder));
    }
}
