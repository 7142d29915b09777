#pragma once

#include "AppModel/Settings/SettingsTab.h"
#include "support/Deadlines.h"
#include "support/app/e2e/AppHarness.h"

#include <QListWidget>
#include <QTest>

namespace pellox::test {

// The real application with its settings window opened as a person does,
// and its tabs chosen in the sidebar.
class SettingsWindowHarness : public AppHarness {
protected:
    // Ctrl+, in the main window: the settings window once shown and exposed.
    QWidget *openWithShortcut()
    {
        key(&mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
        QWidget *window = waitForVisible(QStringLiteral("settings"));
        if (window)
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window, scaledMs(5000)));
        return window;
    }

    static void selectTab(QWidget *window, SettingsTab tab)
    {
        auto *sidebar = find<QListWidget>(QStringLiteral("settingsSidebar"), window);
        const int row = static_cast<int>(SettingsTabs::allCases().indexOf(tab));
        click(sidebar->viewport(), sidebar->visualItemRect(sidebar->item(row)).center());
    }
};

} // namespace pellox::test
