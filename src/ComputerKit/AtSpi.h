#pragma once

#include "ComputerKit/ElementFinder.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

typedef struct _AtspiAccessible AtspiAccessible;

// The accessibility bus (AT-SPI through libatspi), reduced to what desktop
// control reads. libatspi is not thread-safe: every use happens inside a
// `Lock`, and its bus connection runs on a private GLib context, so the
// application's own event loop never dispatches its messages concurrently.
namespace pellox::AtSpi {

// Holds libatspi for one piece of work; connects on first use. Messages that
// arrived meanwhile are dispatched (and dropped) when the lock is released.
class Lock {
public:
    // `timeoutSeconds` bounds every single request made under this lock.
    explicit Lock(double timeoutSeconds);
    ~Lock();
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
    // False when the accessibility bus could not be reached at all.
    bool connected() const;
};

// A counted reference to an accessible.
struct AccessibleDeleter {
    void operator()(AtspiAccessible *accessible) const;
};
using Accessible = std::unique_ptr<AtspiAccessible, AccessibleDeleter>;
// A reference of one's own to an accessible somebody else holds.
Accessible retained(AtspiAccessible *accessible);

// True when the registry on the accessibility bus answers a request.
bool busAnswers();

struct Application {
    qint32 pid = 0;
    QString name{};
    Accessible accessible{};
};
// The applications registered on the bus, in the registry's order.
std::vector<Application> applications();

// The application of process `pid`, else (when `name` is not empty) the
// first one of that name in any case: a program started through a launcher
// may own its windows under another process.
Accessible application(qint32 pid, const QString &name);

// The ten values of one element, and whether it is on screen.
struct ElementInfo {
    AccessibleValues values{};
    bool showing = false;
    bool ok = false;   // false: the element did not answer
    bool full = false; // false: only the role, the states and what follows from them were read
};
// Reads an element's role and states (enough to skip an element of no use)
// and, when `wanted` says so from those, the rest of the values the walk
// needs. One read asks the application for each value once.
ElementInfo read(AtspiAccessible *accessible, const std::function<bool(const ElementInfo &)> &wanted);
// The role name of an element ("AXButton"), from its AT-SPI role and states;
// empty when it cannot be read.
QString roleOf(AtspiAccessible *accessible);
// The first `limit` children, in order; empty when they cannot be read.
std::vector<Accessible> children(AtspiAccessible *accessible, int limit);

// The focused element inside an application, searched under the active
// frame; none when nothing there has the keyboard focus. `answered` is false
// when the application did not answer.
Accessible focusedElement(AtspiAccessible *application, bool *answered);

struct FocusedFacts {
    std::optional<QString> role{};
    std::optional<QString> subrole{};
    bool valueSettable = false;
    QString value{};       // never the text of a password field
    bool answered = false;
};
FocusedFacts focusedFacts(AtspiAccessible *element, bool withValue);

// The selected text of an element (all its selections, in order); none when
// nothing is selected or it is a password field.
std::optional<QString> selectedText(AtspiAccessible *element);

// The name of an element; empty when it has none or does not answer.
QString nameOf(AtspiAccessible *accessible);
// Performs the element's first action ("click", "activate"); false when it has none or it failed.
bool doFirstAction(AtspiAccessible *accessible);
// The first element under `root` (itself included) whose role name is `role`,
// breadth first, looking at no more than `budget` elements.
Accessible findByRole(AtspiAccessible *root, const QString &role, int budget);

} // namespace pellox::AtSpi
