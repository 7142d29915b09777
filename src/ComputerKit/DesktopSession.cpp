#include "ComputerKit/DesktopSession.h"

#include "ComputerKit/AppLauncher.h"
#include "ComputerKit/AppMenus.h"
#include "ComputerKit/ComputerPermissions.h"
#include "ComputerKit/EventDriver.h"
#include "ComputerKit/Pause.h"
#include "ComputerKit/ScreenCapture.h"

#include <QAbstractEventDispatcher>
#include <QClipboard>
#include <QCoroFuture>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QtConcurrent>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pellox {

namespace {

QString point(int x, int y)
{
    return u"(%1,%2)"_s.arg(x).arg(y);
}

QString curlyQuoted(const QString &text)
{
    return u"\u201C"_s + text + u"\u201D"_s;
}

// What openApp found out off the GUI thread.
struct AppLookup {
    std::optional<AppLauncher::DesktopEntry> entry;
    std::optional<WindowList::Window> window;
    QStringList names; // every name the application's windows may carry
};

AppLookup lookUp(const QString &name)
{
    AppLookup lookup;
    lookup.names.append(name);
    lookup.entry = AppLauncher::find(name, AppLauncher::entries(AppLauncher::dataDirectories()));
    if (lookup.entry) {
        const AppLauncher::DesktopEntry &entry = *lookup.entry;
        lookup.names << entry.name << entry.id << entry.id.section(u'.', -1) << entry.windowClass;
        if (const auto command = AppLauncher::commandLine(entry.exec))
            lookup.names.append(QFileInfo(command->first()).fileName());
    }
    lookup.window = AppLauncher::runningWindow(lookup.names);
    if (!lookup.window) {
        // An application may be known on the accessibility bus by a name its windows do not carry.
        if (const auto pid = ElementFinder::pid(name)) {
            for (const WindowList::Window &window : WindowList::windows()) {
                if (window.pid == *pid) {
                    lookup.window = window;
                    break;
                }
            }
        }
    }
    return lookup;
}

std::optional<WindowList::Window> windowOf(qint64 pid, const QStringList &names)
{
    for (const WindowList::Window &window : WindowList::windows()) {
        if (window.pid && *window.pid == pid && window.onScreen)
            return window;
    }
    return AppLauncher::runningWindow(names);
}

// Runs accessibility work (which blocks on inter-process requests) off the
// calling thread where that is safe. It is not while this thread's event loop
// is GLib's: iterating GLib's default context then, concurrently with the
// walk, makes libatspi drop answers (controls go missing at random), so the
// work stays on this thread and its event loop waits for it.
template<typename Function>
QCoro::Task<std::invoke_result_t<Function>> accessibilityWork(Function work)
{
    const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher && QByteArray(dispatcher->metaObject()->className()).contains("Glib"))
        co_return work();
    auto future = QtConcurrent::run(std::move(work));
    co_return co_await future;
}

// A window that was just raised or opened may show no controls for a moment
// while its toolkit rebuilds its accessible tree: an empty walk is retried
// for a few seconds before it counts.
QCoro::Task<ElementFinder::ElementsOutcome> findElements(QString appName)
{
    if (ComputerPermissions::waylandSession())
        co_return ElementError{ComputerPermissions::waylandRefusal()};
    QDeadlineTimer deadline(3000);
    while (true) {
        auto walk = accessibilityWork([appName] { return ElementFinder::elements(appName); });
        ElementFinder::ElementsOutcome outcome = co_await std::move(walk);
        const auto *elements = std::get_if<QList<ScreenElement>>(&outcome);
        if (!elements || !elements->isEmpty() || deadline.hasExpired())
            co_return outcome;
        co_await ComputerKit::pause(250ms);
    }
}

} // namespace

DesktopSession::DesktopSession(double timeout, FocusProbeFunction focusProbe, ElementSource elementSource)
    : m_timeout(timeout)
    , m_focusProbe(focusProbe ? std::move(focusProbe) : FocusProbeFunction([] { return FocusProbe::focusedElement(1.0f); }))
    , m_elementSource(elementSource ? std::move(elementSource) : ElementSource(&findElements))
{
}

