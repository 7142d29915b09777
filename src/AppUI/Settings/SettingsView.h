#pragma once

#include "AppModel/Settings/SettingsTab.h"
#include "AppModel/Shell/ColorScheme.h"

#include <QHash>
#include <QWidget>

class QListWidget;
class QStackedWidget;

namespace pellox {

class SettingsViewModel;

// The whole content of the settings window: the sidebar of the eleven tabs
// and the selected tab's pane. The selected pane is made at once, the others
// one per event-loop turn after the first paint (so a tab change only shows
// its pane); each is kept while the window lives, so what is typed into one
// survives a tab change.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsView(QWidget *parent = nullptr);
    ~SettingsView() override;

    SettingsViewModel &model() const { return *m_model; }
    QSize sizeHint() const override;

    // The icon of a sidebar row: the symbol in white on a rounded square of
    // the tab's tint.
    static QPixmap rowIcon(SettingsTab tab, ColorScheme scheme, qreal devicePixelRatio);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showSelectedTab();
    QWidget *makePane(SettingsTab tab);
    QWidget *pane(SettingsTab tab);
    void prepareNextPane();
    void readIcons();

    SettingsViewModel *m_model;
    QListWidget *m_sidebar;
    QStackedWidget *m_panes;
    QHash<SettingsTab, QWidget *> m_made;
    bool m_preparing = false;
};

} // namespace pellox
