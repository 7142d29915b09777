// What the start-up benchmark sees of a program's first window from outside
// it, on the X server: when the window is mapped and when the first pixels
// drawn into it reach the server (its first XDamage event). Started before the
// program; prints "ready" once it watches, then
//   map <CLOCK_MONOTONIC in ns>
//   damage <CLOCK_MONOTONIC in ns>
// for the first window of a client (one that carries _NET_WM_PID, which
// leaves the window manager's frames out) and exits; exits 1 with nothing
// after "ready" when none is seen within the time-out (seconds, default 30).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>

namespace {

long long monotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

bool hasProperty(Display *display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &type, &format,
                                          &items, &after, &data);
    if (data)
        XFree(data);
    return status == Success && type != None;
}

// Windows that vanish between their creation and our requests are not errors here.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int timeoutSeconds = argc > 1 ? std::atoi(argv[1]) : 30;
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    int damageEvent = 0;
    int damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "the X server has no DAMAGE extension\n");
        return 2;
    }
    int major = 1;
    int minor = 1;
    XDamageQueryVersion(display, &major, &minor);
    XSetErrorHandler(ignoreErrors);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    std::set<Window> watched;
    Window mapped = None;
    const long long deadline = monotonicNanoseconds() + timeoutSeconds * 1'000'000'000LL;
    pollfd connection{.fd = ConnectionNumber(display), .events = POLLIN, .revents = 0};
    while (monotonicNanoseconds() < deadline) {
        if (!XPending(display)) {
            ::poll(&connection, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        const long long now = monotonicNanoseconds();
        if (event.type == CreateNotify && event.xcreatewindow.parent == root
            && !event.xcreatewindow.override_redirect) {
            const Window window = event.xcreatewindow.window;
            // Damage is tracked from here on, so nothing drawn after the map is missed.
            XSelectInput(display, window, StructureNotifyMask);
            XDamageCreate(display, window, XDamageReportNonEmpty);
            watched.insert(window);
            XFlush(display);
        } else if (event.type == MapNotify && mapped == None && event.xmap.event == event.xmap.window
                   && watched.count(event.xmap.window) && hasProperty(display, event.xmap.window, pidAtom)) {
            mapped = event.xmap.window;
            std::printf("map %lld\n", now);
            std::fflush(stdout);
        } else if (event.type == damageEvent + XDamageNotify && mapped != None
                   && reinterpret_cast<XDamageNotifyEvent *>(&event)->drawable == mapped) {
            std::printf("damage %lld\n", now);
            std::fflush(stdout);
            XCloseDisplay(display);
            return 0;
        }
    }
    XCloseDisplay(display);
    return 1;
}