const QString &DesktopSession::shortcutsUnavailable()
{
    static const QString text = u"Shortcuts are not available on this system"_s;
    return text;
}

QCoro::Task<ShortcutList> DesktopSession::listShortcuts()
{
    co_return ShortcutList{.names = {}, .error = shortcutsUnavailable()};
}

QCoro::Task<ShortcutRunResult> DesktopSession::runShortcut(QString name, std::optional<QString> input)
{
    Q_UNUSED(name);
    Q_UNUSED(input);
    co_return ShortcutRunResult{.output = std::nullopt, .error = shortcutsUnavailable()};
}

QCoro::Task<ScreenshotResult> DesktopSession::screenshot()
{
    // Capture and PNG encoding take a good part of a second at full size.
    auto future = QtConcurrent::run([]() -> ScreenshotResult {
        auto captured = ScreenCapture::capture();
        if (const QString *error = std::get_if<QString>(&captured))
            return {.error = *error};
        const QImage &image = std::get<QImage>(captured);
        const QByteArray png = ScreenCapture::encodePng(image);
        if (png.isEmpty())
            return {.error = u"no image"_s};
        return {.pngBase64 = QString::fromLatin1(png.toBase64()), .width = image.width(), .height = image.height()};
    });
    co_return co_await future;
}

QCoro::Task<ActionResult> DesktopSession::openApp(QString name)
{
    if (ComputerPermissions::waylandSession())
        co_return ActionResult{.error = ComputerPermissions::waylandRefusal()};
    auto lookupTask = accessibilityWork([name] { return lookUp(name); });
    const AppLookup lookup = co_await std::move(lookupTask);
    if (lookup.window) {
        WindowList::activate(lookup.window->id);
        co_return ActionResult{};
    }
    // Only what a desktop entry names is started: never an arbitrary program
    // that happens to carry the name on the search path.
    if (!lookup.entry)
        co_return ActionResult{.error = u"no application called %1 is installed (no desktop entry has that name, id or command)"_s
                                            .arg(curlyQuoted(name))};
    const QStringList command = *AppLauncher::commandLine(lookup.entry->exec);
    qint64 pid = 0;
    // Detached: the application belongs to the user, not to the agent's run.
    // Nothing of this process's own is handed down: no standard streams.
    QProcess launcher;
    launcher.setProgram(command.first());
    launcher.setArguments(command.mid(1));
    launcher.setWorkingDirectory(lookup.entry->workingDirectory);
    launcher.setStandardInputFile(QProcess::nullDevice());
    launcher.setStandardOutputFile(QProcess::nullDevice());
    launcher.setStandardErrorFile(QProcess::nullDevice());
    if (!launcher.startDetached(&pid))
        co_return ActionResult{.error = u"couldn't start %1 (%2)"_s.arg(curlyQuoted(name), command.first())};
    // Wait for its window, so that what comes next acts on it.
    QDeadlineTimer deadline(qint64(std::min(m_timeout, 15.0) * 1000));
    while (!deadline.hasExpired()) {
        const auto window = windowOf(pid, lookup.names);
        if (window) {
            WindowList::activate(window->id);
            break;
        }
        co_await ComputerKit::pause(100ms);
    }
    co_return ActionResult{};
}

QCoro::Task<std::optional<QString>> DesktopSession::bringUp(QString app)
{
    auto openedTask = openApp(app);
    const ActionResult opened = co_await std::move(openedTask);
    if (opened.error)
        co_return opened.error;
    co_await ComputerKit::pause(400ms);
    co_return std::nullopt;
}

QCoro::Task<ActionResult> DesktopSession::menuClick(QString app, QStringList path)
{
    auto errorTask = bringUp(app);
    if (const auto error = co_await std::move(errorTask))
        co_return ActionResult{.error = error};
    auto outcomeTask = accessibilityWork([app, path] { return AppMenus::click(app, path); });
    const AppMenus::Outcome outcome = co_await std::move(outcomeTask);
    co_return ActionResult{.output = outcome.output, .error = outcome.error};
}

