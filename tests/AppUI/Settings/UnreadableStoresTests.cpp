// Each pane over a stored file that cannot be read shows it as unreadable
// with the reason (credentials, integrations, MCP servers, skills,
// sub-agents), and the boards panel over a folder that a plain file has
// replaced says so, in both schemes; saved for a person to look at under
// build/dev/screenshots/unreadable-stores/.
#include "AgentCore/SkillCatalog.h"
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Connections/MCPCoordinator.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Settings/SubagentsPaneController.h"
#include "AppUI/Boards/BoardsSidebarList.h"
#include "AppUI/Connections/CredentialsView.h"
#include "AppUI/Connections/IntegrationsView.h"
#include "AppUI/Connections/MCPServersView.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Settings/SubagentsPane.h"
#include "AppUI/Sidebar/Banners.h"
#include "AppUI/Sidebar/SkillsPanel.h"
#include "BoardKit/BoardStore.h"
#include "CredentialKit/CredentialStore.h"
#include "MCPKit/MCPConfigStore.h"
#include "MCPKit/MCPPaths.h"
#include "support/CapturedMessages.h"
#include "support/Deadlines.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/StoredShapes.h"
#include "support/TempWorkspace.h"
#include "support/app/BoardsFixture.h"
#include "support/app/Screenshots.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <functional>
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

// The file at `path` as it stands: its bytes for a regular file, its kind
// otherwise (opening a FIFO or following a link to a device would wait or
// read without end).
QByteArray standing(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return "link to " + QFile::encodeName(info.symLinkTarget());
    if (!info.isFile())
        return info.exists() ? "not a regular file" : "missing";
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("cannot be read");
}

// The stored shapes a Markdown definition file can take in a folder and still
// be listed as a file, each with words its row's reason says for a skill and
// for a sub-agent.
struct MarkdownShape {
    StoredShape shape;
    const char *file;
    QString skillSays;
    QString agentSays;
};
const QList<MarkdownShape> kMarkdownShapes{
    {StoredShape::invalidUtf8, "encoding.md", u"not valid UTF-8"_s, u"not valid UTF-8"_s},
    {StoredShape::oversized, "large.md", u"read up to 256 KB"_s, u"larger than 262144 bytes"_s},
    {StoredShape::fifo, "pipe.md", u"not a regular file"_s, u"not a regular file"_s},
    {StoredShape::linkToDevice, "device.md", u"not a regular file"_s, u"not a regular file"_s},
};
constexpr qint64 kMarkdownCap = 256 * 1024;
const QByteArray kDefinitionText = "---\nname: broken\ndescription: \"Checks the change\"\n---\nCheck it.\n";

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

// An entry of the credentials list of the wrong types is shown as unreadable
// with why beside the credentials that read, and the file keeps it as it was
// stored, through the showing and through an edit of another credential.
TEST(UnreadableStores, TheCredentialsPaneShowsAnEntryOfTheWrongTypesAsUnreadableAndKeepsIt)
{
    TempWorkspace home;
    ScopedEnv dataHome("XDG_DATA_HOME", home.root().toUtf8());
    const QString path = home.path(u"pellox/credentials/credentials.json"_s);
    const QByteArray good = R"({"name": "api", "inject": {"kind": "header", "name": "Authorization",
        "valueTemplate": "Bearer {secret}"}, "endpoints": []})";
    const QByteArray wrongInject = R"({"name": "github", "inject": 42, "endpoints": []})";
    const QByteArray wrongName = R"({"name": 7, "inject": {"kind": "header", "name": "Authorization",
        "valueTemplate": "Bearer {secret}"}, "endpoints": []})";
    const QByteArray stored = "{\"version\": 1, \"credentials\": [" + good + ", " + wrongInject + ", " + wrongName
        + "], \"integrations\": []}";
    writeFile(path, stored);
    for (const auto &[scheme, schemeName] : kSchemes) {
        CredentialsView credentials;
        shoot(credentials, scheme, u"credentials-entry-"_s + schemeName,
              [&] {
                  return shown(credentials, u"credentials.unreadable.2"_s) && shown(credentials, u"credentials.row.api"_s);
              });
        const QStringList github = rowTexts(credentials, u"credentials.unreadable.2"_s);
        EXPECT_EQ(github.at(0), u"github"_s);
        EXPECT_EQ(github.at(1), u"⚠︎ Can't be read"_s);
        EXPECT_EQ(github.at(2).toStdString(),
                  (u"Entry 2 of "_s + path + u" cannot be read (injection rule: expected an object). It is "
                                             u"kept in the file as it is"_s)
                      .toStdString());
        const QStringList unnamed = rowTexts(credentials, u"credentials.unreadable.3"_s);
        EXPECT_EQ(unnamed.at(0), u"Entry 3"_s);
        EXPECT_TRUE(unnamed.at(2).contains(u"\"name\""_s)) << unnamed.at(2).toStdString();
        EXPECT_EQ(credentials.findChild<QWidget *>(u"credentials.unreadable"_s), nullptr)
            << "the whole file said unreadable";
    }
    EXPECT_EQ(standing(path), stored);

    // An edit of another credential keeps both entries as they were stored.
    CredentialStore(path).upsert(Credential{.name = u"db"_s,
                                            .secretSource = {},
                                            .description = {},
                                            .inject = InjectionRule::bearer(u"Authorization"_s),
                                            .endpoints = {}});
    CredentialStore(path).remove(u"api"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray rows = QJsonDocument::fromJson(file.readAll()).object().value(u"credentials"_s).toArray();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows.contains(QJsonDocument::fromJson(wrongInject).object()));
    EXPECT_TRUE(rows.contains(QJsonDocument::fromJson(wrongName).object()));
    QStringList names;
    for (const QJsonValue &row : rows)
        names << row.toObject().value(u"name"_s).toString();
    EXPECT_TRUE(names.contains(u"db"_s));
    EXPECT_FALSE(names.contains(u"api"_s));
}

