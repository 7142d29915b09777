// The settings window's tab table and the frame's reactions, headless.
#include "AppModel/Settings/GeneralPaneController.h"
#include "AppModel/Settings/ModelsPaneController.h"
#include "AppModel/Settings/SettingsTab.h"
#include "AppModel/Settings/SettingsViewModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "support/Deadlines.h"
#include "support/ScopedEnv.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
namespace SD = pellox::SessionDefaults;

namespace {

TEST(SettingsTabTable, EveryTabInOrderWithTitleSymbolAndTint)
{
    struct Row {
        QString id, title, symbol;
        ColorRole tint;
    };
    // The rows stand in the order in which the tabs are listed, and the loop compares by position,
    // so moving a tab fails here even if its texts are right.
    const QList<Row> expected = {
        {u"general"_s, u"General"_s, u"gearshape.fill"_s, ColorRole::gray},
        {u"models"_s, u"Models"_s, u"cpu.fill"_s, ColorRole::indigo},
        {u"account"_s, u"Account"_s, u"person.crop.circle.fill"_s, ColorRole::mint},
        {u"preferences"_s, u"Preferences"_s, u"slider.horizontal.3"_s, ColorRole::blue},
        {u"instructions"_s, u"Instructions"_s, u"doc.text.fill"_s, ColorRole::orange},
        {u"skills"_s, u"Skills"_s, u"book.fill"_s, ColorRole::green},
        {u"subagents"_s, u"Sub-agents"_s, u"wand.and.stars"_s, ColorRole::pink},
        {u"mcp"_s, u"MCP Servers"_s, u"puzzlepiece.extension.fill"_s, ColorRole::teal},
        {u"credentials"_s, u"Credentials"_s, u"key.fill"_s, ColorRole::yellow},
        {u"integrations"_s, u"Integrations"_s, u"puzzlepiece.extension"_s, ColorRole::blue},
        {u"dependencies"_s, u"Dependencies"_s, u"shippingbox.fill"_s, ColorRole::brown},
    };
    // An ASSERT, because the loop below indexes allCases() by the length of this table.
    ASSERT_EQ(SettingsTabs::allCases().size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const SettingsTab tab = SettingsTabs::allCases()[i];
        EXPECT_EQ(SettingsTabs::id(tab), expected[i].id);
        EXPECT_EQ(SettingsTabs::title(tab), expected[i].title);
        EXPECT_EQ(SettingsTabs::symbol(tab), expected[i].symbol);
        EXPECT_EQ(SettingsTabs::tint(tab), expected[i].tint) << expected[i].id.toStdString();
        // The id must lead back to the same tab, so id() and settingsTabFromRawValue() have to
        // change together.
        EXPECT_EQ(settingsTabFromRawValue(expected[i].id), tab);
    }
    // The match is exact: an empty text, a capital letter, an unknown name and a trailing space
    // all give no tab rather than a nearby one.
    for (const QString &odd : {u""_s, u"General"_s, u"about"_s, u"general "_s})
        EXPECT_FALSE(settingsTabFromRawValue(odd)) << odd.toStdString();
    EXPECT_EQ(SettingsTabs::navigationTitle(std::nullopt), u"Settings"_s);
    EXPECT_EQ(SettingsTabs::navigationTitle(SettingsTab::subagents), u"Sub-agents"_s);
}

class SettingsFrame : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(SettingsStore::standard().filePath()); }
    void TearDown() override { QFile::remove(SettingsStore::standard().filePath()); }

    // The marker tells a missing file from an empty one, so creating an empty settings file would
    // count as a write too.
    static QByteArray settingsBytes()
    {
        QFile file(SettingsStore::standard().filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
    }
};

TEST_F(SettingsFrame, ANewWindowStartsAtGeneralAndShowingEveryTabWritesNothing)
{
    SettingsStore &store = SettingsStore::standard();
    // A value the program does not know. The pane reads it as the system scheme further down, yet
    // "sepia" must still be in the file at the end: falling back must not rewrite what is stored.
    store.setString(u"pellox.colorScheme"_s, u"sepia"_s);
    store.setInt(u"pellox.purgeAgeDays"_s, 0);
    store.setStringList(u"pellox.defaultSkills"_s, {u"pdf"_s, u"Charts"_s});
    store.setBool(u"pellox.desktopControl"_s, true);
    const QByteArray before = settingsBytes();
    {
        // Lives in a block of its own, so the last comparison runs after the model is destroyed
        // and also catches a write made while closing.
        SettingsViewModel model;
        EXPECT_EQ(model.selectedTab(), SettingsTab::general);
        EXPECT_EQ(model.navigationTitle(), u"General"_s);
        model.windowShown();
        for (SettingsTab tab : SettingsTabs::allCases()) {
            model.selectTab(tab);
            EXPECT_EQ(model.selectedTab(), tab);
        }
        model.selectTab(std::nullopt);
        EXPECT_EQ(model.navigationTitle(), u"Settings"_s);
        EXPECT_EQ(model.general().colorSchemePref(), ColorSchemePreference::system);
        // The keys and the permission reads answer off the GUI thread.
        EXPECT_TRUE(test::eventually([&] { return model.models().keysArrived(); }, std::chrono::seconds(15)));
        EXPECT_TRUE(test::poolWorkDelivered());
    }
    EXPECT_EQ(settingsBytes(), before);
}

// Opening the window alone must not touch the keyring. keysLoaded() turns true as soon as the
// Models tab is selected, while keysArrived() in the test above has to be waited for, as the
// answer comes later.
TEST_F(SettingsFrame, KeysAreReadOncePerWindowWhenTheModelsTabIsFirstShown)
{
    SettingsViewModel model;
    EXPECT_FALSE(model.models().keysLoaded());
    model.selectTab(SettingsTab::general);
    EXPECT_FALSE(model.models().keysLoaded());
    model.selectTab(SettingsTab::models);
    EXPECT_TRUE(model.models().keysLoaded());
}

} // namespace