QCoro::Task<ActionResult> DesktopSession::listMenus(QString app, std::optional<QString> menu)
{
    auto errorTask = bringUp(app);
    if (const auto error = co_await std::move(errorTask))
        co_return ActionResult{.error = error};
    auto outcomeTask = accessibilityWork([app, menu] { return AppMenus::list(app, menu); });
    const AppMenus::Outcome outcome = co_await std::move(outcomeTask);
    co_return ActionResult{.output = outcome.output, .error = outcome.error};
}

QCoro::Task<DesktopSession::Resolved> DesktopSession::resolve(QString app, QString query, std::optional<QString> role,
                                                              QMap<QString, QString> *detail)
{
    auto outcomeTask = m_elementSource(app);
    const ElementFinder::ElementsOutcome outcome = co_await std::move(outcomeTask);
    if (const auto *error = std::get_if<ElementError>(&outcome))
        co_return Resolved{.element = std::nullopt, .error = error->message};
    const auto &elements = std::get<QList<ScreenElement>>(outcome);
    const ElementFinder::TargetOutcome target =
        ElementFinder::pickTarget(ElementFinder::matches(query, role, elements), query);
    if (const auto *error = std::get_if<ElementError>(&target))
        co_return Resolved{.element = std::nullopt, .error = error->message};
    const ScreenElement &element = std::get<ScreenElement>(target);
    detail->insert(u"resolved"_s, element.label + u'|' + element.role);
    detail->insert(u"at"_s, point(element.x, element.y));
    co_return Resolved{.element = element, .error = std::nullopt};
}

QCoro::Task<ActionResult> DesktopSession::typeText(QString text, bool submit, std::optional<QString> app,
                                                   std::optional<QPoint> clickAt,
                                                   std::optional<ElementTarget> element)
{
    ActionResult result;
    result.detail.insert(u"action"_s, u"type_text"_s);
    result.detail.insert(u"path"_s, element ? u"element"_s : clickAt ? u"coords"_s : u"blind"_s);
    if (app) {
        auto errorTask = bringUp(*app);
        if (const auto error = co_await std::move(errorTask)) {
            result.error = error;
            co_return result;
        }
    } else if (element) {
        result.error = u"element targeting needs 'app'"_s;
        co_return result;
    }
    std::optional<QString> focused;
    if (element) {
        auto resolvedTask = resolve(*app, element->query, element->role, &result.detail);
        const Resolved resolved = co_await std::move(resolvedTask);
        if (resolved.error) {
            result.error = resolved.error;
            co_return result;
        }
        auto errorTask = EventDriver::click(resolved.element->x, resolved.element->y);
        if (const auto error = co_await std::move(errorTask)) {
            result.error = error;
            co_return result;
        }
        co_await ComputerKit::pause(250ms);
        focused = curlyQuoted(resolved.element->label) + u" ("_s + resolved.element->displayRole() + u')';
    } else if (clickAt) {
        result.detail.insert(u"at"_s, point(clickAt->x(), clickAt->y()));
        auto errorTask = EventDriver::click(clickAt->x(), clickAt->y());
        if (const auto error = co_await std::move(errorTask)) {
            result.error = error;
            co_return result;
        }
        co_await ComputerKit::pause(250ms);
    } else {
        const FocusVerdict verdict = m_focusProbe();
        result.detail.insert(u"focus"_s, verdict.logLabel());
        if (const auto refusal = blindTypingRefusal(verdict, app)) {
            result.error = refusal;
            co_return result;
        }
    }
    auto errorTask = EventDriver::type(text, submit);
    if (const auto error = co_await std::move(errorTask)) {
        result.error = error;
        co_return result;
    }
    if (!submit) {
        auto afterTask = accessibilityWork([] { return FocusProbe::focusedValue(1.0f); });
        const auto after = co_await std::move(afterTask);
        if (after)
            result.detail.insert(u"fieldAfter"_s, after->value);
    }
    result.output = focused;
    co_return result;
}