TEST(UnreadableStores, TheIntegrationsPaneShowsAnEntryOfTheWrongTypesAsUnreadableAndKeepsIt)
{
    TempWorkspace home;
    ScopedEnv dataHome("XDG_DATA_HOME", home.root().toUtf8());
    const QString path = home.path(u"pellox/credentials/credentials.json"_s);
    // Compact, with sorted keys: as the file writes an element back.
    const QByteArray wrongFields = R"({"fields":{"port":5432},"name":"orders","typeID":"postgres"})";
    const QByteArray wrongName = R"({"fields":{},"name":7,"typeID":"postgres"})";
    const QByteArray stored = R"({"version": 1, "credentials": [], "integrations": [
        {"typeID": "postgres", "name": "warehouse", "fields": {"host": "db.example.com"}}, )"
        + wrongFields + ", " + wrongName + ", " + R"({"typeID": "postgres", "name": "reports"}]})";
    writeFile(path, stored);
    for (const auto &[scheme, schemeName] : kSchemes) {
        IntegrationsView integrations;
        shoot(integrations, scheme, u"integrations-entry-"_s + schemeName, [&] {
            return shown(integrations, u"integrations.unreadable.3"_s)
                && shown(integrations, u"integrations.instance.warehouse"_s);
        });
        const QStringList orders = rowTexts(integrations, u"integrations.unreadable.2"_s);
        EXPECT_EQ(orders.at(0), u"orders"_s);
        EXPECT_EQ(orders.at(1), u"⚠︎ Can't be read"_s);
        EXPECT_TRUE(orders.at(2).startsWith(u"Entry 2 of "_s + path + u" cannot be read ("_s)) << orders.at(2).toStdString();
        EXPECT_TRUE(orders.at(2).contains(u"\"fields\""_s)) << orders.at(2).toStdString();
        EXPECT_TRUE(orders.at(2).endsWith(u"). It is kept in the file as it is"_s)) << orders.at(2).toStdString();
        const QStringList unnamed = rowTexts(integrations, u"integrations.unreadable.3"_s);
        EXPECT_EQ(unnamed.at(0), u"Entry 3"_s);
        EXPECT_TRUE(unnamed.at(2).contains(u"\"name\""_s)) << unnamed.at(2).toStdString();
        EXPECT_EQ(integrations.findChild<QWidget *>(u"integrations.unreadable"_s), nullptr)
            << "the whole file said unreadable";
    }
    EXPECT_EQ(standing(path), stored);

    // Deleting another instance from the pane keeps both entries as stored,
    // byte for byte, in their places.
    IntegrationsView integrations;
    integrations.resize(460, 760);
    integrations.show();
    ASSERT_TRUE(eventually([&] { return shown(integrations, u"integrations.instance.reports"_s); }));
    auto *remove = integrations.findChild<QAbstractButton *>(u"integrations.instance.reports.delete"_s);
    ASSERT_NE(remove, nullptr);
    remove->click();
    const auto storedRows = [&] {
        return QJsonDocument::fromJson(standing(path)).object().value(u"integrations"_s).toArray();
    };
    ASSERT_TRUE(eventually([&] { return storedRows().size() == 3; }));
    const QJsonArray rows = storedRows();
    EXPECT_EQ(QJsonDocument(rows.at(1).toObject()).toJson(QJsonDocument::Compact), wrongFields);
    EXPECT_EQ(QJsonDocument(rows.at(2).toObject()).toJson(QJsonDocument::Compact), wrongName);
    EXPECT_EQ(rows.at(0).toObject().value(u"name"_s).toString(), u"warehouse"_s);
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

