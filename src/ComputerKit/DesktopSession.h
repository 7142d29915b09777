#pragma once

#include "ComputerKit/DesktopResults.h"
#include "ComputerKit/ElementFinder.h"
#include "ComputerKit/FocusProbe.h"
#include "ComputerKit/KeyCombo.h"

#include <QCoroTask>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace pellox {

// How the agent acts on the user's other applications: screenshots, opening
// applications, menus, the selection and the clipboard, and input through the
// accessibility bus and XTEST. Every operation answers a result record and
// never throws. A session keeps nothing between operations; make a fresh one
// whenever convenient. Operations run on the thread that owns the session
// (the clipboard's, the GUI thread) and move blocking accessibility requests
// to worker threads.
class DesktopSession {
public:
    using FocusProbeFunction = std::function<FocusVerdict()>;
    using ElementSource = std::function<QCoro::Task<ElementFinder::ElementsOutcome>(QString appName)>;

    struct ElementTarget {
        QString query;
        std::optional<QString> role{};
    };

    // Defaults: 30 s for launching; the focus probe with a 1 s time-out; the
    // element finder on a worker thread.
    explicit DesktopSession(double timeout = 30, FocusProbeFunction focusProbe = {}, ElementSource elementSource = {});

    // The text every Shortcut operation answers with: there are none here.
    static const QString &shortcutsUnavailable();

    QCoro::Task<ShortcutList> listShortcuts();
    QCoro::Task<ShortcutRunResult> runShortcut(QString name, std::optional<QString> input);
    QCoro::Task<ScreenshotResult> screenshot();
    // Raises the application when one of its windows is open, else launches
    // it from its desktop entry (by name, id or command), detached.
    QCoro::Task<ActionResult> openApp(QString name);
    QCoro::Task<ActionResult> menuClick(QString app, QStringList path);
    QCoro::Task<ActionResult> listMenus(QString app, std::optional<QString> menu);

    QCoro::Task<ActionResult> typeText(QString text, bool submit, std::optional<QString> app,
                                       std::optional<QPoint> clickAt, std::optional<ElementTarget> element);
    QCoro::Task<ActionResult> pressKey(KeyCombo combo, std::optional<QString> app);
    QCoro::Task<ActionResult> clickAt(int x, int y, std::optional<QString> app, bool doubleClick);
    QCoro::Task<ActionResult> clickElement(QString app, QString query, std::optional<QString> role, bool doubleClick);
    QCoro::Task<ActionResult> scroll(QString direction, std::optional<int> x, std::optional<int> y,
                                     std::optional<QString> app);
    QCoro::Task<ActionResult> readScreen(QString app);
    QCoro::Task<ActionResult> listElements(QString app, std::optional<QString> filter, std::optional<QString> role);

    // The focused element's selection, else the primary selection.
    QCoro::Task<ActionResult> selectedText();
    // The CLIPBOARD selection, owned by this application (needs a QGuiApplication).
    QCoro::Task<ActionResult> setClipboard(QString text);
    QCoro::Task<ActionResult> getClipboard();

    // The refusal of typing blind into what has the focus, or none.
    static std::optional<QString> blindTypingRefusal(const FocusVerdict &verdict, const std::optional<QString> &app);
    // Lines per wheel step and steps of a direction ("up", "down", "top", "bottom").
    static std::optional<std::pair<int, int>> scrollPlan(const QString &direction);
    // The primary output's size; none without a display.
    static std::optional<QSize> mainDisplayPointSize();

private:
    // Raises or launches `app`, then gives it 0.4 s; the opener's error, if any.
    QCoro::Task<std::optional<QString>> bringUp(QString app);
    struct Resolved {
        std::optional<ScreenElement> element;
        std::optional<QString> error;
    };
    QCoro::Task<Resolved> resolve(QString app, QString query, std::optional<QString> role,
                                  QMap<QString, QString> *detail);

    double m_timeout;
    FocusProbeFunction m_focusProbe;
    ElementSource m_elementSource;
};

} // namespace pellox
