// The new-session sheet's rules: when a project can be made, the folder
// preview, the default template, what the picker's outcomes do and what is
// stored, and what reaches the workspace.
#include "AppModel/Shell/NewSessionSheetModel.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "support/Printers.h"
#include "support/app/WorkspaceFixture.h"

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::waitFor;

namespace {

// Adds an empty template folder and a place for picked folders to a workspace. Each test calls
// `make()` before `sheet()`, because the model is built on the workspace that `sheet()`
// dereferences.
class NewSessionSheetTest : public pellox::test::WorkspaceFixture {
protected:
    ~NewSessionSheetTest() override
    {
        // The settings store is shared, so a default model stored by one test would otherwise
        // reach the next. It is removed here so that it also happens when a test stops early.
        SettingsStore::standard().remove(QString::fromLatin1(SessionDefaults::defaultModelKey));
    }
    // Calls `shown()` as part of the setup, since the preselected template is expected right after
    // it. Calling `sheet()` again gives a new model that starts from the stored settings.
    std::unique_ptr<NewSessionSheetModel> sheet()
    {
        auto model = std::make_unique<NewSessionSheetModel>(*workspace, m_templates.root());
        model->shown();
        return model;
    }
    pellox::test::TempWorkspace m_templates; // empty: only the built-in templates
    pellox::test::TempWorkspace m_folders;
};

TEST_F(NewSessionSheetTest, CreateNeedsATrimmedNameAndATemplate)
{
    make();
    auto model = sheet();
    struct Case {
        QString name;
        bool canCreate;
        std::optional<QString> folder;
    };
    // The folder name is the trimmed name in lower case, with spaces as dashes and other
    // characters dropped: "Café Menu" loses its é and becomes caf-menu. If nothing is left, as
    // with the Japanese name, it is "project".
    const Case cases[] = {
        {u""_s, false, std::nullopt},
        {u"  \n "_s, false, std::nullopt},
        {u"Café Menu"_s, true, u"caf-menu"_s},
        {u"  My App  "_s, true, u"my-app"_s},
        {u"日本語のみ"_s, true, u"project"_s},
    };
    for (const Case &c : cases) {
        model->setProjectName(c.name);
        EXPECT_EQ(model->canCreate(), c.canCreate) << c.name.toStdString();
        // The preview joins the folder name to the fixture's home folder. A name that can't be
        // used gives no preview at all rather than the bare parent folder.
        const std::optional<QString> expected =
            c.folder ? std::optional(u"Folder: "_s + QDir(m_home.root()).filePath(*c.folder)) : std::nullopt;
        EXPECT_EQ(model->folderPreview(), expected);
    }

    // Return with a blank name does nothing.
    QSignalSpy finished(model.get(), &NewSessionSheetModel::finished);
    model->setProjectName(u"   "_s);
    model->createProject();
    EXPECT_EQ(finished.count(), 0);
}

TEST_F(NewSessionSheetTest, DataAnalysisIsPreselectedAmongTheBuiltInTemplates)
{
    make();
    auto model = sheet();
    QStringList names;
    for (const ProjectTemplate &t : model->templates())
        names.append(t.name);
    EXPECT_EQ(names, (QStringList{u"Data analysis"_s, u"Web app (Frontend + Backend)"_s, u"Website"_s}));
    // Nothing was chosen yet, so this is the sheet's own preselection, which is also the first in
    // the list.
    EXPECT_EQ(model->selectedTemplateID(), u"data-analysis"_s);
    model->chooseTemplate(u"website"_s);
    model->shown(); // shown again: the choice stays
    EXPECT_EQ(model->selectedTemplateID(), u"website"_s);
    EXPECT_EQ(NewSessionSheetModel::modeLabel(NewSessionSheetModel::Mode::project), u"New project"_s);
    EXPECT_EQ(NewSessionSheetModel::modeLabel(NewSessionSheetModel::Mode::existing), u"Existing folder"_s);
}

TEST_F(NewSessionSheetTest, TheProjectGoesToTheWorkspaceWithTheDescriptionAsTyped)
{
    // Stored before the workspace is made; the fixture's destructor removes it again.
    SessionDefaults::setDefaultModel(u"local"_s);
    make();
    auto model = sheet();
    QSignalSpy finished(model.get(), &NewSessionSheetModel::finished);
    const QString parent = m_folders.mkdir(u"projects"_s);
    // Which call opened the picker decides what a pick does. After this one it only changes the
    // parent folder; after `chooseExistingFolder()` it starts a session at once.
    model->changeLocation();
    EXPECT_TRUE(model->showFolderPicker());
    model->folderPicked(QUrl::fromLocalFile(parent));
    EXPECT_EQ(model->parentFolder(), QUrl::fromLocalFile(parent));
    EXPECT_EQ(finished.count(), 0); // a Location keeps the sheet open
    EXPECT_EQ(SessionDefaults::home(), QUrl::fromLocalFile(m_home.root())); // and is not stored

    // Line breaks at both ends and double spaces inside, so any trimming or tidying would change
    // the message compared at the end.
    const QString description = u"\n  a menu site, with  spaces \n\n"_s;
    model->setProjectName(u" Café Menu "_s);
    model->setProjectDescription(description);
    model->createProject();
    EXPECT_EQ(finished.count(), 1);
    AgentViewModel *project = workspace->live().last();
    // The folder is made under the Location picked above, not under the stored home, and its name
    // comes from the trimmed project name.
    EXPECT_EQ(project->workingDirectory(), QUrl::fromLocalFile(parent + u"/caf-menu"_s));
    // The first message is sent after `createProject()` returns, so it is waited for. `lastTurn()`
    // is dereferenced below and must hold a value by then.
    ASSERT_TRUE(waitFor([&] { return project->lastTurn().has_value(); }));
    const ProjectTemplate chosen = model->templates().first();
    // The name reaches the prompt trimmed but with its accent, unlike the folder name, and the
    // description arrives unchanged.
    EXPECT_EQ(project->lastTurn()->agentMessage, chosen.kickoffPrompt(u"Café Menu"_s, description));
}

TEST_F(NewSessionSheetTest, AFolderPickedForAnExistingFolderSessionBecomesTheDefaultAndARecentOneDoesNot)
{
    make();
    const QString picked = m_folders.mkdir(u"picked"_s);
    const QString recent = m_folders.mkdir(u"recent"_s);

    auto model = sheet();
    QSignalSpy finished(model.get(), &NewSessionSheetModel::finished);
    model->setMode(NewSessionSheetModel::Mode::existing);
    model->chooseExistingFolder();
    model->folderPicked(std::nullopt); // cancelled: nothing
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(model->showFolderPicker());
    // Cancelling closed the picker without ending the sheet, so the same sheet can open it again.
    model->chooseExistingFolder();
    model->folderPicked(QUrl::fromLocalFile(picked));
    EXPECT_EQ(finished.count(), 1);
    // Picking through the picker also stores the folder as the default, which the next sheet takes
    // as its parent folder.
    EXPECT_EQ(SessionDefaults::home(), QUrl::fromLocalFile(picked));
    EXPECT_EQ(workspace->live().last()->workingDirectory(), QUrl::fromLocalFile(picked));

    auto next = sheet(); // the next sheet starts at the stored folder
    EXPECT_EQ(next->parentFolder(), QUrl::fromLocalFile(picked));
    bool listed = false;
    // The row is matched by its parts: the last path component as the name and the parent path as
    // the enclosing folder. Only the start of the full path is compared.
    for (const NewSessionSheetModel::RecentFolder &row : next->recentFolders())
        listed = listed || (row.folder.toLocalFile().startsWith(picked) && row.name == u"picked"_s &&
                            row.enclosing == m_folders.root());
    EXPECT_TRUE(listed);
    // Starts the session right away, with no picker. The stored default must still be the earlier
    // pick, as the last check shows.
    next->recentFolderChosen(QUrl::fromLocalFile(recent));
    EXPECT_EQ(workspace->live().last()->workingDirectory(), QUrl::fromLocalFile(recent));
    EXPECT_EQ(SessionDefaults::home(), QUrl::fromLocalFile(picked));
}

TEST_F(NewSessionSheetTest, ThePickerOpensOnTheLocationOrTheDefaultFolderNeverTheWorkingFolder)
{
    make();
    const QString location = m_folders.mkdir(u"location"_s);
    // Only the path is made, not the folder, so storing it gives a default that doesn't exist.
    const QString gone = m_folders.root() + u"/gone"_s;
    struct Case {
        const char *name;
        std::optional<QString> storedDefault;
        std::optional<QString> pickedLocation;
        QString opensOn;
    };
    const Case cases[] = {
        {"nothing stored: the home folder", std::nullopt, std::nullopt, QDir::homePath()},
        {"a stored default folder", location, std::nullopt, location},
        {"a stored folder that is gone: the home folder", gone, std::nullopt, QDir::homePath()},
        {"a Location picked in this sheet", std::nullopt, location, location},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The stored default lasts from one case to the next, so each case sets or removes it.
        // This has to come before `sheet()`, which starts from the stored value.
        if (c.storedDefault)
            SessionDefaults::setHome(QUrl::fromLocalFile(*c.storedDefault));
        else
            SettingsStore::standard().remove(QString::fromLatin1(SessionDefaults::homeKey));
        auto model = sheet();
        if (c.pickedLocation) {
            model->changeLocation();
            model->folderPicked(QUrl::fromLocalFile(*c.pickedLocation));
        }
        // Canonical paths resolve links and dots, so two spellings of the same folder compare
        // equal.
        EXPECT_EQ(QDir(model->pickerFolder()).canonicalPath(), QDir(c.opensOn).canonicalPath());
        EXPECT_NE(QDir(model->pickerFolder()).canonicalPath(), QDir::current().canonicalPath());
    }
}

} // namespace
