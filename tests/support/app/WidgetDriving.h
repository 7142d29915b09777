#pragma once

// What the views' tests and the end-to-end tests share to drive and read
// real widgets: context menus, dialog buttons, the session list as shown.
#include "AppModel/Shell/SessionListModel.h"
#include "support/Deadlines.h"

#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

namespace pellox::test {

// Picks `entry` from the menu that `open` opens (a popup running its own
// event loop); returns the menu's entries, empty when no menu opened.
inline QStringList chooseFromOpenedMenu(QObject *context, const std::function<void()> &open, const QString &entry)
{
    QStringList entries;
    // The menu runs its own event loop: it is answered from inside it.
    QTimer::singleShot(0, context, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        bool found = false;
        for (QAction *action : menu->actions()) {
            entries.append(action->text());
            if (action->text() == entry) {
                menu->setActiveAction(action);
                found = true;
            }
        }
        // Without the entry the menu is dismissed unchosen.
        if (found)
            QTest::keyClick(menu, Qt::Key_Return);
        else
            menu->close();
    });
    open();
    return entries;
}

// Picks `entry` from the context menu that a right click at `at` (in
// `widget`'s coordinates) opens; returns the menu's entries, empty when no
// menu opened.
inline QStringList chooseFromContextMenu(QWidget *widget, QPoint at, const QString &entry)
{
    return chooseFromOpenedMenu(widget, [&] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QCoreApplication::sendEvent(widget, &event);
    }, entry);
}

// Presses Tab (Shift+Tab with `backwards`) in the window of `target` until
// `target` has the focus, as a keyboard user walks the window; false when
// `limit` presses did not reach it.
inline bool tabTo(QWidget *target, int limit = 80, bool backwards = false)
{
    for (int press = 0; press < limit && !target->hasFocus(); ++press) {
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : target->window(), Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
    }
    return target->hasFocus();
}

// Presses `keys` (xdotool's names: "Menu", "shift+F10") on the display's
// keyboard through the X server, as a person would, to the window with the
// keyboard: some keys mean something only as the platform delivers them (the
// Menu key comes as a context-menu request). The event loop runs meanwhile,
// and whatever the keys open runs there; whether xdotool pressed them.
inline bool pressOnDisplay(const QString &keys)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    if (!tool.waitForStarted(5000))
        return false;
    if (!eventually([&] { return tool.state() == QProcess::NotRunning; }, std::chrono::seconds(30)))
        return false;
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// Picks the entry of that text from a combo box as a person does: a click
// opens its list, the entry is made current there and Return chooses it.
// Whether the entry was there and the box now shows it.
inline bool chooseFromComboBox(QComboBox *box, const QString &text)
{
    const int row = box->findText(text);
    if (row < 0)
        return false;
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    QAbstractItemView *list = box->view();
    if (!eventually([list] { return list->isVisible(); }, std::chrono::seconds(5)))
        return false;
    list->setCurrentIndex(list->model()->index(row, box->modelColumn(), box->rootModelIndex()));
    QTest::keyClick(list, Qt::Key_Return);
    (void)eventually([list] { return !list->isVisible(); }, std::chrono::seconds(5));
    return box->currentIndex() == row;
}

// The push button of that text inside `dialog`.
inline QPushButton *buttonWithText(const QWidget *dialog, const QString &text)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// What a session list shows, one line per row: sections by name, their rows
// indented, as far as they are expanded.
inline QStringList shownSessionRows(const SessionListModel &list)
{
    QStringList lines;
    for (int s = 0; s < list.rowCount(); ++s) {
        const QModelIndex section = list.index(s, 0);
        lines.append(section.data().toString());
        if (!section.data(SessionListModel::ExpandedRole).toBool())
            continue;
        for (int r = 0; r < list.rowCount(section); ++r)
            lines.append(QStringLiteral("  ") + list.index(r, 0, section).data().toString());
    }
    return lines;
}

// The child of `parent` of that type and object name; a failure of the test when there is none.
template <typename T = QWidget>
T *child(const QWidget &parent, const QString &name)
{
    T *found = parent.findChild<T *>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

} // namespace pellox::test
