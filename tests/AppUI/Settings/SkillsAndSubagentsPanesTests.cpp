// The Skills and Sub-agents panes on the test display over real folders:
// files picked in the real file dialog land in the skills folder, and a long
// description shows as two lines on the screen. Saved for a person to look
// at under build/dev/screenshots/.
#include "AppModel/Settings/SkillsPaneController.h"
#include "AppModel/Settings/SubagentsPaneController.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Settings/SkillsPane.h"
#include "AppUI/Settings/SubagentsPane.h"
#include "support/Deadlines.h"
#include "support/TempWorkspace.h"
#include "support/app/SchemeScreenshots.h"
#include "support/app/Screenshots.h"
#include "support/app/WidgetDriving.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// Letters that stay between the base line and the x-height, so that the
// lines of a wrapped text never touch on the screen.
QString lowLetters(int words)
{
    QStringList out;
    for (int i = 0; i < words; ++i)
        out << u"some more acorns"_s;
    return out.join(u' ');
}

class SettingsListPanes : public ::testing::Test {
protected:
    void SetUp() override
    {
        Kit::setAnimationsEnabled(false);
        QFile::remove(SettingsStore::standard().filePath());
    }
    void TearDown() override { QFile::remove(SettingsStore::standard().filePath()); }

    // `pane` alone in a window of the settings window's width, shown and active.
    void show(QWidget *pane)
    {
        window = std::make_unique<QWidget>();
        window->setObjectName(u"settingsHost"_s);
        pane->setParent(window.get());
        window->resize(640, 560);
        pane->resize(window->size());
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), scaledMs(5000)));
    }

    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return window->findChild<T *>(name);
    }

    TempWorkspace data;
    TempWorkspace picked;
    TempWorkspace project;
    std::unique_ptr<QWidget> window;
};

} // namespace

// "Import…" opens Qt's own dialog here (no portal): both files picked in it
// land in the skills folder, and the status names them.
TEST_F(SettingsListPanes, SkillsImportTakesEveryFilePickedInTheDialog)
{
    const QString global = data.path(u"pellox/skills"_s);
    picked.write(u"review.md"_s, "---\nname: review\ndescription: Reviews a change.\n---\nRead the diff.\n");
    picked.write(u"release notes.md"_s, "Write the notes.\n");
    SkillsPaneController controller(QUrl::fromLocalFile(project.root()), global);
    controller.reloadSkills();
    show(new SkillsPane(controller));

    QTest::mouseClick(find<QPushButton>(u"skills.import"_s), Qt::LeftButton);
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(eventually([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<QFileDialog *>(top); found && found->isVisible()
                && found->objectName() == u"skills.importer"_s)
                dialog = found;
        return dialog != nullptr;
    }, std::chrono::seconds(10)));
    auto *nameField = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
    ASSERT_TRUE(nameField) << "the picker is Qt's own dialog here";
    dialog->setDirectory(picked.root());
    // Two files at once, as typed into the dialog's name field.
    nameField->setText(u"\"review.md\" \"release notes.md\""_s);
    QMetaObject::invokeMethod(dialog, "accept");

    auto *status = find<QLabel>(u"skills.status"_s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(eventually([&] { return status->isVisible() && !status->text().isEmpty(); }, std::chrono::seconds(10)))
        << status->text().toStdString();
    QStringList names = status->text().mid(QStringLiteral("imported ").size()).split(u", "_s);
    names.sort();
    EXPECT_TRUE(status->text().startsWith(u"imported "_s)) << status->text().toStdString();
    EXPECT_EQ(names, (QStringList{u"release notes"_s, u"review"_s}));
    EXPECT_EQ(QFile(global + u"/review.md"_s).size(), QFileInfo(picked.path(u"review.md"_s)).size());
    EXPECT_TRUE(QFileInfo::exists(global + u"/release notes.md"_s));
    saveInBothSchemes(*window, u"skills-imported"_s);
}

// A long description shows its first two lines, the second cut with an
// ellipsis: a sub-agent's always, a skill's while its row is collapsed.
TEST_F(SettingsListPanes, ALongDescriptionShowsTwoLines)
{
    const QString description = lowLetters(40);
    data.write(u"pellox/agents/scout.md"_s,
               ("---\nname: scout\ndescription: " + description + "\ntier: standard\nisolation: shared\n---\nLook.\n")
                   .toUtf8());
    data.write(u"pellox/skills/scout.md"_s, ("---\nname: scout\ndescription: " + description + "\n---\nLook.\n").toUtf8());
    SubagentsPaneController agents(QUrl::fromLocalFile(project.root()), data.path(u"pellox/agents"_s));
    SkillsPaneController skills(QUrl::fromLocalFile(project.root()), data.path(u"pellox/skills"_s));
    const struct {
        const char *pane;
        std::function<QWidget *()> make;
        QString label;
    } cases[] = {
        {"sub-agents", [&]() -> QWidget * { agents.reloadSubagents(); return new SubagentsPane(agents); },
         u"subagents.row.scout.description"_s},
        {"skills", [&]() -> QWidget * { skills.reloadSkills(); return new SkillsPane(skills); },
         u"skills.row.scout.description"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pane);
        show(c.make());
        auto *shown = find<QLabel>(c.label);
        ASSERT_TRUE(shown);
        ASSERT_TRUE(eventually([&] { return shown->isVisible() && shown->width() > 100; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(textLinesOnScreen(*shown), 2);
        EXPECT_EQ(shown->height(), 2 * shown->fontMetrics().lineSpacing());
        saveInBothSchemes(*window, QString::fromLatin1(c.pane) + u"-description"_s);
    }
}