// The servers file's folder, or the folder above it, replaced by what is no
// folder: the pane says nothing will be saved, and stops once it is a folder.
TEST(UnreadableStores, TheMCPPaneSaysWhenItsFolderCannotHoldTheServersFile)
{
    const struct {
        const char *what;
        // Replaces a folder of `data` (the data home's "pellox") and gives the
        // banner's reason.
        std::function<QString(const QString &data)> place;
        QString undo;
    } cases[] = {
        {"a plain file in place of the mcp folder",
         [](const QString &data) {
             writeFile(data + u"/mcp"_s, "not a folder");
             return data + u"/mcp is not a folder"_s;
         },
         u"/mcp"_s},
        {"a link to a plain file in place of the mcp folder",
         [](const QString &data) {
             writeFile(data + u"/elsewhere.txt"_s, "not a folder");
             EXPECT_TRUE(QFile::link(data + u"/elsewhere.txt"_s, data + u"/mcp"_s));
             return data + u"/mcp is not a folder"_s;
         },
         u"/mcp"_s},
        {"a plain file in place of the folder above it",
         [](const QString &data) {
             writeFile(data, "not a folder");
             return u"cannot create the folder "_s + data + u"/mcp"_s;
         },
         QString()},
    };
    for (const auto &shape : cases) {
        SCOPED_TRACE(shape.what);
        TempWorkspace home;
        ScopedEnv dataHome("XDG_DATA_HOME", home.root().toUtf8());
        const QString data = home.path(u"pellox"_s);
        ASSERT_TRUE(QDir().mkpath(data));
        if (shape.undo.isEmpty())
            ASSERT_TRUE(QDir(data).removeRecursively());
        const QString reason = shape.place(data);
        MCPCoordinator coordinator(MCPConfigStore::defaultPath(), MCPPaths::extensionsRoot());
        for (const auto &[scheme, schemeName] : kSchemes) {
            MCPServersView pane(coordinator);
            auto *banner = pane.findChild<FolderProblemBanner *>(u"mcpFolderBanner"_s);
            ASSERT_NE(banner, nullptr);
            shoot(pane, scheme, u"mcp-folder-"_s + schemeName, [&] { return banner->isVisible(); });
            QString sentence = reason;
            sentence[0] = sentence[0].toUpper();
            EXPECT_EQ(banner->text().toStdString(),
                      (sentence + u". Nothing will be saved there until it is a folder you can write to."_s)
                          .toStdString());
        }
        const QString standing = data + shape.undo;
        ASSERT_TRUE(QFile::remove(standing));
        ASSERT_TRUE(QDir().mkpath(standing));
        MCPServersView pane(coordinator);
        pane.show();
        auto *banner = pane.findChild<FolderProblemBanner *>(u"mcpFolderBanner"_s);
        EXPECT_TRUE(eventually([&] { return !banner->isVisible(); })) << "still said once it is a folder";
        runTask(coordinator.shutdown());
    }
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

TEST(UnreadableStores, TheSkillsPanelListsEachSkillFileThatCannotBeReadWithWhyAndOffersNone)
{
    TempWorkspace home;
    ScopedEnv dataHome("XDG_DATA_HOME", home.root().toUtf8());
    TempWorkspace workspace;
    const QString skills = SkillCatalog::globalSkillsDirectory();
    writeFile(skills + u"/engineering/review.md"_s,
              "---\nname: review\ndescription: Reviews a change\ncategory: Engineering\n---\nReview it.\n");
    QHash<QString, QByteArray> before;
    for (const MarkdownShape &shape : kMarkdownShapes) {
        const QString path = skills + u'/' + QString::fromLatin1(shape.file);
        placeShape(path, shape.shape, SkillCatalog::maxSkillFileBytes, kDefinitionText);
        before.insert(path, standing(path));
    }
    AgentViewModel model{QUrl::fromLocalFile(workspace.root()), std::nullopt, std::nullopt, nullptr};
    model.refreshSubagents();
    ASSERT_TRUE(eventually([&] { return !model.isRefreshingCatalogs(); }));
    for (const auto &[scheme, schemeName] : kSchemes) {
        QWidget window;
        auto *panel = new SkillsPanel(model, &window);
        panel->setGeometry(0, 0, 460, 760);
        const QString first = u"skillUnreadable:"_s + skills + u'/' + QString::fromLatin1(kMarkdownShapes.first().file);
        shoot(window, scheme, u"skills-"_s + schemeName, [&] { return shown(window, first); });
        EXPECT_TRUE(shown(window, u"skillRow:review"_s)) << "the skill that reads is still listed";
        EXPECT_EQ(window.findChild<QWidget *>(u"skillsEmptyState"_s), nullptr);
        for (const MarkdownShape &shape : kMarkdownShapes) {
            const QString path = skills + u'/' + QString::fromLatin1(shape.file);
            const QString name = u"skillUnreadable:"_s + path;
            const QStringList texts = rowTexts(window, name);
            EXPECT_EQ(texts.at(0), QString::fromLatin1(shape.file)) << nameOf(shape.shape);
            EXPECT_EQ(texts.at(1), u"⚠︎ Can't be read"_s) << nameOf(shape.shape);
            EXPECT_TRUE(texts.at(2).contains(path) && texts.at(2).contains(shape.skillSays))
                << nameOf(shape.shape) << ": " << texts.at(2).toStdString();
            const auto *row = window.findChild<QWidget *>(name);
            ASSERT_NE(row, nullptr);
            EXPECT_TRUE(row->toolTip().startsWith(u"Can't be read: "_s)) << row->toolTip().toStdString();
            EXPECT_TRUE(row->findChildren<QAbstractButton *>().isEmpty()) << "an unreadable skill can be attached";
        }
    }
    QStringList offered;
    for (const SkillDefinition &skill : model.availableSkills())
        offered << skill.name;
    EXPECT_EQ(offered, QStringList{u"review"_s});
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(standing(it.key()), it.value()) << it.key().toStdString();
}

TEST(UnreadableStores, TheSubagentsPaneListsEachDefinitionThatCannotBeReadWithWhy)
{
    TempWorkspace home;
    TempWorkspace elsewhere;
    const QString global = home.mkdir(u"agents"_s);
    writeFile(global + u"/reviewer.md"_s, "---\nname: reviewer\ndescription: Reviews\n---\nReview the change.\n");
    QHash<QString, QByteArray> before;
    for (const MarkdownShape &shape : kMarkdownShapes) {
        const QString path = global + u'/' + QString::fromLatin1(shape.file);
        placeShape(path, shape.shape, kMarkdownCap, kDefinitionText);
        before.insert(path, standing(path));
    }
    // In the workspace's folder, a link leading out of the workspace.
    const QString outside = elsewhere.write(u"outside.md"_s, "---\nname: outside\n---\nFrom elsewhere.\n");
    const QString project = home.mkdir(u"workspace/.pellox/agents"_s);
    ASSERT_TRUE(QFile::link(outside, project + u"/outside.md"_s));

    SubagentsPaneController controller(QUrl::fromLocalFile(home.path(u"workspace"_s)), global);
    controller.reloadSubagents();
    for (const auto &[scheme, schemeName] : kSchemes) {
        SubagentsPane pane(controller);
        const QString first = u"subagents.unreadable."_s + QString::fromLatin1(kMarkdownShapes.first().file);
        shoot(pane, scheme, u"subagents-"_s + schemeName,
              [&] { return shown(pane, first) && shown(pane, u"subagents.unreadable.outside.md"_s); });
        EXPECT_TRUE(shown(pane, u"subagents.row.reviewer"_s)) << "the definition that reads is still listed";
        for (const MarkdownShape &shape : kMarkdownShapes) {
            const QString path = global + u'/' + QString::fromLatin1(shape.file);
            const QStringList texts = rowTexts(pane, u"subagents.unreadable."_s + QString::fromLatin1(shape.file));
            EXPECT_EQ(texts.at(0), QString::fromLatin1(shape.file)) << nameOf(shape.shape);
            EXPECT_EQ(texts.at(1), u"⚠︎ Can't be read"_s) << nameOf(shape.shape);
            EXPECT_TRUE(texts.at(2).contains(path) && texts.at(2).contains(shape.agentSays))
                << nameOf(shape.shape) << ": " << texts.at(2).toStdString();
        }
        const QStringList outsideTexts = rowTexts(pane, u"subagents.unreadable.outside.md"_s);
        EXPECT_TRUE(outsideTexts.at(2).contains(u"leads outside the workspace"_s)) << outsideTexts.at(2).toStdString();
        const auto *projectBlock = pane.findChild<QWidget *>(u"subagents.project"_s);
        ASSERT_NE(projectBlock, nullptr);
        EXPECT_TRUE(projectBlock->isVisible()) << "a workspace folder of unreadable files only is hidden";
    }
    QStringList names;
    for (const SubagentDefinition &definition : controller.subagents())
        names << definition.name;
    EXPECT_EQ(names, QStringList{u"reviewer"_s});
    EXPECT_TRUE(controller.projectSubagents().isEmpty());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(standing(it.key()), it.value()) << it.key().toStdString();
}

// A definition file that reads but holds no sub-agent (nothing at all, a
// header of no fields and no instructions) is shown in the sub-agents pane
// with why, and the session's own scan, which offers sub-agents to the
// model, leaves it out with the same reason in the log.
TEST(UnreadableStores, ADefinitionThatReadsAsNoSubagentIsShownWithWhyAndLoggedByTheSession)
{
    TempWorkspace home;
    ScopedEnv dataHome("XDG_DATA_HOME", home.root().toUtf8());
    TempWorkspace workspace;
    const QString global = SubagentCatalog::globalAgentsDirectory();
    writeFile(global + u"/reviewer.md"_s, "---\nname: reviewer\ndescription: Reviews\n---\nReview the change.\n");
    const struct {
        const char *file;
        QByteArray text;
        bool inWorkspace;
    } cases[] = {
        {"empty.md", "", false},
        {"blank.md", "  \n\t\n\n", false},
        {"commented.md", "---\n# name: lost\n---\n\n", false},
        {"no-fields.md", "---\njust words, no key\n---\n", false},
        {"fences.md", "---\n---\n", true},
    };
    QHash<QString, QByteArray> before;
    for (const auto &shape : cases) {
        const QString folder =
            shape.inWorkspace ? SubagentCatalog::projectAgentsDirectory(workspace.root()) : global;
        const QString path = folder + u'/' + QString::fromLatin1(shape.file);
        writeFile(path, shape.text);
        before.insert(path, shape.text);
    }
    const auto reasonFor = [](const QString &path) {
        return path + u" holds no sub-agent definition: neither header fields nor instructions"_s;
    };

    {
        CapturedMessages log;
        AgentViewModel model{QUrl::fromLocalFile(workspace.root()), std::nullopt, std::nullopt, nullptr};
        model.refreshSubagents();
        ASSERT_TRUE(eventually([&] { return !model.isRefreshingCatalogs(); }));
        QStringList offered;
        for (const SubagentDefinition &definition : model.availableSubagents())
            offered << definition.name;
        EXPECT_EQ(offered, QStringList{u"reviewer"_s});
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_TRUE(log.mention(reasonFor(it.key()))) << "left out unsaid: " << it.key().toStdString();
    }

    SubagentsPaneController controller(QUrl::fromLocalFile(workspace.root()), global);
    controller.reloadSubagents();
    for (const auto &[scheme, schemeName] : kSchemes) {
        SubagentsPane pane(controller);
        shoot(pane, scheme, u"subagents-no-definition-"_s + schemeName,
              [&] {
                  return shown(pane, u"subagents.unreadable.empty.md"_s) && shown(pane, u"subagents.unreadable.fences.md"_s);
              });
        EXPECT_TRUE(shown(pane, u"subagents.row.reviewer"_s));
        for (const auto &shape : cases) {
            SCOPED_TRACE(shape.file);
            const QString path = (shape.inWorkspace ? SubagentCatalog::projectAgentsDirectory(workspace.root()) : global)
                + u'/' + QString::fromLatin1(shape.file);
            const QStringList texts = rowTexts(pane, u"subagents.unreadable."_s + QString::fromLatin1(shape.file));
            EXPECT_EQ(texts.at(0), QString::fromLatin1(shape.file));
            EXPECT_EQ(texts.at(1), u"⚠︎ Can't be read"_s);
            EXPECT_EQ(texts.at(2), reasonFor(path));
        }
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(standing(it.key()), it.value()) << it.key().toStdString();
}