QCoro::Task<ActionResult> DesktopSession::pressKey(KeyCombo combo, std::optional<QString> app)
{
    if (app) {
        auto errorTask = bringUp(*app);
        if (const auto error = co_await std::move(errorTask))
            co_return ActionResult{.error = error};
    }
    auto pressing = EventDriver::press(combo);
    co_return ActionResult{.error = co_await std::move(pressing)};
}

QCoro::Task<ActionResult> DesktopSession::clickAt(int x, int y, std::optional<QString> app, bool doubleClick)
{
    ActionResult result;
    result.detail.insert(u"action"_s, doubleClick ? u"double_click"_s : u"click"_s);
    result.detail.insert(u"path"_s, u"coords"_s);
    result.detail.insert(u"at"_s, point(x, y));
    if (app) {
        auto errorTask = bringUp(*app);
        if (const auto error = co_await std::move(errorTask)) {
            result.error = error;
            co_return result;
        }
    }
    auto clicking = doubleClick ? EventDriver::doubleClick(x, y) : EventDriver::click(x, y);
    result.error = co_await std::move(clicking);
    co_return result;
}

QCoro::Task<ActionResult> DesktopSession::clickElement(QString app, QString query, std::optional<QString> role,
                                                       bool doubleClick)
{
    ActionResult result;
    result.detail.insert(u"action"_s, doubleClick ? u"double_click"_s : u"click"_s);
    result.detail.insert(u"path"_s, u"element"_s);
    auto errorTask = bringUp(app);
    if (const auto error = co_await std::move(errorTask)) {
        result.error = error;
        co_return result;
    }
    auto resolvedTask = resolve(app, query, role, &result.detail);
    const Resolved resolved = co_await std::move(resolvedTask);
    if (resolved.error) {
        result.error = resolved.error;
        co_return result;
    }
    const ScreenElement &element = *resolved.element;
    auto clicking = doubleClick ? EventDriver::doubleClick(element.x, element.y) : EventDriver::click(element.x, element.y);
    const auto error = co_await std::move(clicking);
    if (error) {
        result.error = error;
        co_return result;
    }
    // In one step: a label holding "%1" would take a later argument's place.
    result.output = u"%1 (%2) at (%3, %4)"_s.arg(curlyQuoted(element.label), element.displayRole(),
                                                 QString::number(element.x), QString::number(element.y));
    co_return result;
}

QCoro::Task<ActionResult> DesktopSession::scroll(QString direction, std::optional<int> x, std::optional<int> y,
                                                 std::optional<QString> app)
{
    ActionResult result;
    const auto plan = scrollPlan(direction);
    if (!plan) {
        result.error = u"scroll 'direction' must be up, down, top, or bottom"_s;
        co_return result;
    }
    QPoint at(400, 400);
    if (x && y) {
        at = QPoint(*x, *y);
    } else if (const auto size = mainDisplayPointSize()) {
        at = QPoint(size->width() / 2, size->height() / 2);
    }
    result.detail.insert(u"action"_s, u"scroll"_s);
    result.detail.insert(u"direction"_s, direction.toLower());
    result.detail.insert(u"at"_s, point(at.x(), at.y()));
    if (app) {
        auto errorTask = bringUp(*app);
        if (const auto error = co_await std::move(errorTask)) {
            result.error = error;
            co_return result;
        }
    }
    const auto [delta, steps] = *plan;
    for (int step = 0; step < steps; ++step) {
        auto errorTask = EventDriver::scroll(at.x(), at.y(), delta);
        if (const auto error = co_await std::move(errorTask)) {
            result.error = error;
            co_return result;
        }
        if (steps > 1)
            co_await ComputerKit::pause(20ms);
    }
    co_return result;
}

QCoro::Task<ActionResult> DesktopSession::readScreen(QString app)
{
    auto outcomeTask = m_elementSource(app);
    const ElementFinder::ElementsOutcome outcome = co_await std::move(outcomeTask);
    if (const auto *error = std::get_if<ElementError>(&outcome))
        co_return ActionResult{.error = error->message};
    co_return ActionResult{.output = ElementFinder::describeScreen(std::get<QList<ScreenElement>>(outcome),
                                                                   mainDisplayPointSize(), 120)};
}

