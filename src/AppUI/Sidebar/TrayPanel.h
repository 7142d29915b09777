#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "AppModel/Shell/ColorScheme.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QMetaObject>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace pellox {

class BoardsViewModel;
class TrayBridge;
class TrayUsageModel;
class WorkspaceViewModel;

// One session or board row of the tray panel, painted whole: the symbol in
// its tint in a 16-point column, the title, and the detail on the right; the
// primary colour at 8 % under the pointer, drawn at 60 % while pressed.
class TrayRowStyle : public QAbstractButton
{
    Q_OBJECT
public:
    TrayRowStyle(QString symbol, ColorRole tint, QString title, std::optional<QString> detail, QWidget *parent);
    const QString &title() const { return m_title; }
    const std::optional<QString> &detail() const { return m_detail; }
    const QString &symbol() const { return m_symbol; }
    bool hovering() const { return m_hovering; }
    QSize sizeHint() const override;
    // Shows what `other` shows; the row keeps its hover and pressed state.
    void takeLook(const TrayRowStyle &other);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // Return opens the row as Space does; the arrows go to the row above or below.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_symbol;
    ColorRole m_tint;
    QString m_title;
    std::optional<QString> m_detail;
    bool m_hovering = false;
};

// The panel that drops down from the tray icon, 340 points wide: the product
// and a summary, "New Session" and "New Card", the open and recent sessions,
// the boards, the router spend, "Settings…" and "Quit pellox". A remote
// control of the main window: a row or button selects something in the
// workspace or posts a request to the tray bridge, then brings the main
// window forward, which carries the request out. Built again whenever what it
// shows changes, while it shows.
class TrayPanel : public QFrame
{
    Q_OBJECT
public:
    struct Services {
        WorkspaceViewModel *workspace = nullptr;
        BoardsViewModel *boards = nullptr;
        TrayUsageModel *usage = nullptr;
        TrayBridge *bridge = nullptr;
        // The settings window (the foundations' action) and quitting.
        std::function<void()> openSettings{};
        std::function<void()> quit{};

        // The application's shared objects.
        static Services application(std::function<void()> openSettings, std::function<void()> quit);
    };

    explicit TrayPanel(Services services, QWidget *parent = nullptr);

    // Closes the panel (this window alone: never the settings window or a
    // sheet that happens to be active), activates the application and raises
    // the first main window, opening one when none is open.
    void openMainWindow();
    void dismissPanel();
    // Builds now what changed while it was hidden (else built as it shows),
    // so that its size is the one it shows at.
    void catchUp();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Tab walks the panel's controls as it reads.
    bool focusNextPrevChild(bool next) override;

private:
    void queueRebuild();
    void rebuild();
    void watchSessions();
    void post(int request);
    QWidget *header();
    void addSessionRows(QVBoxLayout *column);
    void addBoardRows(QVBoxLayout *column);
    QWidget *usageSection();
    QWidget *footer();

    Services m_services;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_column = nullptr;
    bool m_rebuildQueued = false;
    // Something it shows changed while it was hidden.
    bool m_stale = false;
    ColorScheme m_builtScheme = ColorScheme::light;
    QList<QMetaObject::Connection> m_sessionConnections;
};

} // namespace pellox