QCoro::Task<ActionResult> DesktopSession::listElements(QString app, std::optional<QString> filter,
                                                       std::optional<QString> role)
{
    auto outcomeTask = m_elementSource(app);
    const ElementFinder::ElementsOutcome outcome = co_await std::move(outcomeTask);
    if (const auto *error = std::get_if<ElementError>(&outcome))
        co_return ActionResult{.error = error->message};
    co_return ActionResult{
        .output = ElementFinder::describeList(std::get<QList<ScreenElement>>(outcome), filter, role, 60)};
}

QCoro::Task<ActionResult> DesktopSession::selectedText()
{
    auto selectedTask = accessibilityWork([] { return FocusProbe::selectedText(1.0f); });
    std::optional<QString> selected = co_await std::move(selectedTask);
    if (!selected) {
        if (QClipboard *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                        ? QGuiApplication::clipboard()
                                        : nullptr;
            clipboard && clipboard->supportsSelection()) {
            const QString primary = clipboard->text(QClipboard::Selection);
            if (!primary.isEmpty())
                selected = primary;
        }
    }
    co_return ActionResult{.output = selected};
}

namespace {

QClipboard *clipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

const QString &noClipboard()
{
    static const QString text = u"the clipboard is not reachable: no connection to the display"_s;
    return text;
}

} // namespace

QCoro::Task<ActionResult> DesktopSession::setClipboard(QString text)
{
    if (ComputerPermissions::waylandSession())
        co_return ActionResult{.error = ComputerPermissions::waylandRefusal()};
    QClipboard *board = clipboard();
    if (!board)
        co_return ActionResult{.error = noClipboard()};
    board->setText(text, QClipboard::Clipboard);
    co_return ActionResult{};
}

QCoro::Task<ActionResult> DesktopSession::getClipboard()
{
    if (ComputerPermissions::waylandSession())
        co_return ActionResult{.error = ComputerPermissions::waylandRefusal()};
    QClipboard *board = clipboard();
    if (!board)
        co_return ActionResult{.error = noClipboard()};
    const QString text = board->text(QClipboard::Clipboard);
    co_return ActionResult{.output = text.isEmpty() ? std::nullopt : std::optional<QString>(text)};
}

std::optional<QString> DesktopSession::blindTypingRefusal(const FocusVerdict &verdict, const std::optional<QString> &app)
{
    const QString shown = app ? curlyQuoted(*app) : u"the frontmost app"_s;
    const QString advice = u"click the field to focus it and type in ONE action: re-issue type_text with x,y set to "
                           "the field's coordinates from the LATEST screenshot."_s;
    if (std::holds_alternative<FocusVerdict::NoFocus>(verdict.kind))
        return u"nothing in %1 has keyboard focus \u2014 the keystrokes would beep off the window instead of typing; "_s
                   .arg(shown)
            + advice;
    if (const auto *nonText = std::get_if<FocusVerdict::NonText>(&verdict.kind))
        return u"keyboard focus in %1 is on %2, not a text field \u2014 the keystrokes would beep instead of typing; "_s
                   .arg(shown, nonText->role)
            + advice;
    return std::nullopt;
}

std::optional<std::pair<int, int>> DesktopSession::scrollPlan(const QString &direction)
{
    QString key = direction.toLower();
    while (!key.isEmpty() && (key.front() == u' ' || key.front() == u'\t'))
        key.remove(0, 1);
    while (!key.isEmpty() && (key.back() == u' ' || key.back() == u'\t'))
        key.chop(1);
    if (key == u"up"_s)
        return std::pair{10, 1};
    if (key == u"down"_s)
        return std::pair{-10, 1};
    if (key == u"top"_s)
        return std::pair{25, 20};
    if (key == u"bottom"_s)
        return std::pair{-25, 20};
    return std::nullopt;
}

std::optional<QSize> DesktopSession::mainDisplayPointSize()
{
    const auto area = ScreenCapture::primaryOutput();
    if (!area || area->width() <= 0 || area->height() <= 0)
        return std::nullopt;
    return area->size();
}

} // namespace pellox
